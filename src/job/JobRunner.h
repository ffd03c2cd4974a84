// The thread side of a worker: one job on a thread of its own, a Pause gate,
// a stop flag, wakes for the owner's queue, and the end published.
//
//   TJobRunner job;
//   job.SetOwnerQueue(queue);          // optional: else a queue of its own
//   job.Start([&] { ...; job.WakeOwner(); ...; job.MarkDone(); });
//   job.WaitFor(take);                 // calls take in each round meanwhile
//
// The job never waits for the owner; what it has to show it keeps where the
// owner's rounds take it (TProgressRecord). The job must call MarkDone once,
// as its last touch of shared state.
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
  // job shorter than a thread's start and wake-ups; it is Done on return.
  void RunHere(const std::function<void()>& Job);
  // True while (and after) the job runs on the owner's thread by RunHere:
  // what it has to show it may show at once.
  bool RunsHere() const { return FHere; }
  // Owner: waits until Done, calling EachRound (may be empty) in each round.
  void WaitFor(const std::function<void()>& EachRound = nullptr);
  // Owner: waits until the job has returned; afterwards nothing of the
  // job runs any more.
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
  // Job: wakes the owner's wait, to take what the job has to show.
  void WakeOwner() { FQueue->Wake(); }
  // Job: publishes everything the job wrote and wakes the owner.
  void MarkDone();

 private:
  // Owner only; fixed once Start has run.
  bool FStarted = false;
  bool FHere = false;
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
