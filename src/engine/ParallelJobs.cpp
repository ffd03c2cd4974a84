// The executor: every file's worker, Options.Jobs at once (one is a window
// of one, not a path of its own).
//
// Only the workers run at once. Everything the user sees or answers stays on
// the engine's thread and in the order of the sources: a file's result is
// recorded only after the results of every file started before it, and a
// question, a failure or the end of the run first waits for the files that
// are still running (DrainPending).
#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "engine/EngineSupport.h"
#include "engine/RestoreJob.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "concurrency/OwnerQueue.h"
#include "platform/SystemInfo.h"
#include "job/CopyThread.h"

namespace tsr {

using namespace engine;

namespace {
// Finished files waiting behind a long one are cheap, but not free.
constexpr size_t kMaxWaiting = 256;

// Letter case folded too: on a file system that ignores it, "A.txt" and
// "a.txt" are one file, and two workers must not write it at once.
std::string RunningKey(const std::string& TargetPath) { return FoldCase(TargetKey(TargetPath)); }
}  // namespace

int DefaultJobs() {
  // the cores this process may use (affinity, a container's CPU limit), not every core of the machine
  return std::clamp(UsableProcessors(), 1, kMaxJobs);
}

bool TRestoreEngine::CanRunAlongside(const TFileJob& Job) const {
  // an unknown password is asked first, on its own
  return !Options.DryRun && (!Job.Encrypted || !FPasswords.Password().empty());
}

std::unique_ptr<TRestoreEngine::TPending> TRestoreEngine::NewPending(const TFileJob& Job, const TDestPlace& Place,
                                                                     const TFileDoneFn& Done) {
  auto p = std::make_unique<TPending>();
  p->Job = Job;
  p->Place = Place;
  p->Done = Done;
  p->Key = RunningKey(Job.TargetPath);
  p->PwdGen = FPasswords.Generation();
  p->Size = Job.Bytes;
  if (Job.Encrypted)
    p->Crypt = std::make_unique<TEncryption>(FPasswords.Password(), 0, static_cast<int>(kTransferBufSize));
  return p;
}

void TRestoreEngine::StartAlongside(const TFileJob& Job, const TDestPlace& Place, const TFileDoneFn& Done) {
  std::unique_ptr<TPending> p = NewPending(Job, Place, Done);
  p->Worker = MakeWorker(Job, Place, p->Crypt.get());
  LaunchPending(std::move(p));
  AfterLaunch();
}

void TRestoreEngine::AfterLaunch() {
  if (Options.Jobs <= 1) DrainPending();
}

TErrorCode TRestoreEngine::RunAlone(std::unique_ptr<TPending> P, std::string& Message) {
  TPending* raw = P.get();
  LaunchPending(std::move(P), true);
  TCopyThread* worker = raw->Worker.get();
  FQueue.WaitFor([worker] { return worker->Done(); }, [this] { TakeRound(); });
  CollectEnded();
  // it is the last one started; nothing before it waits to be recorded
  auto it = std::find_if(FPending.begin(), FPending.end(), [raw](const auto& p) { return p.get() == raw; });
  const TErrorCode code = raw->Code;
  Message = raw->Message;
  FPending.erase(it);
  return code;
}

void TRestoreEngine::LaunchPending(std::unique_ptr<TPending> P, bool Solo) {
  TPending* raw = P.get();
  const TFileJob& Job = raw->Job;
  raw->Solo = Solo || Options.Jobs <= 1;
  // a small file runs here while every worker is busy, else on a thread of
  // its own without progress: its wakes would cost more than its bytes.
  // A small plain copy always runs here: it is all system calls, and a
  // second thread creating files beside it only waits on the file system.
  const bool small = IsSmallFile(Job.Bytes);
  const bool plain = Job.Kind == TStorageKind::Plain && !Job.Encrypted;
  const bool here = small && (plain || RunningWorkers() + 1 >= static_cast<size_t>(Options.Jobs));
  if (raw->Solo) {
    // the one file of the moment: its bytes as FileBytes, as the host expects them then
    if (Job.WithProgress) {
      FSize = 0;
      FUnpackedSize = raw->ZipIndex >= 0 ? raw->Size : -1;
      raw->Worker->SetOnProgress([this](TFileAction, int64_t c) { ShowProgress(c); });
      raw->Worker->SetProgressGap(Options.ProgressGap);
    }
  } else {
    // a slot of its own for as long as it runs: the host adds up the run's
    // bytes from them, and no file's bytes are shown under another's name
    raw->Slot = TakeSlot();
    raw->Seq = FShownSeq = ++FLaunched;
    FHost.SlotBytes(raw->Slot, 0, raw->Size);
  }
  if (!raw->Solo && Job.WithProgress && (here || !small)) {
    const bool member = raw->ZipIndex >= 0;
    raw->Worker->SetOnProgress([this, raw, member, stored = int64_t{0}](TFileAction, int64_t c) mutable {
      int64_t done = c > 0 ? c : 0;
      if (member) {
        // a zip member counts the bytes it reads; shown as the bytes it unpacks to
        if (c < 0) stored = -c;
        done = stored > 0 ? static_cast<int64_t>(static_cast<double>(std::min(done, stored)) /
                                                 static_cast<double>(stored) * static_cast<double>(raw->Size))
                          : 0;
      } else if (c < 0) {
        raw->Size = -c;
      }
      FHost.SlotBytes(raw->Slot, done, raw->Size);
      // the bar is that of the file named last, as long as no other came after it
      if (raw->Seq == FShownSeq && raw->Size > 0)
        FHost.ProgressChanged(static_cast<int>(std::min<int64_t>(100, done * 100 / raw->Size)));
    });
    raw->Worker->SetProgressGap(Options.ProgressGap);
  }
  if (FPaused) raw->Worker->Suspend();  // held at its first chunk until Continue
  raw->Worker->SetOwnerQueue(FQueue);
  FRunning.push_back(raw->Worker.get());
  FPending.push_back(std::move(P));
  if (here)
    raw->Worker->RunHere();  // a held worker still gets a thread
  else
    raw->Worker->Start();
}

bool TRestoreEngine::TargetRunning(const std::string& TargetPath) const {
  if (FPending.empty()) return false;
  const std::string key = RunningKey(TargetPath);
  for (const auto& p : FPending) {
    const std::string& k = p->Key;
    if (k.size() > key.size() || key.compare(0, k.size(), k) != 0) continue;
    // zip names are separated by "/" on every system
    if (k.size() == key.size() || key[k.size()] == PathDelim || key[k.size()] == '/') return true;
  }
  return false;
}

void TRestoreEngine::SettleTarget(const std::string& TargetPath) {
  if (TargetRunning(TargetPath)) DrainPending();
}

void TRestoreEngine::ForEachWorker(const std::function<void(TCopyThread&)>& Fn) {
  for (TCopyThread* w : FRunning)
    if (!w->Done()) Fn(*w);
}

int TRestoreEngine::TakeSlot() {
  for (size_t i = 0; i < FSlots.size(); ++i) {
    if (!FSlots[i]) {
      FSlots[i] = true;
      return static_cast<int>(i);
    }
  }
  FSlots.push_back(true);
  return static_cast<int>(FSlots.size() - 1);
}

void TRestoreEngine::TakeRound() {
  TakeRequests();
  for (TCopyThread* w : FRunning) w->TakeProgress();
}

void TRestoreEngine::CollectEnded() {
  for (const auto& p : FPending) {
    if (p->Worker && p->Worker->Done()) {
      p->Worker->TakeProgress(true);  // its last count, the end, before its result
      if (p->ZipIndex >= 0) {
        EntryOutcome(*p);
      } else {
        p->Code = p->Worker->ErrorCode();
        p->Message = WorkerFailureText(*p->Worker, p->Code);
      }
      FRunning.erase(std::find(FRunning.begin(), FRunning.end(), p->Worker.get()));
      p->Worker.reset();  // its buffer and thread go back at once
      p->Crypt.reset();
      if (p->Slot >= 0) {
        FHost.SlotBytes(p->Slot, -1, p->Size);
        FSlots[static_cast<size_t>(p->Slot)] = false;
        p->Slot = -1;
      }
    }
  }
}

void TRestoreEngine::ReapPending() {
  CollectEnded();
  while (!FPending.empty() && !FPending.front()->Worker) {
    std::unique_ptr<TPending> p = std::move(FPending.front());
    FPending.pop_front();
    // the files after it are set aside while its result is taken: what it
    // records or asks waits for nothing before it, and none of them may be
    // recorded first (they still run, and Pause and Stop still reach them)
    std::deque<std::unique_ptr<TPending>> later;
    later.swap(FPending);
    FinishPending(*p);
    for (auto& q : FPending) later.push_back(std::move(q));
    FPending.swap(later);
  }
}

size_t TRestoreEngine::RunningWorkers() const {
  size_t n = 0;
  for (const TCopyThread* w : FRunning) n += w->Done() ? 0 : 1;
  return n;
}

bool TRestoreEngine::WorkerEnded() const {
  for (const TCopyThread* w : FRunning)
    if (w->Done()) return true;
  return false;
}

void TRestoreEngine::WaitForSlot(bool Small) {
  FShownSeq = 0;  // the host names the next file now: no running one's bar is shown
  ReapPending();
  // a small file never waits for a worker: it can run on this thread
  auto full = [&] {
    return !FPending.empty() &&
           ((!Small && RunningWorkers() >= static_cast<size_t>(Options.Jobs)) || FPending.size() >= kMaxWaiting);
  };
  // the wait is for a state, never for a count read before it: a worker may
  // end between the count and the wait
  while (full() && FRestoring && !FAbort) {
    FQueue.WaitFor([this] { return WorkerEnded() || RunningWorkers() == 0 || !FRestoring || FAbort; },
                   [this] { TakeRound(); });
    if (!WorkerEnded()) break;  // a Stop, or nothing left running that could end
    ReapPending();
  }
}

void TRestoreEngine::DrainPending() {
  while (!FPending.empty()) {
    TCopyThread* front = FPending.front()->Worker.get();
    if (front) FQueue.WaitFor([front] { return front->Done(); }, [this] { TakeRound(); });
    ReapPending();
  }
}

void TRestoreEngine::FinishPending(TPending& P) {
  TErrorCode code = P.Code;
  std::string message = P.Message;
  bool record = true;
  if (FStopped && code.Detail() == errUserBreak) {
    // one file is the one a Stop ended, as when they run one by one; the
    // others that ran beside it are as if never started (they left nothing)
    record = !FBreakRecorded;
    FBreakRecorded = true;
    if (!record) FRecord.NotStarted(1);
  } else if (P.Job.Encrypted && code.Detail() == errDecrypt && !FStopped) {
    // refused: the password it ran with was wrong, unless a newer one came meanwhile
    const bool refused = P.PwdGen == FPasswords.Generation();
    if (refused) FPasswords.Forget();
    bool leftAlone = false;
    P.Job.WithProgress = false;  // its bytes were counted on its slot
    code = P.ZipIndex >= 0 ? RunEntryNow(P, message, refused, leftAlone)
                           : RunFileNow(P.Job, P.Place, message, refused, leftAlone);
    if (leftAlone) {
      record = false;
      P.Done({}, {});
    }
  }
  if (record && P.ZipIndex >= 0) message = ZipFailureText(code, message);
  if (record) EndFile(P.Job, code, message, P.Done);
}

}  // namespace tsr
