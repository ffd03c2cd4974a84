// The commands that show a backup without restoring it: versions of a file,
// the tree as of a day, what one source holds, a search over every run and
// two days compared.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "browse/BackupListing.h"
#include "cli/CliArgs.h"
#include "cli/JsonWriter.h"

namespace tsr::cli {

// versions, ls, find or diff as Args says; answers the exit status. Error is
// set when nothing could be listed (no such folder, no run folders).
int RunBrowse(const TCliArgs& Args, std::string& Error);

// tsrestore versions BACKUP PATH
int RunVersions(const TCliArgs& Args, std::string& Error);
// tsrestore ls BACKUP --date D [PATH], or ls SOURCE
int RunLs(const TCliArgs& Args, std::string& Error);
// tsrestore ls [-R] SOURCE (ListCommands.cpp)
int RunLsSource(const TCliArgs& Args, std::string& Error);
// tsrestore find BACKUP PATTERN...
int RunFind(const TCliArgs& Args, std::string& Error);
// tsrestore diff BACKUP --from D1 --to D2
int RunDiff(const TCliArgs& Args, std::string& Error);
// tsrestore days BACKUP (ListCommands.cpp)
int RunDays(const TCliArgs& Args, std::string& Error);

// What the listing commands share.
TListingOptions ListingOptions(const TCliArgs& Args);
bool CheckBackup(const TCliArgs& Args, std::string& Error);
// One version as a JSON object (under Key inside an object, or an array item when null).
void WriteVersionJson(TJsonWriter& W, const TStoredVersion& V, const char* Key);
// Time, size, kind, encryption, run (when there is one), path; a listing of
// one source adds the stored name where it differs.
std::string VersionLine(const TStoredVersion& V);
// Says on standard error which folders could not be read; answers whether any.
bool ReportFolderFailures(const std::vector<std::pair<std::string, int>>& Failures);
// Leaves out the items --include and --exclude do not want (by restored path).
void KeepWanted(const TCliArgs& Args, TListing& L);
// The items as text lines or one JSON array; answers 1 when a folder failed.
int PrintListing(const TCliArgs& Args, const TListing& L);

// "YYYY-MM-DD HH:MM:SS" in the local time zone.
std::string LocalTimeText(uint32_t UnixTime);
// "YYYY-MM-DDTHH:MM:SSZ"
std::string UtcTimeText(uint32_t UnixTime);

}  // namespace tsr::cli
