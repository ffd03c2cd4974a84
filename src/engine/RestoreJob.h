// The file job's description, shared by the parts of the restore engine.
#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "crypto/AesLib.h"
#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "platform/Stream.h"
#include "job/CopyThread.h"

namespace tsr {

struct TRestoreEngine::TFileJob {
  std::string Source;
  std::string TargetPath;
  TStorageKind Kind = TStorageKind::Plain;
  bool Encrypted = false;
  bool WithProgress = true;
  int64_t Bytes = 0;           // the size the file counts with
  bool KeepEncrypted = false;  // restored without a password: stored bytes as they are
  bool Replaces = false;       // the overwrite decision saw a file at the target
  TFileTime SourceTime;        // the source's last write, when read with its size
  // a plain source opened when it was looked at, for its worker to read
  std::shared_ptr<TOpenedSource> Opened;
};

// A file whose worker runs alongside others (ParallelJobs.cpp).
struct TRestoreEngine::TPending {
  TFileJob Job;
  TDestPlace Place;
  TFileDoneFn Done;
  std::string Key;      // of its target
  uint64_t PwdGen = 0;  // the password it ran with
  int64_t Size = 0;     // for its progress
  int Slot = -1;        // the host's slot while its worker runs
  uint64_t Seq = 0;     // counts the files started alongside in a run
  bool Solo = false;    // nothing runs beside it: its bytes go to FileBytes, it has no slot
  TErrorCode Code;
  std::string Message;  // an archive's text of the failure
  // a zip entry: its index in the open archive and its path there
  int ZipIndex = -1;
  std::string EntryPath;
  // The decryptor before the worker that uses it, so that it outlives it.
  std::unique_ptr<TEncryption> Crypt;
  std::unique_ptr<TCopyThread> Worker;  // null once its result is taken
};

// The operation part of an error code for a storage kind.
TOperation OperationOf(TStorageKind Kind, bool Encrypted);

// The text of a finished worker's failure when the system gave a reason
// for it (a target that could not be made); empty when the code says it all.
std::string WorkerFailureText(const TCopyThread& Worker, TErrorCode Code);

}  // namespace tsr
