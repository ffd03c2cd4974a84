// A destination stream that writes on a thread of its own, so that
// unpacking or decrypting the next chunk overlaps the write of this one.
#pragma once
#include <cstdint>
#include <thread>

#include "concurrency/BlockPipe.h"
#include "util/ErrorCodes.h"
#include "platform/Stream.h"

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
    TBlockPipe::TBlock slot;
    if (!FPipe.Acquire(slot)) return FPipe.Code() == TErrorCode::Of(ecError, errDiskFull) ? 0 : -1;
    slot.assign(static_cast<const uint8_t*>(Buffer), static_cast<const uint8_t*>(Buffer) + Count);
    FPipe.Push(std::move(slot));
    FWritten += Count;
    return Count;
  }
  // Takes the caller's buffer as the block to write, and gives back a free
  // block: no copy of the bytes on the caller's thread.
  int64_t WriteBuffer(TByteBlock& Buffer, int64_t Count) override {
    TBlockPipe::TBlock slot;
    if (!FPipe.Acquire(slot)) return FPipe.Code() == TErrorCode::Of(ecError, errDiskFull) ? 0 : -1;
    const size_t size = Buffer.size();
    slot.swap(Buffer);
    slot.resize(static_cast<size_t>(Count));  // never grows: the bytes stay where they are
    if (Buffer.size() < size) Buffer.resize(size);
    FPipe.Push(std::move(slot));
    FWritten += Count;
    return Count;
  }
  int64_t Seek(int64_t Offset, int Whence) override { return Offset == 0 && Whence == SEEK_CUR ? FWritten : -1; }
  int64_t Size() override { return FWritten; }
  // Waits for every queued write; 0 or the code of the first failure.
  TErrorCode Finish() {
    FPipe.Close();
    if (FThread.joinable()) FThread.join();
    return FPipe.Code();
  }
  // Finish, for a writer that ended with Code: a failed write is the cause
  // of a write failure (or of no failure) the writer met after it.
  TErrorCode Finish(TErrorCode Code) {
    const TErrorCode written = Finish();
    const bool wrote =
        Code.Ok() || Code == TErrorCode::Of(ecError, errWrite) || Code == TErrorCode::Of(ecError, errDiskFull);
    return !written.Ok() && wrote ? written : Code;
  }

 private:
  // the writing thread: the pipe's consumer
  void Run() {
    TBlockPipe::TBlock slot;
    while (FPipe.Pop(slot)) {
      const int64_t n = static_cast<int64_t>(slot.size());
      const int64_t w = FDest.Write(slot.data(), n);
      if (w < 0)
        FPipe.Fail(TErrorCode::Of(ecError, errWrite));
      else if (w < n)
        FPipe.Fail(TErrorCode::Of(ecError, errDiskFull));
      FPipe.Release(std::move(slot));
    }
  }

  TStream& FDest;        // written by the writing thread only
  TBlockPipe FPipe{3};   // three slots: one filled, one written, one waiting
  int64_t FWritten = 0;  // the caller's thread only
  std::thread FThread;   // last: starts after the fields above exist
};

}  // namespace tsr
