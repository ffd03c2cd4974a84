#include "concurrency/ThreadCaches.h"

#include <atomic>
#include <cstddef>

namespace tsr {

namespace {
constexpr size_t kMaxKinds = 8;
// Constant-initialised: registrations from other files' static
// initialisers may come before this file's own.
std::atomic<TThreadCacheRelease> gReleases[kMaxKinds] = {};

#ifndef _WIN32
// Frees what a thread forgot at its exit; safe with glibc.
struct TExitRelease {
  ~TExitRelease() { ReleaseThreadCaches(); }
};
thread_local TExitRelease tExitRelease;
#endif
}  // namespace

void RegisterThreadCache(TThreadCacheRelease Release) {
  for (auto& slot : gReleases) {
    TThreadCacheRelease expected = nullptr;
    if (slot.compare_exchange_strong(expected, Release) || expected == Release) return;
  }
}

void ReleaseThreadCaches() {
  for (auto& slot : gReleases)
    if (const TThreadCacheRelease release = slot.load()) release();
}

void NoteThreadCache() {
#ifndef _WIN32
  static_cast<void>(&tExitRelease);  // odr-use: constructs this thread's guard
#endif
}

}  // namespace tsr
