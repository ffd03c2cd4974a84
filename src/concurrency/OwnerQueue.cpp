#include "concurrency/OwnerQueue.h"

#include "concurrency/SpinWait.h"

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

bool TOwnerQueue::MayServe() const {
  std::lock_guard<std::mutex> g(FLock);
  return !FOwnerSet || FOwner == std::this_thread::get_id();
}

void TOwnerQueue::Synchronize(const std::function<void()>& Fn) {
  if (IsOwnerThread()) {
    Fn();
    return;
  }
  Call call{&Fn};
  {
    std::lock_guard<std::mutex> g(FLock);
    FPending.push_back(&call);
    FSignals.fetch_add(1, std::memory_order_release);
  }
  FOwnerCv.notify_all();
  if (SpinUntil([&] { return call.Done.load(std::memory_order_acquire); })) return;
  std::unique_lock<std::mutex> g(FLock);
  FWorkerCv.wait(g, [&] { return call.Done.load(std::memory_order_acquire); });
}

void TOwnerQueue::Wake() {
  {
    std::lock_guard<std::mutex> g(FLock);
    FSignals.fetch_add(1, std::memory_order_release);
  }
  FOwnerCv.notify_all();
}

bool TOwnerQueue::Drain() {
  bool any = false;
  for (;;) {
    Call* call;
    {
      std::lock_guard<std::mutex> g(FLock);
      if (FPending.empty()) break;
      call = FPending.front();
      FPending.pop_front();
    }
    (*call->Fn)();
    any = true;
    {
      // under the lock, so a worker that has just stopped spinning cannot miss it
      std::lock_guard<std::mutex> g(FLock);
      call->Done.store(true, std::memory_order_release);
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

unsigned long TOwnerQueue::WakeCount() const { return FSignals.load(std::memory_order_acquire); }

void TOwnerQueue::SleepUnlessWoken(unsigned long Seen, std::chrono::milliseconds MaxGap) {
  if (SpinUntil([&] { return FSignals.load(std::memory_order_acquire) != Seen; })) return;
  std::unique_lock<std::mutex> g(FLock);
  FOwnerCv.wait_for(g, MaxGap, [&] { return !FPending.empty() || FSignals.load(std::memory_order_relaxed) != Seen; });
}

void TOwnerQueue::WaitRound(const std::function<void()>& EachRound, std::chrono::milliseconds MaxGap) {
  ClaimOwner();
  unsigned long seen = WakeCount();
  Drain();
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
    Drain();
    if (EachRound) EachRound();
    if (Done()) break;
    SleepUnlessWoken(seen, MaxGap);
  }
  Drain();  // nothing handed over just before the end stays pending
}

}  // namespace tsr
