// What the three modes' sources share: what they need of the run (the
// frame of a run, the executor they hand their files to, and the parts that
// decide and record), a stored file's job from the classifier, the bytes it
// adds to a run, and how often a long list looks for a command.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/RestoreHost.h"
#include "engine/RunFlow.h"
#include "engine/StoredFile.h"
#include "util/ErrorCodes.h"

namespace tsr {

struct TOpenedSource;
struct TRestoreOptions;
struct TFileJob;
class TPasswordLoop;
class TRunRecord;
class TTargetDecision;
class TZipRead;

// What a mode does once a file is done (its failure line); runs in the
// order of the sources, also when files run at once.
using TFileDoneFn = std::function<void(TErrorCode Code, const std::string& Message)>;

// The run as a mode's source sees it; the engine implements it.
class TModeRun : public TRunFlow {
 public:
  // The start questions and the run's state; false when the run does not go.
  virtual bool StartRun(bool AskNotEmpty) = 0;
  // The end of a run that went: its outcome, the summary, the clean-up.
  virtual void FinishRun() = 0;
  // The run's last word to the host, then the clean-up.
  virtual void EndRun(TRunNote Note) = 0;
  // A start question, after the files before it are recorded.
  virtual bool Confirm(TStartQuery::TKind Kind, uint64_t Files) = 0;

  // Restores one plain, gzip or encrypted file, now or alongside the files
  // before it (Options.Jobs); Done gets the result code and, where the code
  // alone does not say it, a message. Not called for a file left alone, nor
  // for one that a Stop kept from starting.
  virtual void RestoreFile(TFileJob& Job, const TFileDoneFn& Done) = 0;
  // Where a job keeps its source opened at its first look (null: not opened).
  virtual std::shared_ptr<TOpenedSource>* SourceToOpen(TFileJob& Job, const std::string& TargetFolder) = 0;

  // The open archive, whose entries run one by one or alongside each other.
  virtual bool OpenZip(const std::string& Archive, TErrorCode& Code, std::string& Message) = 0;
  virtual void CloseZip() = 0;
  // The open archive; a source may take it and give it back, to keep it
  // open while it uses another.
  virtual std::unique_ptr<TZipRead>& Zip() = 0;
  // An entry of the open archive. Message gets the finished text of a
  // failure when the archive gave one. With Done, the entry may run
  // alongside the ones before it (Done then gets its result, in order) and
  // the answer is no failure.
  virtual TErrorCode RestoreZipEntry(size_t Index, const std::string& TargetRoot, const std::string& EntryPath,
                                     const std::string& Source, std::string& Message, const TFileDoneFn& Done) = 0;

 protected:
  ~TModeRun() = default;
};

// The parts a mode's source works with; each source is made of them, so
// they carry the names of its fields.
struct TSourceParts {
  const TRestoreOptions& FOptions;
  TRestoreHost& FHost;
  TRunRecord& FRecord;
  TTargetDecision& FTargets;
  const TPasswordLoop& FPasswords;
  TModeRun& FRun;
};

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
