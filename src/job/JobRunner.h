// The thread side of a worker: one job on a thread of its own, a Pause gate,
// a stop flag, calls handed to the owner's queue, and the end published.
//
//   TJobRunner job;
//   job.SetOwnerQueue(queue);          // optional: else a queue of its own
//   job.Start([&] { ...; job.HandOff(show); ...; job.MarkDone(); });
//   job.WaitFor();                     // serves HandOff calls meanwhile
//
// The job must call MarkDone once, as its last touch of shared state.
#pragma once
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "concurrency/OwnerQueue.h"
#include "concurrency/WorkerThreads.h"

namespace tsr {

class TJobRunner {
 public:
  TJobRunner() = default;
  // Waits for a job still running (see Join).
  ~TJobRunner();
  TJobRunner(const TJobRunner&) = delete;
  TJobRunner& operator=(const TJobRunner&) = delete;

  // Owner, before Start.
  void SetOwnerQueue(TOwnerQueue& Queue) { FQueue = &Queue; }
  TOwnerQueue& OwnerQueue();

  // Owner: runs Job on a parked thread. A second call does nothing.
  void Start(std::function<void()> Job);
  bool Started() const { return FStarted; }
  // Owner, not paused: runs Job here and now instead of on a thread. For a
  // job shorter than the hand-offs a thread would cost; its hand-offs run
  // directly, and it is Done on return.
  void RunHere(const std::function<void()>& Job);
  // Owner: until Done, serves the calls the job hands over.
  void WaitFor();
  // Owner: waits until the job has returned, serving its calls when this
  // thread may; afterwards nothing of the job runs any more.
  void Join();

  // Any thread.
  void Suspend();
  void Continue();
  bool Suspended() const;
  void Cancel();
  bool Cancelled() const { return FBreak.load(std::memory_order_relaxed); }
  // The stop flag itself, for code that polls it (the decryptor).
  std::atomic<bool>* BreakFlag() { return &FBreak; }
  bool Done() const { return FDone.load(std::memory_order_acquire); }

  // Job: blocks while paused; answers false when a stop was requested.
  bool WaitWhilePaused();
  // Job: runs Fn on the owner thread and returns after it ran.
  void HandOff(const std::function<void()>& Fn);
  // Job: publishes everything the job wrote and wakes the owner.
  void MarkDone();

 private:
  // Owner only; fixed once Start has run.
  bool FStarted = false;
  TOwnerQueue* FQueue = nullptr;
  std::unique_ptr<TOwnerQueue> FOwnQueue;    // when no owner passed one
  std::shared_ptr<TJobCompletion> FRunning;  // set while the job is on a thread
  // Any thread.
  std::atomic<bool> FDone{false};
  std::atomic<bool> FBreak{false};
  mutable std::mutex FGateLock;
  std::condition_variable FGateCv;
  bool FPaused = false;  // under FGateLock
};

}  // namespace tsr
