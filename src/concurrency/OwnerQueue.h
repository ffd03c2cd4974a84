// The hand-off between worker threads and the thread that owns a run.
//
// Whoever owns a run owns its queue and passes it to the workers it starts
// (the engine holds one per engine; a worker started alone makes its own).
// A worker hands a call to the owner and blocks until the owner has run it.
// The owner, while it waits for something, drains these calls and lets its
// front end handle pending events. The wait wakes at once when a worker
// finishes or hands something over; the poll interval only bounds the gap
// between two rounds of event handling.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace tsr {

class TOwnerQueue {
 public:
  // Makes the calling thread the owner (the first waiter becomes it otherwise).
  void SetOwner();
  bool IsOwnerThread() const;
  // True when the calling thread owns the queue or no thread does yet, so a
  // wait here would serve the hand-offs.
  bool MayServe() const;

  // From any thread: run `Fn` on the owner thread and return after it ran.
  // On the owner thread itself the call runs directly.
  void Synchronize(const std::function<void()>& Fn);

  // From any thread: wake the owner's wait (a worker finished, a flag changed).
  void Wake();

  // Owner: runs every pending hand-off; answers whether any ran.
  bool Drain();

  // Owner: until `Done()` answers true, drains hand-offs and calls
  // `EachRound` (may be empty) at least every `MaxGap`.
  void WaitFor(const std::function<bool()>& Done, const std::function<void()>& EachRound,
               std::chrono::milliseconds MaxGap = std::chrono::milliseconds(10));

  // Owner: one round of the wait: drains, handles events, then sleeps up to
  // `MaxGap` unless a hand-off or a wake arrives.
  void WaitRound(const std::function<void()>& EachRound, std::chrono::milliseconds MaxGap);

 private:
  void ClaimOwner();
  unsigned long WakeCount() const;
  void SleepUnlessWoken(unsigned long Seen, std::chrono::milliseconds MaxGap);

  struct Call {
    const std::function<void()>* Fn;
    std::atomic<bool> Done{false};
  };
  mutable std::mutex FLock;
  std::condition_variable FOwnerCv;   // owner waits for hand-offs and wakes
  std::condition_variable FWorkerCv;  // workers wait for their call to be run
  std::deque<Call*> FPending;
  std::thread::id FOwner;
  bool FOwnerSet = false;
  std::atomic<unsigned long> FSignals{0};  // hand-offs and wakes so far
};

}  // namespace tsr
