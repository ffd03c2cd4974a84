#include "mount/DecodeStream.h"

#include <chrono>
#include <cstring>

#include "crypto/AesLib.h"
#include "engine/EngineSupport.h"
#include "util/ErrorCodes.h"
#include "util/FtGlobal.h"
#include "util/Translate.h"
#include "workers/DecryptThread.h"
#include "workers/GzFile.h"
#include "workers/Zip.h"

namespace tsr::mount {

namespace {

constexpr size_t kPipeSize = 1 << 20;

// The worker's destination: every byte goes into the pipe.
class TPipeStream : public TStream {
 public:
  explicit TPipeStream(std::shared_ptr<TPipe> Pipe) : FPipe(std::move(Pipe)) {}
  ~TPipeStream() override { FPipe->CloseWriter(); }
  int64_t Read(void*, int64_t) override { return -1; }
  int64_t Write(const void* Buffer, int64_t Count) override { return FPipe->Write(Buffer, Count); }
  int64_t Seek(int64_t Offset, int Whence) override {
    const int64_t written = FPipe->Written();
    if (Whence == SEEK_SET && Offset == 0 && written != 0) return FPipe->RestartIfUnread() ? 0 : -1;
    if ((Whence == SEEK_CUR || Whence == SEEK_END) && Offset == 0) return written;
    if (Whence == SEEK_SET && Offset == written) return written;
    return -1;
  }
  int64_t Size() override { return FPipe->Written(); }

