// The unpacked content of one stored file as a forward-only stream: the
// engine's workers unpack, decrypt or extract it into a bounded pipe on their
// own thread, and the reader takes what they give. Nothing is held whole.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/BackupListing.h"

namespace tsr {
class TCopyThread;
class TEncryption;
}  // namespace tsr

namespace tsr::mount {

// What a decoder reads.
struct TDecodeSource {
  std::string Path;  // the stored file, or the archive of an entry
  TStorageKind Kind = TStorageKind::Plain;
  std::string EntryName;  // zip entry: its name in the directory
  int EntryIndex = -1;    // and its index there
};

// A bounded buffer between one writer thread and one reader.
class TPipe {
 public:
  explicit TPipe(size_t Capacity) : FBuf(Capacity) {}
  // Blocks while full; -1 once the reader has gone.
  int64_t Write(const void* Data, int64_t Count);
  // Blocks until data comes or the writer has ended; 0 at the end.
  // Stalled answers whether the writer can no longer come (polled while waiting).
  template <class F>
  int64_t Read(void* Data, int64_t Count, F Stalled);
  void CloseWriter();
  void CloseReader();
  // Empties the pipe when the reader has taken nothing yet (a decryptor that starts over).
  bool RestartIfUnread();
  int64_t Written();

 private:
  std::mutex FLock;
  std::condition_variable FCv;
  std::vector<uint8_t> FBuf;
  size_t FHead = 0, FCount = 0;
  int64_t FWritten = 0, FTaken = 0;
  bool FWriterDone = false, FReaderGone = false;
};

class TDecodeStream {
 public:
  // Password: Windows-1252 bytes, empty without one.
  TDecodeStream(const TDecodeSource& Source, const std::string& Password);
  ~TDecodeStream();
  TDecodeStream(const TDecodeStream&) = delete;
  TDecodeStream& operator=(const TDecodeStream&) = delete;

  // Up to Count bytes: their number, 0 at the end, -1 on a failure (ErrorText says why).
  int64_t Read(uint8_t* Data, int64_t Count);
  int64_t Position() const { return FPos; }
  TErrorCode ErrorCode() const { return FCode; }
  const std::string& ErrorText() const { return FError; }

 private:
  bool ProducerDone();
  void Finish();

  TDecodeSource FSource;
  std::shared_ptr<TPipe> FPipe;
  std::unique_ptr<TEncryption> FDecryption;
  std::unique_ptr<TCopyThread> FWorker;  // .gz, .gze, .enc
  std::thread FZipThread;                // zip entries
  std::mutex FZipLock;
  bool FZipDone = false;
  TErrorCode FZipCode;
  std::string FZipMessage;
  std::string FPassword;
  int64_t FPos = 0;
  bool FEnded = false;
  TErrorCode FCode;
  std::string FError;
};

// Unpacked data in blocks, least recently used first out, within a byte bound.
class TBlockCache {
 public:
  static constexpr int64_t kBlock = 128 * 1024;
  explicit TBlockCache(int64_t Capacity) : FCapacity(Capacity) {}
  // The block, or null; valid until the next Put.
  const std::vector<uint8_t>* Get(uint64_t File, uint64_t Block);
  void Put(uint64_t File, uint64_t Block, std::vector<uint8_t> Data);
  int64_t Bytes() const { return FBytes; }

 private:
  using TKey = std::pair<uint64_t, uint64_t>;
  struct TItem {
    TKey Key;
    std::vector<uint8_t> Data;
  };
  std::mutex FLock;
  std::list<TItem> FItems;  // most recent first
  std::map<TKey, std::list<TItem>::iterator> FIndex;
  int64_t FCapacity;
  int64_t FBytes = 0;
};

}  // namespace tsr::mount
