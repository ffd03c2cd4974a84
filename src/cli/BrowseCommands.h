// The commands that show a scheduled backup without restoring it:
// versions of a file and the tree as of a day.
#pragma once
#include "cli/CliArgs.h"

namespace tsr::cli {

// tsrestore versions BACKUP PATH; answers the exit status. Error is set
// when nothing could be listed (no such folder, no run folders).
int RunVersions(const TCliArgs& Args, std::string& Error);
// tsrestore ls BACKUP --date D [PATH]; the same.
int RunLs(const TCliArgs& Args, std::string& Error);

// "YYYY-MM-DD HH:MM:SS" in the local time zone.
std::string LocalTimeText(uint32_t UnixTime);
// "YYYY-MM-DDTHH:MM:SSZ"
std::string UtcTimeText(uint32_t UnixTime);

}  // namespace tsr::cli
