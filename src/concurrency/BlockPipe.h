// A bounded pipe of byte blocks from one producer thread to one consumer
// thread, with a fixed number of blocks in circulation:
//
//   TBlockPipe pipe(3);                      // at most 3 blocks in flight
//   // producer                             // consumer
//   TBlockPipe::TBlock b;                    TBlockPipe::TBlock b;
//   while (pipe.Acquire(b)) {                while (pipe.Pop(b)) {
//     Fill(b);                                 Use(b);
//     pipe.Push(std::move(b));                 pipe.Release(std::move(b));
//   }                                        }
//   pipe.Close();                            // Code(): 0, or why it ended
//
// Acquire waits while every block is queued or in use, so a slow consumer
// holds the producer back. Close lets the consumer take what is queued,
// then Pop answers false. Fail(code), from either side, ends both sides at
// once and keeps the first code; Stop does the same without a code.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "util/ErrorCodes.h"
#include "platform/Stream.h"

namespace tsr {

class TBlockPipe {
 public:
  using TBlock = TByteBlock;

  explicit TBlockPipe(size_t Capacity) : FFree(Capacity) {}
  TBlockPipe(const TBlockPipe&) = delete;
  TBlockPipe& operator=(const TBlockPipe&) = delete;

  // Producer: a free block (its old bytes, for reuse of the memory); false
  // once the pipe failed or was stopped.
  bool Acquire(TBlock& Block) {
    std::unique_lock<std::mutex> g(FLock);
    FCv.wait(g, [this] { return !FFree.empty() || Ended(); });
    if (Ended()) return false;
    Block = std::move(FFree.back());
    FFree.pop_back();
    return true;
  }
  // Producer: queues a filled block for the consumer.
  void Push(TBlock&& Block) {
    std::lock_guard<std::mutex> g(FLock);
    FFull.push_back(std::move(Block));
    FCv.notify_all();
  }
  // Producer: nothing more comes.
  void Close() {
    std::lock_guard<std::mutex> g(FLock);
    FClosed = true;
    FCv.notify_all();
  }

  // Consumer: the next block in the order pushed; false when the pipe is
  // closed and empty, failed or stopped.
  bool Pop(TBlock& Block) {
    std::unique_lock<std::mutex> g(FLock);
    FCv.wait(g, [this] { return !FFull.empty() || FClosed || Ended(); });
    if (Ended() || FFull.empty()) return false;
    Block = std::move(FFull.front());
    FFull.pop_front();
    return true;
  }
  // Consumer: gives a block back for the producer to fill again.
  void Release(TBlock&& Block) {
    std::lock_guard<std::mutex> g(FLock);
    FFree.push_back(std::move(Block));
    FCv.notify_all();
  }

  // Either side: ends the pipe with a code (the first one counts).
  void Fail(TErrorCode Code) {
    std::lock_guard<std::mutex> g(FLock);
    if (FCode.Ok()) FCode = Code;
    FCv.notify_all();
  }
  // Either side: ends the pipe without a code; both sides return at once.
  void Stop() {
    std::lock_guard<std::mutex> g(FLock);
    FStopped = true;
    FCv.notify_all();
  }
  // 0, or the code given to Fail.
  TErrorCode Code() const {
    std::lock_guard<std::mutex> g(FLock);
    return FCode;
  }

 private:
  bool Ended() const { return !FCode.Ok() || FStopped; }

  // every field below is guarded by FLock
  mutable std::mutex FLock;
  std::condition_variable FCv;
  std::vector<TBlock> FFree;  // blocks the producer may fill
  std::deque<TBlock> FFull;   // filled blocks, oldest first
  bool FClosed = false;
  bool FStopped = false;
  TErrorCode FCode;
};

}  // namespace tsr
