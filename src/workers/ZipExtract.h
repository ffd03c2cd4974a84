// Internal to the zip reader: the symbolic-link entries, which the public
// layer restores itself rather than through a worker.
#pragma once
#include <cstdint>
#include <string>

#include "util/Stream.h"
#include "workers/ZipFormat.h"

namespace tsr {

class TPkHeader;

// Reads the link text of Entry (its local header lies before Limit) and,
// when the text is relative and stays inside TargetRoot, makes the link at
// TargetRoot/EntryPath; Create false only checks.
TZipResult ExtractZipLink(TStream& Archive, int64_t Limit, const TPkHeader& Entry, const std::string& TargetRoot,
                          const std::string& EntryPath, bool Create);

}  // namespace tsr
