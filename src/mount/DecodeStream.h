// The unpacked content of one stored file as a forward-only stream: a
// worker unpacks, decrypts or extracts it on its own thread into a bounded
// pipe of blocks, and the reader takes what it gives. Nothing is held whole;
// the pipe's end tells whether the data checked out. A block is handed out
// only once the next one has come, so the block that ends the file is held
// until its check (CRC, authentication code, size) has passed: a reader
// that stops at the file's size never gets its end unchecked.
#pragma once
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browse/BackupListing.h"
#include "concurrency/BlockPipe.h"

namespace tsr {
class TCopyThread;
class TEncryption;
class TZipRead;
}  // namespace tsr

namespace tsr::mount {

// What a decoder reads.
struct TDecodeSource {
  std::string Path;  // the stored file, or the archive of an entry
  TStorageKind Kind = TStorageKind::Plain;
  std::string EntryName;  // zip entry: its name in the directory
  int EntryIndex = -1;    // and its index there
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
  // The end was reached and the data checked out.
  bool AtEnd() const { return FEnded && FCode.Ok() && !FHaveNext && (!FHolding || FAt >= FBlock.size()); }
  int64_t Position() const { return FPos; }
  TErrorCode ErrorCode() const { return FCode; }
  const std::string& ErrorText() const { return FError; }

 private:
  void Fail(TErrorCode Code, const std::string& Text);
  void Finish();

  TDecodeSource FSource;
  TBlockPipe FPipe{4};  // the worker's sink writes into it; the reader holds two
  std::unique_ptr<TEncryption> FDecryption;
  std::unique_ptr<TZipRead> FZip;  // a zip entry's archive, read by the worker
  // Last: it goes first, before everything it uses.
  std::unique_ptr<TCopyThread> FWorker;
  TBlockPipe::TBlock FBlock;  // the block being read, taken from the pipe
  size_t FAt = 0;             // the next byte of it
  bool FHolding = false;      // FBlock goes back to the pipe once read
  TBlockPipe::TBlock FNext;   // the block after it: FBlock is not the last
  bool FHaveNext = false;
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
  // Copies up to Count bytes of the block from Within into Data: their
  // number, 0 when Within is at or past the block's end (the file's last
  // block), -1 when the block is not kept.
  int64_t Copy(uint64_t File, uint64_t Block, int64_t Within, uint8_t* Data, int64_t Count);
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
