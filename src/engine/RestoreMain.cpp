// The frame of a run: its start and end, Pause and Stop, failures, the overwrite decision.
#include "engine/RestoreMain.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sys/stat.h>

#include <cerrno>

#include "crypto/AesLib.h"
#include "engine/DirectorySource.h"
#include "engine/EngineSupport.h"
#include "engine/FilesSource.h"
#include "engine/RestoreJob.h"
#include "engine/RunText.h"
#include "engine/ScheduleSource.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "concurrency/OwnerQueue.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#include "job/CopyThread.h"
#include "format/enc/DecryptThread.h"
#include "format/gzip/GzFile.h"
#include "format/zip/ZipArchive.h"

namespace tsr {

using namespace engine;

namespace {

constexpr auto kPauseStep = std::chrono::milliseconds(100);

}  // namespace

TOperation OperationOf(TStorageKind Kind, bool Encrypted) {
  switch (Kind) {
    case TStorageKind::Gzip:
    case TStorageKind::Gze:
      return opGunzip;
    case TStorageKind::ZipEntry:
      return opZip;
    case TStorageKind::Encrypted:
      return Encrypted ? opDecrypt : opCopy;
    default:
      return opCopy;
  }
}

std::string TRestoreHost::Caption() { return Tr("Restore files from backup"); }

TRestoreEngine::TRestoreEngine(TRestoreHost& Host)
    : FHost(Host),
      FRecord(Host, Options, *this),
      FTargets(Options, *this),
      FPasswords(Host, FRecord, *this, [this](const std::string& Password) { RZip->InitEncryption(Password, 0); }) {}

TRestoreEngine::~TRestoreEngine() {
  ForEachWorker([](TCopyThread& W) { W.CancelThread(); });
  // one by one, so that a worker still handing over progress finds the list whole
  while (!FPending.empty()) {
    std::unique_ptr<TPending> p = std::move(FPending.front());
    FPending.pop_front();
    p->Worker.reset();
  }
  FRunning.clear();
  RZip.reset();
}

// ---------------------------------------------------------------- run frame

TRunEnd TRestoreEngine::Run() {
  const TSourceParts parts{Options, FHost, FRecord, FTargets, FPasswords, *this};
  switch (Options.Mode) {
    case TRestoreMode::Files:
      TFilesSource(parts).Run();
      break;
    case TRestoreMode::Directory:
      TDirectorySource(parts).Run();
      break;
    case TRestoreMode::Schedule:
      TScheduleSource(parts).Run();
      break;
  }
  SetRestoringState(false);
  return FRecord.Stats().End;
}

void TRestoreEngine::RequestStop() {
  FStopRequest.store(true, std::memory_order_release);
  FQueue.Wake();
}

void TRestoreEngine::RequestPause(bool Pause) {
  FPauseRequest.store(Pause ? 1 : 0, std::memory_order_release);
  FQueue.Wake();
}

void TRestoreEngine::RequestChange(std::function<void(TRestoreOptions&)> Change) {
  {
    std::lock_guard<std::mutex> g(FChangeLock);
    FChanges.push_back(std::move(Change));
    FChangeRequest.store(true, std::memory_order_release);
  }
  FQueue.Wake();
}

void TRestoreEngine::ClearRequests() {
  FStopRequest.store(false);
  FPauseRequest.store(-1);
  std::lock_guard<std::mutex> g(FChangeLock);
  FChanges.clear();
  FChangeRequest.store(false);
}

void TRestoreEngine::TakeRequests() {
  if (FChangeRequest.load(std::memory_order_acquire)) {
    std::vector<std::function<void(TRestoreOptions&)>> changes;
    {
      std::lock_guard<std::mutex> g(FChangeLock);
      changes.swap(FChanges);
      FChangeRequest.store(false, std::memory_order_relaxed);
    }
    for (auto& change : changes) change(Options);
  }
  // a Stop or Pause before the run could take it waits for it
  if (!FRestoring) return;
  if (FStopRequest.load(std::memory_order_acquire) && FStopRequest.exchange(false)) {
    FPauseRequest.store(-1);
    Stop();
    return;
  }
  const int pause = FPauseRequest.load(std::memory_order_acquire) < 0 ? -1 : FPauseRequest.exchange(-1);
  if (pause >= 0 && (pause == 1) != FPaused) TogglePause();
}

void TRestoreEngine::SetRestoringState(bool Active) {
  FPaused = false;
  ForEachWorker([](TCopyThread& W) {
    if (W.Suspended()) W.Continue();
  });
  FRestoring = Active;
  FHost.SetRestoring(Active);
}

// Files running alongside end first, so the question comes after their results. The host leaves
// its answer in the query.
bool TRestoreEngine::Confirm(TStartQuery::TKind Kind, uint64_t Files) {
  DrainPending();
  TStartQuery query;
  query.Kind = Kind;
  query.Files = Files;
  query.Text = StartQuestionText(Kind, Files);
  FHost.Ask(query);
  return query.Yes;
}

bool TRestoreEngine::StartRun(bool AskNotEmpty) {
  FQueue.SetOwner();
  FRecord.Begin();
  // file names are case-sensitive here, so any change of the text counts
  if (Options.Target != FTargets.Root()) FTargets.SetRoot(Options.Target);
  const std::string& target = FTargets.Root();
  if (!Options.DryRun && !Options.Verify) {
    if (!DirectoryExistsLong(target)) {
      if (!Confirm(TStartQuery::TKind::CreateTarget, 0)) return false;
      ForceDirectoriesLong(target);
      // without a folder name the files would land in the root folder
      if (target.empty()) return false;
    }
    if (AskNotEmpty && DirectoryExistsLong(target) && !IsDirEmpty(target)) {
      if (!Confirm(TStartQuery::TKind::TargetNotEmpty, 0)) return false;
    }
  }
  FTargets.Begin(!Options.Verify);
  SetRestoringState(true);
  FHost.ShowStatus(true);
  FAbort = false;
  FStopped = false;
  FBreakRecorded = false;
  FRecord.Stats().End = TRunEnd::Completed;
  return true;
}

void TRestoreEngine::FinishRun() {
  DrainPending();
  FRecord.Stats().End = RunEndOf(FAbort, FStopped);
  EndRun(TRunNote::Summary);
}

void TRestoreEngine::EndRun(TRunNote Note) {
  FRecord.Report(Note);
  FHost.ShowStatus(false);
  FPasswords.Forget();
  FTargets.End();
}

void TRestoreEngine::TogglePause() {
  if (!FRestoring) return;
  FPaused = !FPaused;
  FHost.PauseChanged(FPaused);
  ForEachWorker([this](TCopyThread& W) {
    if (FPaused)
      W.Suspend();
    else
      W.Continue();
  });
  FQueue.Wake();
}

void TRestoreEngine::Stop() {
  if (!FRestoring) return;
  FStopped = true;
  // cancelled before the Pause is lifted: a paused worker must not run on
  // for a moment and finish its file
  ForEachWorker([](TCopyThread& W) { W.CancelThread(); });
  SetRestoringState(false);
  // also ends the reading of its directory
  if (RZip) RZip->StopDirectoryRead();
  FQueue.Wake();
}

void TRestoreEngine::WaitWhilePaused() {
  while (FPaused) FQueue.WaitRound([this] { TakeRound(); }, kPauseStep);
}

bool TRestoreEngine::BetweenFiles() {
  // a small file runs on this thread and waits for nothing, so without this
  // no command would reach the run between two of them
  TakeRequests();
  WaitWhilePaused();
  return FRestoring && !FAbort;
}

TPathTake TakePath(const TRestoreOptions& Options, std::string& Rel) {
  if (!Options.Filter.Empty() && !Options.Filter.Wants(Rel)) return TPathTake::Filtered;
  if (Options.StripComponents > 0 && !StripComponents(Rel, Options.StripComponents)) return TPathTake::TooShallow;
  return TPathTake::Take;
}

}  // namespace tsr
