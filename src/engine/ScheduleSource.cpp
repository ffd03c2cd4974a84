// Schedule mode: the search for the newest copies, then their restore.
#include "engine/ScheduleSource.h"

#include <cmath>
#include <optional>
#include <string>

#include "engine/EngineSupport.h"
#include "engine/ModeSource.h"
#include "engine/RestoreJob.h"
#include "engine/RestoreMain.h"
#include "engine/RunRecord.h"
#include "engine/TargetDecision.h"
#include "platform/FileLayer.h"
#include "platform/PathAt.h"
#include "util/TextFormat.h"

namespace tsr {

using namespace engine;

void TScheduleSource::PrepareSearch(uint64_t CutOff) {
  FSearch.Clear();
  FSearch.CutOff = CutOff;
  FSearch.Unpack = FOptions.Unpack;
  // a long search must still see Pause and Stop
  FSearch.Poll = [this] {
    if (FRun.Restoring()) {
      FRun.TakeRequests();
      FRun.WaitWhilePaused();
    }
    return !FRun.Stopped();
  };
  FSearch.NextRun = [this] {
    FRun.WaitWhilePaused();
    return FRun.Restoring();
  };
  FSearch.SkipFolder = [this](const std::string& Dir) { return FTargets.IsTargetFolder(Dir); };
  // a folder nothing below which is wanted is not searched (rules take restored paths)
  FSearch.PruneFolder = nullptr;
  if (!FOptions.Filter.Empty())
    FSearch.PruneFolder = [this](const std::string& Rel) { return FOptions.Filter.SkipsFolder(Rel); };
  FSearch.FolderFailed = [this](const std::string& Dir, int Errno) { FRecord.FolderFailed(Dir, Errno); };
}

bool TScheduleSource::Find() {
  std::string source = FOptions.SelectedFolder;
  if (!source.empty()) source = AddPathDelimiter(source);

  FHost.Searching(true);
  PrepareSearch(CutOffTime(FOptions.Date));
  FSearch.Search(source, FOptions.RunMask, FOptions.DriveId);
  FHost.Searching(false);
  if (!FRun.Restoring()) {  // Stop during the search: no question, no summary
    FRecord.Stats().End = TRunEnd::Stopped;
    FSearch.Clear();
    FRun.EndRun(TRunNote::None);
    return false;
  }

  // the filter takes restored names, which the stored ones give without a look
  const std::vector<TRunCandidate>& found = FSearch.Candidates();
  FTaken.assign(FOptions.Filter.Empty() ? 0 : found.size(), false);
  size_t n = found.size();
  if (!FTaken.empty()) {
    TClassifyAsk ask;
    ask.Unpack = FOptions.Unpack;
    ask.GzHeader = ask.Size = false;
    n = 0;
    for (size_t i = 0; i < found.size(); ++i)
      if ((FTaken[i] = FOptions.Filter.Wants(ClassifyStoredFile(found[i].FullPath, found[i].Key, ask).Name))) ++n;
  }
  FCount = n;
  if (n == 0 && FRecord.Stats().Failed > 0) {
    // folders that could not be read: their failures are the result
    FRun.FinishRun();
    FSearch.Clear();
    return false;
  }
  if (n == 0) {
    FRecord.Stats().End = TRunEnd::NothingToDo;
    FRun.EndRun(TRunNote::NoFilesFound);
    return false;
  }
  if (!FOptions.DryRun && !FOptions.Verify && !FRun.Confirm(TStartQuery::TKind::FilesFound, n)) {
    FRecord.Stats().End = TRunEnd::Declined;
    FSearch.Clear();
    FRun.EndRun(TRunNote::None);
    return false;
  }
  return true;
}

void TScheduleSource::ReportSize() {
  int64_t bytes = 0;
  size_t looked = 0;
  for (size_t i = 0; i < FSearch.Candidates().size(); ++i) {
    const TRunCandidate& info = FSearch.Candidates()[i];
    if (++looked % kItemsPerPoll == 0 && !FRun.BetweenFiles()) break;
    if (!FTaken.empty() && !FTaken[i]) continue;
    const std::optional<int64_t> size = RunBytesOf(info.FullPath, info.Key, FOptions.Unpack);
    if (size && *size > 0) bytes += *size;
  }
  FHost.RunSize(FCount, bytes);
}

void TScheduleSource::Run() {
  if (!FRun.StartRun(true)) return;
  if (!Find()) return;
  const size_t n = FSearch.Candidates().size();
  size_t unstarted = FCount;  // of the files taken
  FRecord.Stats().HasTotalBytes = true;
  if (FHost.WantsRunSize()) ReportSize();
  for (size_t i = 0; i < n; ++i) {
    if (!FTaken.empty() && !FTaken[i]) continue;
    if (!FRun.BetweenFiles()) break;
    --unstarted;
    const TRunCandidate info = FSearch.Candidates()[i];
    FHost.FileStarted(info.Key);
    TFileJob job;
    job.Source = info.FullPath;
    // the bar shows the run here; a host with run totals also takes each file's bytes
    job.WithProgress = FHost.WantsRunSize();
    std::string key;
    // after each file: a Pause holds the run before its failure is recorded
    auto done = [run = &FRun, record = &FRecord, full = info.FullPath](TErrorCode Code, const std::string& Message) {
      run->WaitWhilePaused();
      if (!Code.Ok()) record->Failure(full, Code, Message);
    };
    if (!ClassifyJob(info.FullPath, info.Key, FOptions.Unpack, job, key,
                     FRun.SourceToOpen(job, ParentFolder(JoinPath(FTargets.Root(), info.Key))))) {
      done(kGzHeaderCode, std::string());
    } else if (const TPathTake take = TakePath(FOptions, key); take != TPathTake::Take) {
      if (take == TPathTake::TooShallow) FRecord.LeftAlone(info.FullPath, std::string(), TFileOutcome::TooShallow);
    } else {
      FRecord.Stats().TotalBytes += job.Bytes;
      FHost.ProgressChanged(
          static_cast<int>(std::nearbyint(100.0 * static_cast<double>(i) / static_cast<double>(n) - 1.0)));
      job.TargetPath = JoinPath(FTargets.Root(), key);
      FRun.RestoreFile(job, done);
    }
    if (!FRun.Going()) break;
  }
  FRecord.NotStarted(static_cast<int64_t>(unstarted));
  FHost.ProgressChanged(101);
  FRecord.Stats().Found = FCount;
  FRun.FinishRun();
  FSearch.Clear();
}

}  // namespace tsr
