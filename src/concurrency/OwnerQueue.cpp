/*
 * Wakes are counted, not just signalled: a waiter notes the count, does its round, then sleeps
 * only while the count is unchanged. FLock guards the owner's identity and ties each increment to
 * the sleeper's test.
 */
#include "concurrency/OwnerQueue.h"

namespace tsr {

void TOwnerQueue::SetOwner() {
  std::lock_guard<std::mutex> g(FLock);
  FOwner = std::this_thread::get_id();
  FOwnerSet = true;
}

bool TOwnerQueue::IsOwnerThread() const {
  std::lock_guard<std::mutex> g(FLock);
  return FOwnerSet && FOwner == std::this_thread::get_id();
}

void TOwnerQueue::Wake() {
  {
    // Counting under the lock keeps a wake from landing between the sleeper's test and its block,
    // where the notify would be lost.
    std::lock_guard<std::mutex> g(FLock);
    FSignals.fetch_add(1, std::memory_order_release);
  }
  FOwnerCv.notify_all();
}

void TOwnerQueue::ClaimOwner() {
  std::lock_guard<std::mutex> g(FLock);
  if (!FOwnerSet) {
    FOwner = std::this_thread::get_id();
    FOwnerSet = true;
  }
}

unsigned long TOwnerQueue::WakeCount() const { return FSignals.load(std::memory_order_acquire); }

void TOwnerQueue::SleepUnlessWoken(unsigned long Seen, std::chrono::milliseconds MaxGap) {
  std::unique_lock<std::mutex> g(FLock);
  // With Seen 4 and the count already 5, this returns without sleeping.
  FOwnerCv.wait_for(g, MaxGap, [&] { return FSignals.load(std::memory_order_relaxed) != Seen; });
}

void TOwnerQueue::WaitRound(const std::function<void()>& EachRound, std::chrono::milliseconds MaxGap) {
  ClaimOwner();
  unsigned long seen = WakeCount();
  if (EachRound) EachRound();
  SleepUnlessWoken(seen, MaxGap);
}

void TOwnerQueue::WaitFor(const std::function<bool()>& Done, const std::function<void()>& EachRound,
                          std::chrono::milliseconds MaxGap) {
  ClaimOwner();
  for (;;) {
    // read the wake count before the test, so a wake between the two is not slept through
    unsigned long seen = WakeCount();
    if (Done()) break;
    if (EachRound) EachRound();
    // EachRound may itself have fulfilled Done; without this test the owner could sleep a whole
    // MaxGap first.
    if (Done()) break;
    SleepUnlessWoken(seen, MaxGap);
  }
}

}  // namespace tsr
