// The authentication code of one stream, computed on a core of its own once
// the stream is long enough to pay for a thread: the caller's bytes are
// copied into a small ring of pieces that a second thread feeds to the HMAC,
// while the caller goes on decrypting and writing. Short streams are hashed
// in line and never start a thread. Memory is the ring, whatever the length.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "crypto/CryptoPrims.h"

namespace tsr {

class TMacLane {
 public:
  // Bytes hashed in line before the thread starts; below this a stream costs
  // no thread at all.
  static constexpr uint64_t kStartAfter = 1u << 20;
  // The ring: pieces of this size, this many of them.
  static constexpr size_t kPiece = 1u << 18;
  static constexpr size_t kPieces = 4;

  TMacLane() = default;
  ~TMacLane();
  TMacLane(const TMacLane&) = delete;
  TMacLane& operator=(const TMacLane&) = delete;

  // Starts the code of a new stream; a stream not finished is dropped first.
  bool Init(const uint8_t* Key, size_t Len);
  // Adds bytes to the code; they may be changed or freed on return.
  void Update(const uint8_t* Data, size_t Len);
  // Waits for the bytes handed over and writes the code (kSize bytes); false
  // when the library refused any step. Init is needed again afterwards.
  bool Final(uint8_t* Out);
  // Drops the stream's code and stops the thread, without waiting for the
  // bytes still in the ring to be hashed.
  void Abandon();

  // The current stream's code is computed on the second thread.
  bool Threaded() const { return FThread.joinable(); }

 private:
  bool Start();
  void HandOver();  // the producer's open piece goes to the thread
  void Run();       // the thread

  prims::THmacSha1 FHmac;  // the thread's alone while it runs, the caller's otherwise
  bool FFailed = false;    // an Update the library refused; written as FHmac is
  uint64_t FInline = 0;    // bytes of this stream hashed by the caller

  // the producer's side
  std::unique_ptr<uint8_t[]> FRing;  // kPieces * kPiece, made at the first start
  bool FOpen = false;                // the producer fills the piece at FPushed
  size_t FFill = 0;                  // bytes in that piece

  // shared, under FLock
  std::mutex FLock;
  std::condition_variable FToThread, FToCaller;
  uint64_t FPushed = 0;  // pieces handed over
  uint64_t FHashed = 0;  // pieces the thread is done with
  size_t FLen[kPieces] = {};
  bool FEnd = false;   // no more pieces: finish the queue, then stop
  bool FStop = false;  // stop now
  std::thread FThread;
};

}  // namespace tsr
