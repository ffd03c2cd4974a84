// A short busy wait before a thread blocks. Handing a notification to
// another thread and back costs two sleeps and wake-ups when both block at
// once; on a machine with a core to spare, a waiter that looks again for a
// few microseconds first usually finds its answer there, and the other side
// then needs no system call to wake it.
#pragma once
#include <chrono>

namespace tsr {

inline constexpr std::chrono::microseconds kSpinBudget{50};

// True as soon as Ready() holds; false when the budget ran out first.
template <class Pred>
bool SpinUntil(Pred Ready, std::chrono::microseconds Budget = kSpinBudget) {
  const auto end = std::chrono::steady_clock::now() + Budget;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (Ready()) return true;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
    if (std::chrono::steady_clock::now() >= end) return Ready();
  }
}

}  // namespace tsr
