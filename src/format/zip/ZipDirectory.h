// Internal to the zip reader: the end records and the central directory.
#pragma once
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Stream.h"
#include "format/zip/ZipFormat.h"

namespace tsr {

class TZipFileList;

// Reads the central directory of Archive into List and sets DirOffset to
// where it begins. On a damaged archive the entries read so far stay in List.
// GoOn, when given, is asked every few thousand records; false ends the read
// with errUserBreak.
TZipResult ReadCentralDirectory(TStream& Archive, const std::string& ArchiveName, TZipFileList& List,
                                int64_t& DirOffset, const std::function<bool()>& GoOn = {});

}  // namespace tsr
