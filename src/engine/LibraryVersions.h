// Names and versions of the libraries the restore code is linked with, for
// --version and bug reports.
#pragma once
#include <string>
#include <vector>

namespace tsr {

// One line per library, such as "OpenSSL 3.0.15 3 Sep 2024" and "ISA-L 2.30.0".
std::vector<std::string> LinkedLibraryVersions();

}  // namespace tsr
