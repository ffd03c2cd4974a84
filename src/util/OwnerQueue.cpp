/*
 * Lets other threads have functions run on one owner thread. Synchronize queues a call and blocks
 * until the owner, draining the queue from WaitRound or WaitFor, has run it. FLock guards the
 * queue, the owner's identity, the wake count and each call's Done flag.
 */
#include "util/OwnerQueue.h"

namespace tsr {

TOwnerQueue& TOwnerQueue::Main() {
  static TOwnerQueue queue;
  return queue;
}

void TOwnerQueue::SetOwner() {
  std::lock_guard<std::mutex> g(FLock);
  FOwner = std::this_thread::get_id();
  FOwnerSet = true;
}

bool TOwnerQueue::IsOwnerThread() const {
  std::lock_guard<std::mutex> g(FLock);
  return FOwnerSet && FOwner == std::this_thread::get_id();
}

void TOwnerQueue::Synchronize(const std::function<void()>& Fn) {
  if (IsOwnerThread()) {
    Fn();
    return;
  }
  // Lives on this thread's stack; the queue holds only its address, so the wait below must not end
  // before Done is set.
  Call call{&Fn};
  std::unique_lock<std::mutex> g(FLock);
  FPending.push_back(&call);
  FOwnerCv.notify_all();
  FWorkerCv.wait(g, [&] { return call.Done; });
}

void TOwnerQueue::Wake() {
  std::lock_guard<std::mutex> g(FLock);
  ++FWakes;
  FOwnerCv.notify_all();
}

bool TOwnerQueue::Drain() {
  bool any = false;
  for (;;) {
    Call* call;
    {
      // Held only to take the call, so that Fn runs unlocked and may itself use the queue.
      std::lock_guard<std::mutex> g(FLock);
      if (FPending.empty()) break;
      call = FPending.front();
      FPending.pop_front();
    }
    (*call->Fn)();
    any = true;
    {
      std::lock_guard<std::mutex> g(FLock);
      // The last touch of call: once the lock is released, the waiting thread may return and
      // destroy it.
      call->Done = true;
    }
    FWorkerCv.notify_all();
  }
  return any;
}

void TOwnerQueue::ClaimOwner() {
  std::lock_guard<std::mutex> g(FLock);
  if (!FOwnerSet) {
    FOwner = std::this_thread::get_id();
    FOwnerSet = true;
  }
}

unsigned long TOwnerQueue::WakeCount() const {
  std::lock_guard<std::mutex> g(FLock);
  return FWakes;
}

void TOwnerQueue::SleepUnlessWoken(unsigned long Seen, std::chrono::milliseconds MaxGap) {
  std::unique_lock<std::mutex> g(FLock);
  // A call already queued or a count that has moved on ends the wait at once.
  FOwnerCv.wait_for(g, MaxGap, [&] { return !FPending.empty() || FWakes != Seen; });
}

void TOwnerQueue::WaitRound(const std::function<void()>& ProcessEvents, std::chrono::milliseconds MaxGap) {
  ClaimOwner();
  unsigned long seen = WakeCount();
  Drain();
  if (ProcessEvents) ProcessEvents();
  SleepUnlessWoken(seen, MaxGap);
}

void TOwnerQueue::WaitFor(const std::function<bool()>& Done, const std::function<void()>& ProcessEvents,
                          std::chrono::milliseconds MaxGap) {
  ClaimOwner();
  for (;;) {
    // read the wake count before the test, so a wake between the two is not slept through
    unsigned long seen = WakeCount();
    if (Done()) break;
    Drain();
    if (ProcessEvents) ProcessEvents();
    // Tested again, as the calls or events just handled may have finished the work.
    if (Done()) break;
    SleepUnlessWoken(seen, MaxGap);
  }
  Drain();  // nothing handed over just before the end stays pending
}

}  // namespace tsr
