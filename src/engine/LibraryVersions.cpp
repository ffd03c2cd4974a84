#include "engine/LibraryVersions.h"

#include <isa-l.h>
#include <openssl/crypto.h>

namespace tsr {

std::vector<std::string> LinkedLibraryVersions() {
  // OpenSSL can name the library loaded at run time; ISA-L has no such call,
  // so its line is the version of the headers it was built against.
  return {
      OpenSSL_version(OPENSSL_VERSION),
      "ISA-L " + std::to_string(ISAL_MAJOR_VERSION) + "." + std::to_string(ISAL_MINOR_VERSION) + "." +
          std::to_string(ISAL_PATCH_VERSION),
  };
}

}  // namespace tsr
