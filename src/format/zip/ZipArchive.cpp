// The public face of the zip reader: the archive object, its directory and
// the wait for an extraction. The core below it returns results; their codes
// get opZip here and nowhere else.
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipReadThread.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "crypto/AesLib.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "concurrency/OwnerQueue.h"
#include "platform/PathAt.h"
#include "util/Translate.h"
#include "format/zip/ZipDirectory.h"
#include "format/zip/ZipExtract.h"
#include "format/zip/ZipFormat.h"

namespace tsr {

// -------------------------------------------------------------------- TZip

TZip::TZip(const std::string& ZipName, const std::string& Password, int AKeyMode, int ABufSize, int AMode)
    : FBufferSize(ABufSize > 0 ? ABufSize : static_cast<int32_t>(kTransferBufSize)), ZName(ZipName) {
#ifdef _WIN32
  (void)AMode;                             // archives are only read
  FFile = TFileStream::OpenRead(ZipName);  // a folder or device is no archive
#else
  // an archive in a folder deeper than PATH_MAX is reached in pieces
  const TAtPath at(ZipName);
  int fd = at ? ::openat(at.Dir(), at.Name(), AMode | O_CLOEXEC) : -1;
  if (fd >= 0) {
    struct stat st;
    // a folder opens for reading on Linux but is no archive
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
      FFile = std::make_unique<TFileStream>(fd);
    else
      ::close(fd);
  }
#endif
  if (FFile) FSize = FFile->Size();  // an archive is read, never grown
  InitEncryption(Password, AKeyMode);
}

TZip::~TZip() = default;

void TZip::InitEncryption(const std::string& Password, int AKeyMode) {
  FEncryption.reset();
  FPassword = Password;
  if (Password.empty()) return;
  FEncryption = std::make_unique<TEncryption>(Password, AKeyMode, FBufferSize);
  if (FOnProgress) FEncryption->SetOnProgress(FOnProgress);
}

void TZip::SetOnProgress(TProgressEvent Handler) {
  FOnProgress = std::move(Handler);
  if (FEncryption) FEncryption->SetOnProgress(FOnProgress);
}

// Positioned reads only: members extracted at once on other threads never
// move a position this stream relies on.
int64_t TZip::Read(void* Buffer, int64_t Count) {
  const int64_t got = ReadAt(Buffer, Count, FPos);
  if (got > 0) FPos += got;
  return got;
}
int64_t TZip::ReadAt(void* Buffer, int64_t Count, int64_t Offset) {
  return FFile ? FFile->ReadAt(Buffer, Count, Offset) : -1;
}
int64_t TZip::Write(const void*, int64_t) { return -1; }  // opened for reading only
int64_t TZip::Seek(int64_t Offset, int Whence) {
  if (!FFile) return -1;
  const int64_t base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? FPos : Size();
  if (base < 0 || base + Offset < 0) return -1;
  FPos = base + Offset;
  return FPos;
}
int64_t TZip::Size() { return FSize; }

namespace {

// One member's bytes as a stream of its own: positioned reads of the
// archive, with the local header, the name and a small member's data taken
// in one read. Several run at once on one archive.
class TMemberSource : public TStream {
 public:
  TMemberSource(TZip& Archive, int64_t Start, int64_t End) : FArchive(Archive), FPos(Start), FEnd(End) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    auto* out = static_cast<uint8_t*>(Buffer);
    int64_t done = 0;
    if (FPos >= FAheadAt && FPos < FAheadAt + static_cast<int64_t>(FAhead.size())) {
      const int64_t off = FPos - FAheadAt;
      done = std::min<int64_t>(Count, static_cast<int64_t>(FAhead.size()) - off);
      std::memcpy(out, FAhead.data() + off, static_cast<size_t>(done));
      FPos += done;
    }
    if (done == Count) return done;
    const int64_t want = Count - done;
    if (want >= kAhead || FEnd - FPos <= want) {
      const int64_t got = FArchive.ReadAt(out + done, want, FPos);
      if (got < 0) return done > 0 ? done : -1;
      FPos += got;
      return done + got;
    }
    // a short read ahead of what is asked, up to where the member must end
    const int64_t span = std::min<int64_t>(kAhead, FEnd - FPos);
    FAhead.resize(static_cast<size_t>(span));
    const int64_t got = FArchive.ReadAt(FAhead.data(), span, FPos);
    FAhead.resize(static_cast<size_t>(std::max<int64_t>(got, 0)));
    FAheadAt = FPos;
    if (got < 0) return done > 0 ? done : -1;
    const int64_t n = std::min<int64_t>(want, got);
    std::memcpy(out + done, FAhead.data(), static_cast<size_t>(n));
    FPos += n;
    return done + n;
  }
  int64_t Write(const void*, int64_t) override { return -1; }
  int64_t Seek(int64_t Offset, int Whence) override {
    const int64_t base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? FPos : Size();
    if (base < 0 || base + Offset < 0) return -1;
    FPos = base + Offset;
    return FPos;
  }
  int64_t Size() override { return FArchive.Size(); }

