/*
 * Unpacks one stored file as a forward-only byte stream, and keeps unpacked blocks for re-reading.
 * The constructor picks a worker for the storage kind and starts it with a sink that writes into
 * the pipe; Read pops the blocks from there. When the pipe ends, Finish waits for the worker and
 * takes over its verdict, which decides whether the last block may go out. The block cache stands
 * apart from the stream, has its own lock and drops the least recently used blocks first.
 */
#include "mount/DecodeStream.h"

#include <algorithm>
#include <cstring>

#include "crypto/AesLib.h"
#include "engine/EngineSupport.h"
#include "util/ErrorCodes.h"
#include "util/FtGlobal.h"
#include "util/Translate.h"
#include "codec/DecodeSink.h"
#include "format/enc/DecryptThread.h"
#include "format/gzip/GzFile.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipReadThread.h"
#include "format/zip/ZipFileList.h"

namespace tsr::mount {

TDecodeStream::TDecodeStream(const TDecodeSource& Source, const std::string& Password) : FSource(Source) {
  const std::string name = engine::LastName(Source.Kind == TStorageKind::ZipEntry ? Source.EntryName : Source.Path);
  switch (Source.Kind) {
    case TStorageKind::Gzip:
    case TStorageKind::Gze:
    case TStorageKind::Encrypted:
      if (!Password.empty())
        FDecryption = std::make_unique<TEncryption>(Password, 0, static_cast<int>(kTransferBufSize));
      if (Source.Kind == TStorageKind::Encrypted)
        FWorker = std::make_unique<TDecryptThread>(Source.Path, name, FDecryption.get(), true);
      else
        FWorker = std::make_unique<TGUnZipThread>(Source.Path, name, FDecryption.get(), true);
      break;
    case TStorageKind::ZipEntry:
      // An exception while opening the archive is kept as this stream's error, so the caller
      // learns of it from Read answering -1.
      try {
        FZip = std::make_unique<TZipRead>(Source.Path);
        TZipResult r = FZip->ReadDirectory();
        const TZipFileList& dir = FZip->Directory();
        if (!r.Ok()) {
          // The index alone could point at another entry if the archive was rewritten, so the name
          // at that index must match too.
          Fail(r.Code, r.Text);
        } else if (Source.EntryIndex < 0 || Source.EntryIndex >= dir.Count() ||
                   dir.Strings(Source.EntryIndex) != Source.EntryName) {
          Fail(TErrorCode::Of(opZip, ecError, errNotFound), Tr("the archive has changed since it was mounted"));
        } else {
          if (!Password.empty()) FZip->InitEncryption(Password, 0);
          std::unique_ptr<TZipReadThread> worker;
          r = FZip->MemberWorker(*dir.Objects(Source.EntryIndex), name, {}, FZip->Encryption(), worker);
          FWorker = std::move(worker);
          if (!r.Ok())
            Fail(r.Code, r.Text);
          else if (!FWorker)
            Fail(TErrorCode::Of(opZip, ecError, errOpen), Tr("not a file"));
        }
      } catch (const std::exception& e) {
        Fail(TErrorCode::Of(opZip, ecError, errExtract), e.what());
      }
      break;
    case TStorageKind::Plain:
      Fail(TErrorCode::Of(ecError, errOpen), "not a packed file");  // plain files are read directly
      break;
  }
  if (FWorker) {
    FWorker->SetSink(std::make_unique<TPipeSink>(FPipe));
    FWorker->Start();
  }
}

TDecodeStream::~TDecodeStream() {
  // Nothing pops blocks from here on, so the pipe is stopped before the wait for the worker.
  FPipe.Stop();  // the worker's next write fails
  if (FWorker) {
    FWorker->CancelThread();
    // its job ends before the worker's own destructor runs: the job still
    // calls the worker's virtual functions until then
    FWorker->WaitFor();
    FWorker.reset();
  }
}

// Ends the stream: with a Code that is not Ok, Read answers -1 from then on.
void TDecodeStream::Fail(TErrorCode Code, const std::string& Text) {
  FEnded = true;
  FCode = Code;
  FError = Text.empty() ? GetErrorText(Code) : Text;
}

void TDecodeStream::Finish() {
  FEnded = true;
  // the sink ended the pipe as the worker finished: its result follows at once
  FWorker->WaitFor();
  const TErrorCode code = FWorker->ErrorCode();
  if (FZip) {
    // For a zip entry CheckMember gives the verdict in place of the worker's own code.
    const TZipResult r = FZip->CheckMember(static_cast<const TZipReadThread&>(*FWorker), FSource.EntryName);
    if (!r.Ok()) Fail(r.Code, r.Text);
  } else if (!code.Ok()) {
    Fail(code, std::string());
  }
}

// Holds back the newest block until its successor arrives or the file has passed its check. With
// blocks A and B, A goes out once B is popped, B only after Finish found no error; otherwise Read
// answers -1 and B is never handed out. An answer may be shorter than Count, so callers loop.
int64_t TDecodeStream::Read(uint8_t* Data, int64_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    if (FHolding && FAt >= FBlock.size()) {
      FPipe.Release(std::move(FBlock));
      // The used-up block goes back to the pipe and the waiting one, if any, moves up.
      FHolding = FHaveNext;
      if (FHaveNext) FBlock = std::move(FNext);
      FHaveNext = false;
      FAt = 0;
      continue;
    }
    // a block goes out once another follows it, or the whole file checked out
    if (FHolding && (FHaveNext || (FEnded && FCode.Ok()))) {
      // With 10 bytes left in the block and Count 50, this call gives 10.
      const size_t n = std::min(static_cast<size_t>(Count), FBlock.size() - FAt);
      std::memcpy(Data, FBlock.data() + FAt, n);
      FAt += n;
      FPos += static_cast<int64_t>(n);
      return static_cast<int64_t>(n);
    }
    if (FEnded) return FCode.Ok() ? 0 : -1;
    TBlockPipe::TBlock b;
    if (!FPipe.Pop(b)) {
      Finish();
      continue;
    }
    // An empty block must not count as a successor: it would let the last real block out before
    // the check.
    if (b.empty()) {
      FPipe.Release(std::move(b));
    } else if (!FHolding) {
      FBlock = std::move(b);
      FHolding = true;
      FAt = 0;
    } else {
      FNext = std::move(b);
      FHaveNext = true;
    }
  }
}

