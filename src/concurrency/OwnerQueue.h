// Where the thread that owns a run waits for its workers.
//
// Whoever owns a run owns its queue and passes it to the workers it starts
// (the engine holds one per engine; a worker started alone makes its own).
// Workers never wait for the owner: they keep their progress in counters and
// wake the owner when it has something to show at once, when they finish, or
// when another thread leaves it a request. The owner, while it waits for
// something, takes that progress and those requests in each round; the wait
// wakes at once on a wake, and the poll interval only bounds the gap between
// two rounds.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tsr {

class TOwnerQueue {
 public:
  // Makes the calling thread the owner (the first waiter becomes it otherwise).
  void SetOwner();
  bool IsOwnerThread() const;

  // From any thread: wake the owner's wait (a worker finished or has
  // progress to show, a request came).
  void Wake();

  // Owner: until `Done()` answers true, calls `EachRound` (may be empty) at
  // least every `MaxGap` and after every wake.
  void WaitFor(const std::function<bool()>& Done, const std::function<void()>& EachRound,
               std::chrono::milliseconds MaxGap = std::chrono::milliseconds(10));

  // Owner: one round of the wait: calls EachRound, then sleeps up to
  // `MaxGap` unless a wake arrives.
  void WaitRound(const std::function<void()>& EachRound, std::chrono::milliseconds MaxGap);

 private:
  void ClaimOwner();
  unsigned long WakeCount() const;
  void SleepUnlessWoken(unsigned long Seen, std::chrono::milliseconds MaxGap);

  mutable std::mutex FLock;
  std::condition_variable FOwnerCv;  // the owner waits for wakes
  std::thread::id FOwner;
  bool FOwnerSet = false;
  std::atomic<unsigned long> FSignals{0};  // wakes so far
};

}  // namespace tsr