 private:
  static constexpr int64_t kAhead = 64 * 1024;
  TZip& FArchive;
  int64_t FPos;
  int64_t FEnd;  // where the read-ahead stops
  std::vector<uint8_t> FAhead;
  int64_t FAheadAt = 0;
};

}  // namespace

// ---------------------------------------------------------------- TZipRead

TZipRead::TZipRead(const std::string& ZipName, const std::string& Password, int AKeyMode, int ABufSize)
    : TZip(ZipName, Password, AKeyMode, ABufSize, O_RDONLY) {
  if (!FFile) FOpened = Public(ZipFailWith(errOpen, FormatText(SErrOpening(), {ZipName})));
}

TZipRead::~TZipRead() = default;

TOwnerQueue& TZip::OwnerQueue() {
  if (!FQueue) {
    FOwnQueue = std::make_unique<TOwnerQueue>();
    FQueue = FOwnQueue.get();
  }
  return *FQueue;
}

// The public layer: the one place where a failure of the core gets opZip.
TZipResult TZipRead::Public(TZipResult Result) {
  if (!Result.Ok()) Result.Code = Result.Code.WithOperation(opZip);
  return Result;
}

TZipResult TZipRead::ReadDirectory() {
  if (!FOpened.Ok()) return FOpened;
  if (FDirRead) return {};  // the directory is read once
  FDirRead = true;
  FStopRead.store(false);
  // a directory of a million records takes a while: Stop must still come through
  const TZipResult result = ReadCentralDirectory(*this, ZName, FileList, bod, [this] {
    if (FDirectoryPoll) FDirectoryPoll();
    return !FStopRead.load();
  });
  if (result.Code.Detail() == errUserBreak) {
    FileList.Clear();
    FDirRead = false;
  }
  return Public(result);
}

TZipResult TZipRead::ExtractToFile(int64_t Offset, uint32_t TimeStamp, int Attr, const std::string& DestFilename) {
  int i = FileList.IndexOfOffset(Offset);
  const TPkHeader* entry = i >= 0 ? FileList.Objects(i) : nullptr;
  if (entry) {
    // a Unix mode decides read-only, as on the system that made the archive
    int mode = entry->UnixMode();
    if (mode >= 0) Attr = (Attr & ~faReadOnly) | ((mode & 0200) ? 0 : faReadOnly);
  }
  return Public(Extract(entry, Offset, TimeStamp, Attr, DestFilename));
}

TZipResult TZipRead::ExtractToFile(const TPkHeader& Entry, const std::string& DestFilename) {
  return Public(Extract(&Entry, Entry.Offset, Entry.TimeStamp, Entry.FileAttr(), DestFilename));
}

