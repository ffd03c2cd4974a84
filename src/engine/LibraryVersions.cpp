/*
 * Lists the crypto library's version line first, then the inflate library's.
 */
#include "engine/LibraryVersions.h"

#include "crypto/CryptoPrims.h"
#include "codec/RawInflate.h"

namespace tsr {

std::vector<std::string> LinkedLibraryVersions() { return {prims::LibraryVersion(), TRawInflate::LibraryVersion()}; }

}  // namespace tsr
