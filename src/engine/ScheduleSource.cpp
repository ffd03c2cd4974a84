// Schedule mode: the search for the newest copies, then their restore.
#include "engine/ScheduleSource.h"

#include <cmath>
#include <optional>
#include <string>

#include "engine/EngineSupport.h"
#include "engine/ModeSource.h"
#include "engine/RestoreJob.h"
#include "engine/RestoreMain.h"
#include "platform/FileLayer.h"
#include "platform/PathAt.h"
#include "util/TextFormat.h"

namespace tsr {

using namespace engine;

bool TScheduleSource::Find() {
  TRestoreEngine& e = FEngine;
  std::string source = e.Options.SelectedFolder;
  if (!source.empty()) source = AddPathDelimiter(source);

  e.FHost.Searching(true);
  e.PrepareSearch(FSearch, CutOffTime(e.Options.Date));
  FSearch.Search(source, e.Options.RunMask, e.Options.DriveId);
  e.FHost.Searching(false);
  if (!e.FRestoring) {  // Stop during the search: no question, no summary
    e.FStats.End = TRunEnd::Stopped;
    FSearch.Clear();
    e.EndRun(TRunNote::None);
    return false;
  }

  // the filter takes restored names, which the stored ones give without a look
  const std::vector<TRunCandidate>& found = FSearch.Candidates();
  FTaken.assign(e.Options.Filter.Empty() ? 0 : found.size(), false);
  size_t n = found.size();
  if (!FTaken.empty()) {
    TClassifyAsk ask;
    ask.Unpack = e.Options.Unpack;
    ask.GzHeader = ask.Size = false;
    n = 0;
    for (size_t i = 0; i < found.size(); ++i)
      if ((FTaken[i] = e.Options.Filter.Wants(ClassifyStoredFile(found[i].FullPath, found[i].Key, ask).Name))) ++n;
  }
  FCount = n;
  if (n == 0 && e.FStats.Failed > 0) {
    // folders that could not be read: their failures are the result
    e.FinishRun();
    FSearch.Clear();
    return false;
  }
  if (n == 0) {
    e.FStats.End = TRunEnd::NothingToDo;
    e.EndRun(TRunNote::NoFilesFound);
    return false;
  }
  if (!e.Options.DryRun && !e.Options.Verify && !e.Confirm(TStartQuery::TKind::FilesFound, n)) {
    e.FStats.End = TRunEnd::Declined;
    FSearch.Clear();
    e.EndRun(TRunNote::None);
    return false;
  }
  return true;
}

void TScheduleSource::ReportSize() {
  TRestoreEngine& e = FEngine;
  int64_t bytes = 0;
  size_t looked = 0;
  for (size_t i = 0; i < FSearch.Candidates().size(); ++i) {
    const TRunCandidate& info = FSearch.Candidates()[i];
    if (++looked % kItemsPerPoll == 0 && !e.BetweenFiles()) break;
    if (!FTaken.empty() && !FTaken[i]) continue;
    const std::optional<int64_t> size = RunBytesOf(info.FullPath, info.Key, e.Options.Unpack);
    if (size && *size > 0) bytes += *size;
  }
  e.FHost.RunSize(FCount, bytes);
}

void TScheduleSource::Run() {
  TRestoreEngine& e = FEngine;
  if (!e.StartRun(true)) return;
  if (!Find()) return;
  const size_t n = FSearch.Candidates().size();
  size_t unstarted = FCount;  // of the files taken
  e.FStats.HasTotalBytes = true;
  if (e.FHost.WantsRunSize()) ReportSize();
  for (size_t i = 0; i < n; ++i) {
    if (!FTaken.empty() && !FTaken[i]) continue;
    if (!e.BetweenFiles()) break;
    --unstarted;
    const TRunCandidate info = FSearch.Candidates()[i];
    e.FHost.FileStarted(info.Key);
    TRestoreEngine::TFileJob job;
    job.Source = info.FullPath;
    // the bar shows the run here; a host with run totals also takes each file's bytes
    job.WithProgress = e.FHost.WantsRunSize();
    std::string key;
    // after each file: a Pause holds the run before its failure is recorded
    auto done = [engine = &e, full = info.FullPath](TErrorCode Code, const std::string& Message) {
      engine->WaitWhilePaused();
      if (!Code.Ok()) engine->AddFailure(full, Code, Message);
    };
    if (!ClassifyJob(info.FullPath, info.Key, e.Options.Unpack, job, key,
                     e.SourceToOpen(job, ParentFolder(JoinPath(e.FTarget, info.Key))))) {
      done(kGzHeaderCode, std::string());
    } else if (const TPathTake take = TakePath(e.Options, key); take != TPathTake::Take) {
      if (take == TPathTake::TooShallow) e.FileLeftAlone(info.FullPath, std::string(), TFileOutcome::TooShallow);
    } else {
      e.FStats.TotalBytes += job.Bytes;
      e.FHost.ProgressChanged(
          static_cast<int>(std::nearbyint(100.0 * static_cast<double>(i) / static_cast<double>(n) - 1.0)));
      job.TargetPath = JoinPath(e.FTarget, key);
      e.RestoreFile(job, done);
    }
    if (e.FAbort || !e.FRestoring) break;
  }
  e.NotStarted(static_cast<int64_t>(unstarted));
  e.FHost.ProgressChanged(101);
  e.FStats.Found = FCount;
  e.FinishRun();
  FSearch.Clear();
}

}  // namespace tsr