TZipResult TZipRead::Prepare(const TPkHeader* Entry, int64_t Offset, uint32_t TimeStamp, int Attr,
                             const std::string& DestFilename, TDestPlace Place, TEncryption* Crypt,
                             std::unique_ptr<TZipReadThread>& Worker) {
  if (Entry) {
    if (!IsSafeZipName(Entry->Name)) return ZipFailWith(errExtract, UnsafeNameText(Entry->Name));
    if (Entry->ErrCode != errNone) return ZipFail(Entry->ErrCode, Entry->ErrReason);
    if (Entry->IsDir) return ForceDirectoriesLong(DestFilename) ? TZipResult{} : ZipFail(errCreate);
  }
  // local headers lie before the central directory
  const int64_t limit = FDirRead ? bod : Size();
  if (Offset < 0 || Offset > limit - kLocalSize) return ZipDamaged(ZName, errRead, "entry offset out of range");
  const int64_t end = Entry && Entry->DataLimit >= 0 ? Entry->DataLimit : limit;
  auto source = std::make_unique<TMemberSource>(*this, Offset, end);
  auto worker = std::make_unique<TZipReadThread>(DestFilename, Crypt, source.get(), true, FBufferSize, FOnProgress);
  worker->AdoptSource(std::move(source));
  worker->SetCentral(Entry);
  if (Place.Valid()) worker->SetDestPlace(std::move(Place));
  if (FSinkMaker) worker->SetSink(FSinkMaker());
  worker->SetPassword(FPassword);
  worker->SetFileDetails(TimeStamp, Attr & (faReadOnly | faHidden | faSystem | faArchive),
                         Entry ? Entry->UnixMode() : -1);
  int64_t seconds = 0;
  if (Entry && Entry->HasUtcTime && Entry->TimeStamp == TimeStamp) {
    worker->SetFileTime(Entry->MTime);  // exact, rather than the DOS time in some zone
  } else if (DosDateTimeToUnixSeconds(TimeStamp, seconds)) {
    TFileTime t;
    t.sec = seconds;
    worker->SetFileTime(t);
  }
  worker->SetOwnerQueue(OwnerQueue());
  Worker = std::move(worker);
  return {};
}

TZipResult TZipRead::Outcome(const TZipReadThread& Worker, const std::string& DestFilename) {
  const TErrorCode code = Worker.ErrorCode();
  if (code.Ok()) return {};
  const TDetail d = code.Detail();
  if (code.IsWarning()) {
    // the data is complete; only its time or attributes could not be set
    if (d == errSetTime) return {TErrorCode::Of(ecWarning, errSetTime), FormatText(SErrSetTime(), {DestFilename})};
    return {TErrorCode::Of(ecWarning, errSetAttr), FormatText(SErrSetAttr(), {DestFilename})};
  }
  if (!Worker.RefusedName().empty()) return ZipFailWith(errExtract, UnsafeNameText(Worker.RefusedName()));
  // a target that could not be made says why in the system's words
  if (Worker.Reason().empty() && (d == errCreate || d == errWrite) && Worker.SysError() != 0)
    return ZipFail(d, SystemErrorText(Worker.SysError()));
  return ZipFail(d, Worker.Reason());
}

TZipResult TZipRead::MemberWorker(const TPkHeader& Entry, const std::string& DestFilename, TDestPlace Place,
                                  TEncryption* Crypt, std::unique_ptr<TZipReadThread>& Worker) {
  Worker.reset();
  if (!FOpened.Ok()) return FOpened;
  return Public(
      Prepare(&Entry, Entry.Offset, Entry.TimeStamp, Entry.FileAttr(), DestFilename, std::move(Place), Crypt, Worker));
}

TZipResult TZipRead::CheckMember(const TZipReadThread& Worker, const std::string& DestFilename) {
  return Public(Outcome(Worker, DestFilename));
}

TZipResult TZipRead::Extract(const TPkHeader* Entry, int64_t Offset, uint32_t TimeStamp, int Attr,
                             const std::string& DestFilename) {
  if (!FOpened.Ok()) return FOpened;
  std::unique_ptr<TZipReadThread> worker;
  TZipResult prepared = Prepare(Entry, Offset, TimeStamp, Attr, DestFilename, {}, FEncryption.get(), worker);
  if (!prepared.Ok() || !worker) return prepared;
  // a member smaller than the buffer is extracted here: a thread's start and
  // wake-ups would cost more than its bytes
  if (Entry && Entry->USize <= FBufferSize && Entry->CSize <= FBufferSize)
    worker->RunHere();
  else
    worker->Start();
  worker->WaitFor();
  return Outcome(*worker, DestFilename);
}

TZipResult TZipRead::ExtractLink(const TPkHeader& Entry, const std::string& TargetRoot, const std::string& EntryPath,
                                 bool Create) {
  if (!FOpened.Ok()) return FOpened;
  if (!FLinks) FLinks = std::make_unique<TZipLinks>(FileList);
  return Public(ExtractZipLink(*this, FDirRead ? bod : Size(), Entry, *FLinks, TargetRoot, EntryPath, Create));
}

}  // namespace tsr
