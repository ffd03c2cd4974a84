/*
 * Computes an HMAC in the caller's thread at first and moves the rest of a long stream to a second
 * thread. Update then copies the bytes into ring pieces, HandOver publishes each full one, and Run
 * hashes them in the same order. The two counters under FLock say who owns a piece. Init comes
 * before Update, and Final or Abandon joins the thread, after which the HMAC belongs to the caller
 * again.
 */
#include "crypto/MacLane.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace tsr {

namespace {

// One core only: a second thread would just take turns with the caller.
bool SecondCore() {
  // The library answers 0 when it does not know the number of cores; that counts as more than one.
  static const bool many = std::thread::hardware_concurrency() != 1;
  return many;
}

}  // namespace

TMacLane::~TMacLane() { Abandon(); }

bool TMacLane::Init(const uint8_t* Key, size_t Len) {
  Abandon();
  FFailed = false;
  return FHmac.Init(Key, Len);
}

void TMacLane::Update(const uint8_t* Data, size_t Len) {
  if (Len == 0) return;
  // The test looks at bytes already hashed: with calls of 256 KiB, four go in line and the fifth
  // starts the thread. If Start fails, this call is hashed in line and the next one tries again.
  if (!Threaded() && (FInline < kStartAfter || !Start())) {
    if (!FHmac.Update(Data, Len)) FFailed = true;
    FInline += Len;
    return;
  }
  while (Len > 0) {
    if (!FOpen) {
      // the piece at FPushed is free once fewer than kPieces are at the thread
      std::unique_lock lock(FLock);
      // With FPushed 4 and FHashed 0, slot 0 is still waiting to be hashed; once FHashed is 1 it
      // may be overwritten.
      FToCaller.wait(lock, [this] { return FPushed - FHashed < kPieces; });
      FOpen = true;
      FFill = 0;
    }
    uint8_t* piece = FRing.get() + (FPushed % kPieces) * kPiece;
    const size_t n = std::min(Len, kPiece - FFill);
    std::memcpy(piece + FFill, Data, n);
    FFill += n;
    Data += n;
    Len -= n;
    if (FFill == kPiece) HandOver();
  }
}

void TMacLane::HandOver() {
  {
    std::lock_guard lock(FLock);
    FLen[FPushed % kPieces] = FFill;
    ++FPushed;
  }
  FToThread.notify_one();
  FOpen = false;
  FFill = 0;
}

bool TMacLane::Start() {
  if (!SecondCore()) return false;
  try {
    if (!FRing) FRing.reset(new uint8_t[kPieces * kPiece]);
    FPushed = FHashed = 0;
    FEnd = FStop = false;
    FOpen = false;
    FFill = 0;
    FThread = std::thread([this] { Run(); });
    return true;
  } catch (const std::exception&) {
    return false;  // no memory or no thread: the caller hashes in line
  }
}

void TMacLane::Run() {
  std::unique_lock lock(FLock);
  for (;;) {
    FToThread.wait(lock, [this] { return FStop || FEnd || FHashed < FPushed; });
    if (FStop || FHashed == FPushed) break;
    const size_t slot = FHashed % kPieces;
    const size_t len = FLen[slot];
    // Hashing runs unlocked so the caller can fill other pieces meanwhile. This slot stays
    // reserved until FHashed goes up.
    lock.unlock();
    const bool ok = FHmac.Update(FRing.get() + slot * kPiece, len);
    lock.lock();
    if (!ok) FFailed = true;
    ++FHashed;
    FToCaller.notify_one();
  }
}

bool TMacLane::Final(uint8_t* Out) {
  if (Threaded()) {
    if (FOpen && FFill > 0) HandOver();
    FOpen = false;
    {
      std::lock_guard lock(FLock);
      FEnd = true;
    }
    FToThread.notify_one();
    FThread.join();
  }
  FInline = 0;
  // FHmac.Final stands first so that the HMAC is finished even when an earlier Update failed.
  const bool ok = FHmac.Final(Out) && !FFailed;
  FFailed = false;
  return ok;
}

void TMacLane::Abandon() {
  if (Threaded()) {
    {
      std::lock_guard lock(FLock);
      FStop = true;
    }
    FToThread.notify_one();
    FThread.join();
  }
  FOpen = false;
  FFill = 0;
  FInline = 0;
}

}  // namespace tsr
