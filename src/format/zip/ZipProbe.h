// Zip archives: what a file is, told from its content.
#pragma once
#include <string>

namespace tsr {

// True when the file is a regular file that ends like a zip archive: an end
// of central directory record (behind a comment, if any) whose directory
// the reader finds, whatever the name (.zipx, .jar, a self-extracting one).
bool IsZipArchive(const std::string& FileName);
// True when the file is a part of a split (multi-volume) zip archive that
// cannot be read alone: a ".z01" ... ".z99" part, or a first part that
// begins with the split marker.
bool IsSplitZipPart(const std::string& FileName);
// The message for a part of a split archive.
std::string SplitArchiveText(const std::string& Name);

}  // namespace tsr
