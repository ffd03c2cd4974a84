// The file job's description, shared by the modes of the restore engine.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/RestoreMain.h"

namespace tsr {

struct TRestoreEngine::TFileJob {
  std::string Source;
  std::string TargetPath;
  TStorageKind Kind = TStorageKind::Plain;
  bool Encrypted = false;
  bool WithProgress = true;
  int64_t Bytes = 0;           // the size the file counts with
  bool KeepEncrypted = false;  // restored without a password: stored bytes as they are
  bool LeftAlone = false;      // result: neither restored nor failed
};

// The operation part of an error code for a storage kind.
uint32_t OperationOf(TStorageKind Kind, bool Encrypted);

}  // namespace tsr
