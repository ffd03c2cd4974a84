// The counts, failures and report of a run.
#include "engine/RunRecord.h"

#include "engine/RestoreMain.h"
#include "engine/RunFlow.h"
#include "engine/RunText.h"

namespace tsr {

void TRunRecord::Begin() {
  FStats = TRunStats();
  FStats.End = TRunEnd::Declined;
}

std::vector<std::string> TRunRecord::Lines() const { return FailureLines(FStats.Failures); }

void TRunRecord::Failure(const std::string& Source, TErrorCode Code, const std::string& Message, bool Counted,
                         bool OneLine) {
  FFlow.DrainPending();
  // Failed can be smaller than the Failures list: an uncounted failure is still appended and
  // FailureLines later passes over it. One counted and one uncounted failure give Failed 1 and a
  // list of 2.
  if (Counted) FStats.Failed++;
  FStats.Failures.push_back({Source, Code, Message.empty() ? GetErrorText(Code) : Message, Counted, OneLine});
  FHost.Failed(FStats.Failures.back());
}

void TRunRecord::FolderFailed(const std::string& Dir, int Errno) {
  Failure(Dir, TErrorCode::Of(ecError, errOpen), FolderFailureText(Errno));
}

void TRunRecord::FileDone(const std::string& Source, const std::string& Target, TErrorCode Code, int64_t Bytes,
                          bool Replaced) {
  FFlow.DrainPending();
  // A bad Code changes no count here; a failure is counted in Failure. A dry run still counts its
  // good files, since its return comes after this block.
  if (Code.Ok()) {
    FStats.Restored++;
    FStats.RestoredBytes += Bytes;
  }
  if (FOptions.DryRun) return;
  FHost.FileDone(Source, Target, Code);
  // Verify is asked first, so a checked file is told as Checked even when Replaced is true.
  if (Code.Ok())
    FHost.FileRecorded({Source, Target,
                        FOptions.Verify ? TFileOutcome::Checked
                        : Replaced      ? TFileOutcome::Overwritten
                                        : TFileOutcome::Created});
}

// A negative count means an unknown number and sticks: 3, then -1, then 2 leaves -1.
void TRunRecord::NotStarted(int64_t Count) {
  if (Count < 0)
    FStats.NotStarted = -1;
  else if (FStats.NotStarted >= 0)
    FStats.NotStarted += Count;
}

void TRunRecord::LeftAlone(const std::string& Source, const std::string& Target, TFileOutcome Why) {
  FStats.LeftAlone++;
  // Any other reason, such as TooShallow, raises only the total.
  if (Why == TFileOutcome::Kept) FStats.Kept++;
  if (Why == TFileOutcome::Skipped) FStats.Skipped++;
  if (!FOptions.DryRun) FHost.FileRecorded({Source, Target, Why});
}

void TRunRecord::Report(TRunNote Note) {
  // MakeRunReport copies the counts, so a file recorded after it would be missing from the report.
  FFlow.DrainPending();
  FHost.RunDone(MakeRunReport(Note, FOptions, FHost.Caption(), FStats));
}

TRunEnd RunEndOf(bool Cancelled, bool Stopped) {
  // Cancelled wins when both are set.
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
