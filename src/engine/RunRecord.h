// The record of a run: its counts and failures (TRunStats is the state),
// how it ended and the report a front end gets at its end. The texts made
// from them are RunText.h's.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RestoreHost.h"
#include "util/ErrorCodes.h"

namespace tsr {

struct TRestoreOptions;
class TRunFlow;

// How a run that went to its end ended: cancelled at a question, stopped, or complete.
TRunEnd RunEndOf(bool Cancelled, bool Stopped);
// What the front end gets at the end.
TRunReport MakeRunReport(TRunNote Note, const TRestoreOptions& Options, const std::string& Title,
                         const TRunStats& Stats);

class TRunRecord {
 public:
  // Whatever is recorded first waits for the files still running (Flow's
  // DrainPending), so that the record keeps the order of the sources.
  TRunRecord(TRestoreHost& Host, const TRestoreOptions& Options, TRunFlow& Flow)
      : FHost(Host), FOptions(Options), FFlow(Flow) {}

  // A new run: every count zero, declined until it starts.
  void Begin();
  TRunStats& Stats() { return FStats; }
  const TRunStats& Stats() const { return FStats; }
  // The failure lines so far (FailureLines of RunText.h).
  std::vector<std::string> Lines() const;

  // A failure, shown to the host; a Counted one goes to the list shown at
  // the end, the others are shown at once. An empty Message takes the code's text.
  void Failure(const std::string& Source, TErrorCode Code, const std::string& Message = {}, bool Counted = true,
               bool OneLine = false);
  // A source folder that could not be listed.
  void FolderFailed(const std::string& Dir, int Errno);
  // A file's end: a good one counts with its bytes; the host hears of it
  // unless the run only plans. Replaced: the decision saw a file at the target.
  void FileDone(const std::string& Source, const std::string& Target, TErrorCode Code, int64_t Bytes,
                bool Replaced = false);
  // Files a Stop or Cancel leaves unstarted; Count < 0: some, how many unknown.
  void NotStarted(int64_t Count);
  // A source left alone: gone since it was listed; its target kept; skipped at its question.
  void LeftAlone() { FStats.LeftAlone++; }
  // A file left as it is, told to the host: the overwrite decision kept its
  // target, it was skipped at its question, or its path is too shallow.
  void LeftAlone(const std::string& Source, const std::string& Target, TFileOutcome Why);
  // Restored as stored, without a password.
  void StillEncrypted() { FStats.StillEncrypted++; }
  // The run's last word to the host.
  void Report(TRunNote Note);

 private:
  TRestoreHost& FHost;
  const TRestoreOptions& FOptions;
  TRunFlow& FFlow;
  TRunStats FStats;
};

}  // namespace tsr
