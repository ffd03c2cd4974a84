// A worker's progress as counters: the worker puts its counts, the owner
// takes them when it looks.
//
// The worker never waits for the owner. What the owner must show at once
// (a step's size, its first bytes, its end) makes Put answer true, and the
// worker then wakes the owner; every other count only replaces the last one.
// The owner's Take hands what changed to its handler, in the order the
// worker put it: a step's size before its bytes.
//
// One thread puts (the job's); one thread takes (the owner's).
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "util/FtGlobal.h"

namespace tsr {

class TProgressRecord {
 public:
  // Job: a count (ACount < 0 announces the step's size as -ACount). True
  // when the owner should be woken to show it now.
  bool Put(TFileAction AAction, int64_t ACount);

  // Owner: shows the step's size, its first bytes and its end when they are
  // new; the latest count too when All. Show runs outside any lock.
  template <class TShow>
  void Take(bool All, TShow&& Show);

  // Owner: whether something waits that Take shows even without All.
  bool Urgent() const { return FUrgent.load(std::memory_order_acquire); }

 private:
  struct TSnapshot {
    uint32_t Step;
    TFileAction Action;
    int64_t Size, First, Latest;
  };
  TSnapshot Read();

  // The job's own copy of what it put, read without the lock.
  uint32_t FPutStep = 0;
  TFileAction FPutAction = acNone;
  int64_t FPutSize = -1;
  bool FPutFirst = false;

  // Shared: the step's fields change under FLock; a count between the
  // first bytes and the end goes to FLatest alone.
  std::mutex FLock;
  uint32_t FStep = 0;  // under FLock; a new step or size
  TFileAction FAction = acNone;
  int64_t FSize = -1;   // announced size; -1: none
  int64_t FFirst = -1;  // the step's first count; -1: none yet
  std::atomic<int64_t> FLatest{-1};
  std::atomic<bool> FUrgent{false};

  // The owner's: what it showed last.
  uint32_t FShownStep = 0;
  bool FShownSize = false;
  bool FShownFirst = false;
  int64_t FShownCount = -1;
};

template <class TShow>
void TProgressRecord::Take(bool All, TShow&& Show) {
  if (!All && !Urgent()) return;
  const TSnapshot s = Read();
  if (s.Step != FShownStep) {
    FShownStep = s.Step;
    FShownSize = FShownFirst = false;
    FShownCount = -1;
  }
  if (s.Size >= 0 && !FShownSize) {
    FShownSize = true;
    Show(s.Action, -s.Size);
  }
  if (s.First >= 0 && !FShownFirst) {
    FShownFirst = true;
    FShownCount = s.First;
    Show(s.Action, s.First);
  }
  if (s.Latest >= 0 && s.Latest != FShownCount && (All || s.Latest == s.Size)) {
    FShownCount = s.Latest;
    Show(s.Action, s.Latest);
  }
}

}  // namespace tsr
