// The file job's description, shared by the modes of the restore engine.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/RestoreMain.h"

namespace tsr {

struct TRestoreEngine::TFileJob {
  std::string Source;
  std::string TargetPath;
  TStorageKind Kind = TStorageKind::Plain;
  bool Encrypted = false;
  bool WithProgress = true;
  bool CreateFolder = false;    // create the target's folder once the decision is yes
  int64_t Bytes = 0;            // the size the file counts with
  bool KeepEncrypted = false;   // restored without a password: stored bytes as they are
  bool LeftAlone = false;       // result: neither restored nor failed
};

// Schedule mode looks keys up by their folded text; the list keeps the order
// in which keys were first found.
struct TRestoreEngine::TCandidateIndex {
  std::unordered_map<std::string, size_t> ByKey;
};

}  // namespace tsr
