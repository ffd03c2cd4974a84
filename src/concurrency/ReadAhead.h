// The next span of a stream read ahead of its reader on a thread of its own,
// so that reading the next part overlaps the work on this one. The reader
// borrows the blocks (Lend) instead of copying them. While it runs, the
// stream belongs to its thread; afterwards the stream stands wherever the
// thread stopped, and Position tells where the reader did.
#pragma once
#include <algorithm>
#include <cstdint>
#include <thread>

#include "concurrency/BlockPipe.h"
#include "platform/Stream.h"

namespace tsr {

// Spans above this size are worth the thread.
inline constexpr int64_t kReadAheadMin = 0x400000;

class TReadAhead : public TStream {
 public:
  static constexpr int64_t kBlock = 0x40000;

  // Length: the bytes from Source's position on, which it must hold.
  TReadAhead(TStream& Source, int64_t Length)
      : FSource(Source), FLength(std::max<int64_t>(Length, 0)), FThread([this] { Run(); }) {}
  ~TReadAhead() override { Stop(); }
  // Ends the reading thread: after it, the stream is the caller's again.
  void Stop() {
    FPipe.Stop();
    if (FThread.joinable()) FThread.join();
  }
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  int64_t Lend(const uint8_t*& Data, int64_t Count) override {
    if (FDetached) return -1;
    if (FAt == FCur.size() && !NextBlock()) return FFailed ? -1 : 0;
    const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(FCur.size() - FAt));
    Data = FCur.data() + FAt;
    FAt += static_cast<size_t>(n);
    FPos += n;
    return n;
  }
  int64_t Read(void* Buffer, int64_t Count) override { return ReadByLending(Buffer, Count); }
  int64_t Write(const void*, int64_t) override { return -1; }
  // Positions are within the span. A step back inside the current block
  // reads on from there; one further back leaves only the position, which
  // tells the caller where to go on in the file itself.
  int64_t Seek(int64_t Offset, int Whence) override {
    if (Whence != SEEK_CUR || Offset > 0 || FPos + Offset < 0) return -1;
    if (-Offset <= static_cast<int64_t>(FAt))
      FAt -= static_cast<size_t>(-Offset);
    else
      FDetached = true;
    FPos += Offset;
    return FPos;
  }
  int64_t Size() override { return FLength; }

 private:
  // the reading thread: the pipe's producer
  void Run() {
    TBlockPipe::TBlock block;
    for (int64_t off = 0; off < FLength && FPipe.Acquire(block);) {
      const int64_t n = std::min(kBlock, FLength - off);
      block.resize(static_cast<size_t>(n));
      if (FSource.Read(block.data(), n) != n) {
        FPipe.Fail(TErrorCode::Of(ecError, errRead));  // the stream is shorter than its span
        return;
      }
      off += n;
      FPipe.Push(std::move(block));
    }
    FPipe.Close();
  }
  bool NextBlock() {
    if (!FCur.empty() || FCur.capacity() > 0) FPipe.Release(std::move(FCur));
    FCur = {};
    FAt = 0;
    if (FPipe.Pop(FCur)) return true;
    FFailed = !FPipe.Code().Ok();
    return false;
  }

  TStream& FSource;
  const int64_t FLength;
  TBlockPipe FPipe{4};
  TBlockPipe::TBlock FCur;  // the block being lent, the reader's thread only
  size_t FAt = 0;
  int64_t FPos = 0;
  bool FFailed = false, FDetached = false;
  std::thread FThread;  // last: starts after the fields above exist
};

}  // namespace tsr
