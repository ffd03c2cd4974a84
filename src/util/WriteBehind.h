// A destination stream that writes on a thread of its own, so that
// unpacking or decrypting the next chunk overlaps the write of this one.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "util/ErrorCodes.h"
#include "util/Stream.h"

namespace tsr {

// Outputs above this size are worth the thread.
inline constexpr int64_t kWriteBehindMin = 0x400000;

// Writes behind the caller on a thread of its own, so unpacking and writing
// overlap. A failed write shows in the next Write and in Finish.
class TWriteBehind : public TStream {
 public:
  explicit TWriteBehind(TStream& Dest) : FDest(Dest), FThread([this] { Run(); }) {}
  ~TWriteBehind() override { Finish(); }
  int64_t Read(void*, int64_t) override { return -1; }
  int64_t Write(const void* Buffer, int64_t Count) override {
    std::unique_lock<std::mutex> g(FLock);
    FCv.wait(g, [this] { return !FFree.empty() || FCode != 0; });
    if (FCode != 0) return FCode == static_cast<int32_t>(ecError + errDiskFull) ? 0 : -1;
    std::vector<uint8_t> slot = std::move(FFree.back());
    FFree.pop_back();
    g.unlock();
    slot.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Count);
    g.lock();
    FFull.push_back(std::move(slot));
    FWritten += Count;
    FCv.notify_all();
    return Count;
  }
  int64_t Seek(int64_t Offset, int Whence) override { return Offset == 0 && Whence == SEEK_CUR ? FWritten : -1; }
  int64_t Size() override { return FWritten; }
  // Waits for every queued write; 0 or the code of the first failure.
  int32_t Finish() {
    {
      std::lock_guard<std::mutex> g(FLock);
      FClosing = true;
    }
    FCv.notify_all();
    if (FThread.joinable()) FThread.join();
    return FCode;
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> g(FLock);
    for (;;) {
      FCv.wait(g, [this] { return !FFull.empty() || FClosing; });
      if (FFull.empty()) return;
      std::vector<uint8_t> slot = std::move(FFull.front());
      FFull.pop_front();
      g.unlock();
      int32_t code = 0;
      if (FCode == 0) {
        int64_t n = static_cast<int64_t>(slot.size());
        int64_t w = FDest.Write(slot.data(), n);
        if (w < 0)
          code = ecError + errWrite;
        else if (w < n)
          code = ecError + errDiskFull;
      }
      g.lock();
      if (code != 0 && FCode == 0) FCode = code;
      FFree.push_back(std::move(slot));
      FCv.notify_all();
    }
  }

  TStream& FDest;
  std::mutex FLock;
  std::condition_variable FCv;
  std::vector<std::vector<uint8_t>> FFree = std::vector<std::vector<uint8_t>>(3);
  std::deque<std::vector<uint8_t>> FFull;
  int64_t FWritten = 0;
  int32_t FCode = 0;
  bool FClosing = false;
  std::thread FThread;  // last: starts after the fields above exist
};

}  // namespace tsr
