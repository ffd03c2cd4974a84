// Files restored alongside each other (Options.Jobs above 1).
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
#include "util/FileLayer.h"
#include "util/OwnerQueue.h"
#include "util/SystemInfo.h"
#include "workers/CopyThread.h"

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
  return Options.Jobs > 1 && !FInFinish && !Options.DryRun && (!Job.Encrypted || !CryptPwd.empty());
}

std::unique_ptr<TRestoreEngine::TPending> TRestoreEngine::NewPending(const TFileJob& Job, const TDestPlace& Place,
                                                                     const TFileDoneFn& Done) {
  auto p = std::make_unique<TPending>();
  p->Job = Job;
  p->Place = Place;
  p->Done = Done;
  p->Key = RunningKey(Job.TargetPath);
  p->PwdGen = FPwdGen;
  p->Size = Job.Bytes;
  if (Job.Encrypted) p->Crypt = std::make_unique<TEncryption>(CryptPwd, 0, static_cast<int>(kTransferBufSize));
  return p;
}

void TRestoreEngine::StartAlongside(const TFileJob& Job, const TDestPlace& Place, const TFileDoneFn& Done) {
  std::unique_ptr<TPending> p = NewPending(Job, Place, Done);
  p->Worker = MakeWorker(Job, Place, p->Crypt.get());
  LaunchPending(std::move(p));
}

void TRestoreEngine::LaunchPending(std::unique_ptr<TPending> P) {
  TPending* raw = P.get();
  const TFileJob& Job = raw->Job;
  // a small file runs here while every worker is busy, else on a thread of
  // its own without progress: its hand-offs would cost more than its bytes.
  // A small plain copy always runs here: it is all system calls, and a
  // second thread creating files beside it only waits on the file system.
  const bool small = IsSmallFile(Job.Bytes);
  const bool plain = Job.Kind == TStorageKind::Plain && !Job.Encrypted;
  const bool here = small && (plain || RunningWorkers() + 1 >= static_cast<size_t>(Options.Jobs));
  // a slot of its own for as long as it runs: the host adds up the run's
  // bytes from them, and no file's bytes are shown under another's name
  raw->Slot = TakeSlot();
  raw->Seq = FShownSeq = ++FLaunched;
  FHost.SlotBytes(raw->Slot, 0, raw->Size);
  if (Job.WithProgress && (here || !small)) {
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

void TRestoreEngine::ForEachWorker(const std::function<void(TCopyThread&)>& Fn) {
  if (CopyThread && !CopyThread->Done()) Fn(*CopyThread);
  for (const auto& p : FPending)
    if (p->Worker && !p->Worker->Done()) Fn(*p->Worker);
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

void TRestoreEngine::ReapPending() {
  for (const auto& p : FPending) {
    if (p->Worker && p->Worker->Done()) {
      if (p->ZipIndex >= 0) {
        EntryOutcome(*p);
      } else {
        p->Code = p->Worker->ErrorCode();
        p->Message = WorkerFailureText(*p->Worker, p->Code);
      }
      p->Worker.reset();  // its buffer and thread go back at once
      p->Crypt.reset();
      if (p->Slot >= 0) {
        FHost.SlotBytes(p->Slot, -1, p->Size);
        FSlots[static_cast<size_t>(p->Slot)] = false;
        p->Slot = -1;
      }
    }
  }
  if (FInFinish) return;
  while (!FPending.empty() && !FPending.front()->Worker) {
    std::unique_ptr<TPending> p = std::move(FPending.front());
    FPending.pop_front();
    FinishPending(*p);
  }
}

size_t TRestoreEngine::RunningWorkers() const {
  size_t n = 0;
  for (const auto& p : FPending) n += p->Worker && !p->Worker->Done() ? 1 : 0;
  return n;
}

bool TRestoreEngine::WorkerEnded() const {
  for (const auto& p : FPending)
    if (p->Worker && p->Worker->Done()) return true;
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
                   [this] { ProcessEvents(); });
    if (!WorkerEnded()) break;  // a Stop, or nothing left running that could end
    ReapPending();
  }
}

void TRestoreEngine::DrainPending() {
  if (FInFinish) return;
  while (!FPending.empty()) {
    TCopyThread* front = FPending.front()->Worker.get();
    if (front) FQueue.WaitFor([front] { return front->Done(); }, [this] { ProcessEvents(); });
    ReapPending();
  }
}

void TRestoreEngine::FinishPending(TPending& P) {
  FInFinish = true;
  TErrorCode code = P.Code;
  std::string message = P.Message;
  bool record = true;
  if (FStopped && code.Detail() == errUserBreak) {
    // one file is the one a Stop ended, as when they run one by one; the
    // others that ran beside it are as if never started (they left nothing)
    record = !FBreakRecorded;
    FBreakRecorded = true;
  } else if (P.Job.Encrypted && code.Detail() == errDecrypt && !FStopped) {
    // refused: the password it ran with was wrong, unless a newer one came meanwhile
    const bool refused = P.PwdGen == FPwdGen;
    if (refused) CryptPwd.clear();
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
  FInFinish = false;
}

}  // namespace tsr
