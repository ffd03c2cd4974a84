// The counts, failures and report of a run.
#include "engine/RunRecord.h"

#include "engine/RestoreMain.h"

namespace tsr {

const TFailure& RecordFailure(TRunStats& Stats, const std::string& Source, TErrorCode Code, const std::string& Message,
                              bool Counted, bool OneLine) {
  if (Counted) Stats.Failed++;
  Stats.Failures.push_back({Source, Code, Message.empty() ? GetErrorText(Code) : Message, Counted, OneLine});
  return Stats.Failures.back();
}

void RecordFileDone(TRunStats& Stats, TErrorCode Code, int64_t Bytes) {
  if (!Code.Ok()) return;
  Stats.Restored++;
  Stats.RestoredBytes += Bytes;
}

void RecordNotStarted(TRunStats& Stats, int64_t Count) {
  if (Count < 0)
    Stats.NotStarted = -1;
  else if (Stats.NotStarted >= 0)
    Stats.NotStarted += Count;
}

TRunEnd RunEndOf(bool Cancelled, bool Stopped) {
  if (Cancelled) return TRunEnd::Cancelled;
  if (Stopped) return TRunEnd::Stopped;
  return TRunEnd::Completed;
}

TRunReport MakeRunReport(TRunNote Note, const TRestoreOptions& Options, const std::string& Title,
                         const TRunStats& Stats) {
  TRunReport report;
  report.Note = Note;
  report.Mode = Options.Mode;
  report.DryRun = Options.DryRun;
  report.Verify = Options.Verify;
  report.Title = Title;
  report.Stats = Stats;
  return report;
}

}  // namespace tsr