// Answers -1 when the block is not cached and 0 when Within lies at or past its end, which a
// reader takes as the end of the file.
int64_t TBlockCache::Copy(uint64_t File, uint64_t Block, int64_t Within, uint8_t* Data, int64_t Count) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FIndex.find({File, Block});
  if (it == FIndex.end()) return -1;
  // Moves the entry to the front as most recently used; splice keeps the iterators in FIndex
  // valid.
  FItems.splice(FItems.begin(), FItems, it->second);
  const std::vector<uint8_t>& block = it->second->Data;
  if (Within >= static_cast<int64_t>(block.size())) return 0;
  const int64_t n = std::min<int64_t>(Count, static_cast<int64_t>(block.size()) - Within);
  std::memcpy(Data, block.data() + Within, static_cast<size_t>(n));
  return n;
}

void TBlockCache::Put(uint64_t File, uint64_t Block, std::vector<uint8_t> Data) {
  std::lock_guard<std::mutex> g(FLock);
  const TKey key{File, Block};
  if (auto it = FIndex.find(key); it != FIndex.end()) {
    FBytes -= static_cast<int64_t>(it->second->Data.size());
    FItems.erase(it->second);
    FIndex.erase(it);
  }
  // A block larger than the whole capacity is not kept, and an older one under the same key is
  // gone by now.
  if (static_cast<int64_t>(Data.size()) > FCapacity) return;
  FBytes += static_cast<int64_t>(Data.size());
  FItems.push_front({key, std::move(Data)});
  FIndex[key] = FItems.begin();
  // With capacity 10 and two blocks of 4, a third of 4 makes 12, so the one at the back goes and 8
  // remain. The new block fits by itself, so it stays.
  while (FBytes > FCapacity && !FItems.empty()) {
    FBytes -= static_cast<int64_t>(FItems.back().Data.size());
    FIndex.erase(FItems.back().Key);
    FItems.pop_back();
  }
}

}  // namespace tsr::mount
