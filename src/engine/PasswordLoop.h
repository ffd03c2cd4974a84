// The password decision of one encrypted file or zip entry: ask when no
// password is known, try, ask again when it is refused, and what Skip,
// Cancel, an empty password (keep the stored bytes) and no answer mean.
#pragma once
#include <functional>
#include <string>

#include "engine/RestoreHost.h"
#include "util/ErrorCodes.h"

namespace tsr {

class TRestoreEngine;

class TPasswordLoop {
 public:
  explicit TPasswordLoop(TRestoreEngine& Engine) : FEngine(Engine) {}
  // Runs Attempt until it is not refused for a wrong password, asking
  // whenever the engine knows none (see TRestoreEngine::WithPassword).
  TErrorCode Run(const std::string& Source, TStorageKind Kind, bool Encrypted,
                 const std::function<bool(TErrorCode& Code)>& KeepStored, const std::function<TErrorCode()>& Attempt,
                 bool& LeftAlone, std::string& Message, bool Retry);

 private:
  // The question, after the files before it are recorded; a password given
  // becomes the engine's.
  TPasswordAnswer Ask(const std::string& Source, bool Retry, bool CanKeep, bool& Empty);

  TRestoreEngine& FEngine;
};

}  // namespace tsr
