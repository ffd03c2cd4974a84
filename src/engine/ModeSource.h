// What the three modes' sources share: a stored file's job from the
// classifier, the bytes it adds to a run, and how often a long list looks
// for a command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/StoredFile.h"
#include "util/ErrorCodes.h"

namespace tsr {

struct TOpenedSource;

namespace engine {

// The gzip header's 0x2004: the read detail with the gzip operation.
inline constexpr TErrorCode kGzHeaderCode = TErrorCode::Of(opGzip, errRead);
// What Schedule mode takes off the size of an ".enc" file for salt, verifier and code.
inline constexpr int64_t kEncAllowance = 30;
// Items looked at between two looks for a command before the first file.
inline constexpr size_t kItemsPerPoll = 1024;

// A job's kind, target name and size from the classifier; false when it is
// a gzip member whose header cannot be read. Opened as TClassifyAsk's.
template <typename TJob>  // the engine's TFileJob
bool ClassifyJob(const std::string& Source, const std::string& Name, bool Unpack, TJob& Job, std::string& TargetName,
                 std::shared_ptr<TOpenedSource>* Opened) {
  TClassifyAsk ask;
  ask.Unpack = Unpack;
  ask.WriteTime = true;
  ask.Open = Opened;
  const TStoredFile f = ClassifyStoredFile(Source, Name, ask);
  if (!f.HeaderRead) return false;
  Job.Kind = f.Kind;
  Job.Encrypted = f.Encrypted;
  Job.Bytes = f.Kind == TStorageKind::Encrypted ? f.Size - kEncAllowance : f.Size;
  Job.SourceTime = f.WriteTime;
  TargetName = f.Name;
  return true;
}

// The bytes a stored file adds to a run's size; none for a gzip member whose header cannot be read.
std::optional<int64_t> RunBytesOf(const std::string& Source, const std::string& Name, bool Unpack);

}  // namespace engine
}  // namespace tsr
