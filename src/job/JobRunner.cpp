#include "job/JobRunner.h"

#include "concurrency/OwnerQueue.h"

namespace tsr {

TJobRunner::~TJobRunner() { Join(); }

TOwnerQueue& TJobRunner::OwnerQueue() {
  if (!FQueue) {
    FOwnQueue = std::make_unique<TOwnerQueue>();
    FQueue = FOwnQueue.get();
  }
  return *FQueue;
}

void TJobRunner::Start(std::function<void()> Job) {
  if (FStarted) return;
  FStarted = true;
  OwnerQueue();  // fixed before the job can wake it
  FRunning = RunOnWorkerThread(std::move(Job));
}

void TJobRunner::RunHere(const std::function<void()>& Job) {
  // held, or not on the thread that owns the run: a thread of its own
  if (Suspended() || !OwnerQueue().IsOwnerThread()) return Start(Job);
  if (FStarted) return;
  FStarted = true;
  FHere = true;
  Job();
}

void TJobRunner::WaitFor(const std::function<void()>& EachRound) {
  OwnerQueue().WaitFor([this] { return Done(); }, EachRound);
}

void TJobRunner::Join() {
  if (!FRunning) return;
  FRunning->Wait();
  FRunning.reset();
}

void TJobRunner::Suspend() {
  std::lock_guard<std::mutex> g(FGateLock);
  FPaused = true;
}

void TJobRunner::Continue() {
  {
    std::lock_guard<std::mutex> g(FGateLock);
    FPaused = false;
  }
  FGateCv.notify_all();
}

bool TJobRunner::Suspended() const {
  std::lock_guard<std::mutex> g(FGateLock);
  return FPaused;
}

void TJobRunner::Cancel() {
  {
    // under the lock, so a job about to sleep at the gate cannot miss it
    std::lock_guard<std::mutex> g(FGateLock);
    FBreak.store(true, std::memory_order_relaxed);
  }
  FGateCv.notify_all();
}

bool TJobRunner::WaitWhilePaused() {
  std::unique_lock<std::mutex> g(FGateLock);
  FGateCv.wait(g, [this] { return !FPaused || Cancelled(); });
  return !Cancelled();
}

void TJobRunner::MarkDone() {
  TOwnerQueue* queue = FQueue;  // the owner may free this runner once Done reads true
  FDone.store(true, std::memory_order_release);
  queue->Wake();
}

}  // namespace tsr