 private:
  std::shared_ptr<TPipe> FPipe;
};

TCopyThread::TDestFactory PipeFactory(const std::shared_ptr<TPipe>& Pipe) {
  return [Pipe](const std::string&, std::string& TempName) -> std::unique_ptr<TStream> {
    TempName.clear();
    return std::make_unique<TPipeStream>(Pipe);
  };
}

// A destination name for workers that write into a stream alone.
std::string StreamDestName(const std::string& Name) { return "/dev/null/" + engine::LastName(Name); }

}  // namespace

int64_t TPipe::Write(const void* Data, int64_t Count) {
  const auto* p = static_cast<const uint8_t*>(Data);
  int64_t done = 0;
  std::unique_lock<std::mutex> g(FLock);
  while (done < Count) {
    FCv.wait(g, [this] { return FReaderGone || FCount < FBuf.size(); });
    if (FReaderGone) return -1;
    const size_t tail = (FHead + FCount) % FBuf.size();
    const size_t room = std::min(FBuf.size() - FCount, FBuf.size() - tail);
    const size_t n = static_cast<size_t>(std::min<int64_t>(Count - done, static_cast<int64_t>(room)));
    std::memcpy(FBuf.data() + tail, p + done, n);
    FCount += n;
    FWritten += static_cast<int64_t>(n);
    done += static_cast<int64_t>(n);
    FCv.notify_all();
  }
  return done;
}

template <class F>
int64_t TPipe::Read(void* Data, int64_t Count, F Stalled) {
  std::unique_lock<std::mutex> g(FLock);
  while (FCount == 0 && !FWriterDone) {
    // a worker that failed before it made its destination never closes it
    if (FCv.wait_for(g, std::chrono::milliseconds(20)) == std::cv_status::timeout && FCount == 0 && !FWriterDone) {
      g.unlock();
      const bool stalled = Stalled();
      g.lock();
      if (stalled && FCount == 0) break;
    }
  }
  if (FCount == 0) return 0;
  const size_t n = std::min({static_cast<size_t>(Count), FCount, FBuf.size() - FHead});
  std::memcpy(Data, FBuf.data() + FHead, n);
  FHead = (FHead + n) % FBuf.size();
  FCount -= n;
  FTaken += static_cast<int64_t>(n);
  FCv.notify_all();
  return static_cast<int64_t>(n);
}

void TPipe::CloseWriter() {
  std::lock_guard<std::mutex> g(FLock);
  FWriterDone = true;
  FCv.notify_all();
}

void TPipe::CloseReader() {
  std::lock_guard<std::mutex> g(FLock);
  FReaderGone = true;
  FCv.notify_all();
}

bool TPipe::RestartIfUnread() {
  std::lock_guard<std::mutex> g(FLock);
  if (FTaken != 0) return false;
  FHead = FCount = 0;
  FWritten = 0;
  return true;
}

int64_t TPipe::Written() {
  std::lock_guard<std::mutex> g(FLock);
  return FWritten;
}

TDecodeStream::TDecodeStream(const TDecodeSource& Source, const std::string& Password)
    : FSource(Source), FPipe(std::make_shared<TPipe>(kPipeSize)), FPassword(Password) {
  const std::string dest = StreamDestName(Source.Kind == TStorageKind::ZipEntry ? Source.EntryName : Source.Path);
  switch (Source.Kind) {
    case TStorageKind::Gzip:
    case TStorageKind::Gze:
    case TStorageKind::Encrypted:
      if (!Password.empty())
        FDecryption = std::make_unique<TEncryption>(Password, 0, static_cast<int>(kTransferBufSize));
      if (Source.Kind == TStorageKind::Encrypted)
        FWorker = std::make_unique<TDecryptThread>(Source.Path, dest, FDecryption.get(), true);
      else
        FWorker = std::make_unique<TGUnZipThread>(Source.Path, dest, FDecryption.get(), true);
      FWorker->SetDestFactory(PipeFactory(FPipe));
      FWorker->Start();
      break;
    case TStorageKind::ZipEntry:
      FZipThread = std::thread([this, dest] {
        TErrorCode code;
        std::string message;
        try {
          TZipRead zip(FSource.Path);
          zip.ReadDirectory();
          if (FSource.EntryIndex < 0 || FSource.EntryIndex >= zip.Directory().Count() ||
              zip.Directory().Strings(FSource.EntryIndex) != FSource.EntryName)
            throw EZipError(Tr("the archive has changed since it was mounted"), TErrorCode::Of(ecError, errNotFound));
          if (!FPassword.empty()) zip.InitEncryption(FPassword, 0);
          zip.SetDestFactory(PipeFactory(FPipe));
          zip.ExtractToFile(*zip.Directory().Objects(FSource.EntryIndex), dest);
        } catch (const EZipError& e) {
          code = e.ZipError();
          message = e.what();
        } catch (const std::exception& e) {
          code = TErrorCode::Of(opZip, ecError, errExtract);
          message = e.what();
        }
        {
          std::lock_guard<std::mutex> g(FZipLock);
          FZipCode = code;
          FZipMessage = message;
          FZipDone = true;
        }
        FPipe->CloseWriter();
      });
      break;
    case TStorageKind::Plain:
      FEnded = true;  // plain files are read directly, never through a decoder
      FCode = TErrorCode::Of(ecError, errOpen);
      FError = "not a packed file";
      break;
  }
}

TDecodeStream::~TDecodeStream() {
  FPipe->CloseReader();
  if (FWorker) {
    FWorker->CancelThread();
    FWorker.reset();  // waits for its thread
  }
  if (FZipThread.joinable()) FZipThread.join();
}

bool TDecodeStream::ProducerDone() {
  if (FWorker) return FWorker->Done();
  std::lock_guard<std::mutex> g(FZipLock);
  return FZipDone;
}

void TDecodeStream::Finish() {
  FEnded = true;
  // the pipe closes a moment before the producer has its result
  while (!ProducerDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (FWorker) {
    FCode = FWorker->ErrorCode();
    if (!FCode.Ok()) FError = GetErrorText(FCode);
  } else {
    std::lock_guard<std::mutex> g(FZipLock);
    FCode = FZipCode;
    FError = FZipMessage.empty() && !FCode.Ok() ? GetErrorText(FCode) : FZipMessage;
  }
}

int64_t TDecodeStream::Read(uint8_t* Data, int64_t Count) {
  if (Count <= 0) return 0;
  if (!FEnded) {
    const int64_t n = FPipe->Read(Data, Count, [this] { return ProducerDone(); });
    if (n > 0) {
      FPos += n;
      return n;
    }
    Finish();
  }
  return FCode.Ok() ? 0 : -1;
}

const std::vector<uint8_t>* TBlockCache::Get(uint64_t File, uint64_t Block) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FIndex.find({File, Block});
  if (it == FIndex.end()) return nullptr;
  FItems.splice(FItems.begin(), FItems, it->second);
  return &it->second->Data;
}

void TBlockCache::Put(uint64_t File, uint64_t Block, std::vector<uint8_t> Data) {
  std::lock_guard<std::mutex> g(FLock);
  const TKey key{File, Block};
  if (auto it = FIndex.find(key); it != FIndex.end()) {
    FBytes -= static_cast<int64_t>(it->second->Data.size());
    FItems.erase(it->second);
    FIndex.erase(it);
  }
  if (static_cast<int64_t>(Data.size()) > FCapacity) return;
  FBytes += static_cast<int64_t>(Data.size());
  FItems.push_front({key, std::move(Data)});
  FIndex[key] = FItems.begin();
  while (FBytes > FCapacity && !FItems.empty()) {
    FBytes -= static_cast<int64_t>(FItems.back().Data.size());
    FIndex.erase(FItems.back().Key);
    FItems.pop_back();
  }
}

}  // namespace tsr::mount
