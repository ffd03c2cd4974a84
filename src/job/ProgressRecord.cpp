/*
 * Turns a worker's stream of counts into a few wake-ups: Put locks only for a new step, its first
 * count and its end, and Read copies the shared fields in one piece for the owner.
 */
#include "job/ProgressRecord.h"

namespace tsr {

// After Put(a, -100), which opens a step and answers true, Put(a, 0) is the first count and Put(a,
// 100) the end, both true; Put(a, 40) between them answers false.
bool TProgressRecord::Put(TFileAction AAction, int64_t ACount) {
  const bool size = ACount < 0;
  const bool step = size || AAction != FPutAction;
  const bool end = !step && ACount == FPutSize;
  if (!step && FPutFirst && !end) {
    // the common case: no lock, no wake
    FLatest.store(ACount, std::memory_order_relaxed);
    return false;
  }
  std::lock_guard<std::mutex> g(FLock);
  if (step) {
    FStep = ++FPutStep;
    FAction = FPutAction = AAction;
    FSize = FPutSize = size ? -ACount : -1;
    FFirst = -1;
    FPutFirst = false;
    FLatest.store(-1, std::memory_order_relaxed);
    if (size) {
      FUrgent.store(true, std::memory_order_release);
      return true;
    }
  }
  if (!FPutFirst) {
    FPutFirst = true;
    FFirst = ACount;
  }
  FLatest.store(ACount, std::memory_order_relaxed);
  FUrgent.store(true, std::memory_order_release);
  return true;
}

TProgressRecord::TSnapshot TProgressRecord::Read() {
  std::lock_guard<std::mutex> g(FLock);
  // Cleared under the lock Put sets it under, so no announcement falls between clearing and
  // copying.
  FUrgent.store(false, std::memory_order_relaxed);
  return {FStep, FAction, FSize, FFirst, FLatest.load(std::memory_order_relaxed)};
}

}  // namespace tsr
