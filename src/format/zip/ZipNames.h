// Internal to the zip reader: the lookup key of an entry name. Name decoding
// and the safety checks are declared in Zip.h.
#pragma once
#include <string>

namespace tsr {

// Key of a name for lookups: letter case folded, "\" taken as "/".
std::string FoldName(std::string s);

}  // namespace tsr
