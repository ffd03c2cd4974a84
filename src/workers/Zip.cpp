// The public face of the zip reader: the archive object, its directory and
// the wait for an extraction. The core below it returns results; failures
// become EZipError here and nowhere else.
#include "workers/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "crypto/AesLib.h"
#include "util/ErrorCodes.h"
#include "util/FileLayer.h"
#include "util/OwnerQueue.h"
#include "util/Translate.h"
#include "workers/ZipDirectory.h"
#include "workers/ZipExtract.h"
#include "workers/ZipFormat.h"

namespace tsr {

// ------------------------------------------------------------- EZipError

EZipError::EZipError(const std::string& ErrString, TErrorCode ErrNR)
    : std::runtime_error(ErrString), FZipError(ErrNR.WithOperation(opZip)) {}

// -------------------------------------------------------------------- TZip

TZip::TZip(const std::string& ZipName, const std::string& Password, int AKeyMode, int ABufSize, int AMode)
    : FBufferSize(ABufSize > 0 ? ABufSize : static_cast<int32_t>(kTransferBufSize)), ZName(ZipName) {
#ifdef _WIN32
  (void)AMode;                             // archives are only read
  FFile = TFileStream::OpenRead(ZipName);  // a folder or device is no archive
#else
  int fd = ::open(LongPath(ZipName).c_str(), AMode | O_CLOEXEC);
  if (fd >= 0) {
    struct stat st;
    // a folder opens for reading on Linux but is no archive
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
      FFile = std::make_unique<TFileStream>(fd);
    else
      ::close(fd);
  }
#endif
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

int64_t TZip::Read(void* Buffer, int64_t Count) { return FFile ? FFile->Read(Buffer, Count) : -1; }
int64_t TZip::Write(const void*, int64_t) { return -1; }  // opened for reading only
int64_t TZip::Seek(int64_t Offset, int Whence) { return FFile ? FFile->Seek(Offset, Whence) : -1; }
int64_t TZip::Size() { return FFile ? FFile->Size() : -1; }

// ---------------------------------------------------------------- TZipRead

TZipRead::TZipRead(const std::string& ZipName, const std::string& Password, int AKeyMode, int ABufSize)
    : TZip(ZipName, Password, AKeyMode, ABufSize, O_RDONLY) {
  if (!FFile) Check(ZipFailWith(errOpen, FormatText(SErrOpening(), {ZipName})));
}

TZipRead::~TZipRead() {
  // an extraction cannot outlive the archive it reads
  Cancel();
}

// The public layer: the one place where a failure of the core becomes EZipError.
TOwnerQueue& TZip::OwnerQueue() {
  if (!FQueue) {
    FOwnQueue = std::make_unique<TOwnerQueue>();
    FQueue = FOwnQueue.get();
  }
  return *FQueue;
}

void TZipRead::Check(const TZipResult& Result) {
  if (!Result.Ok()) throw EZipError(Result.Text, Result.Code);
}

void TZipRead::ReadDirectory() {
  if (FDirRead) return;  // the directory is read once
  FDirRead = true;
  Check(ReadCentralDirectory(*this, ZName, FileList, bod));
}

void TZipRead::Cancel() {
  std::lock_guard<std::mutex> g(FThreadLock);
  if (TZipReadThread* t = FZipThread.load()) {
    if (!t->Done()) t->CancelThread();
  }
}

void TZipRead::SetPaused(bool Paused) {
  std::lock_guard<std::mutex> g(FThreadLock);
  FPaused = Paused;
  if (TZipReadThread* t = FZipThread.load()) {
    if (Paused)
      t->Suspend();
    else
      t->Continue();
  }
}

void TZipRead::ExtractToFile(int64_t Offset, uint32_t TimeStamp, int Attr, const std::string& DestFilename) {
  int i = FileList.IndexOfOffset(Offset);
  const TPkHeader* entry = i >= 0 ? FileList.Objects(i) : nullptr;
  if (entry) {
    // a Unix mode decides read-only, as on the system that made the archive
    int mode = entry->UnixMode();
    if (mode >= 0) Attr = (Attr & ~faReadOnly) | ((mode & 0200) ? 0 : faReadOnly);
  }
  Check(Extract(entry, Offset, TimeStamp, Attr, DestFilename));
}

void TZipRead::ExtractToFile(const TPkHeader& Entry, const std::string& DestFilename) {
  Check(Extract(&Entry, Entry.Offset, Entry.TimeStamp, Entry.FileAttr(), DestFilename));
}

TZipResult TZipRead::Extract(const TPkHeader* Entry, int64_t Offset, uint32_t TimeStamp, int Attr,
                             const std::string& DestFilename) {
  FErrorFlag = false;
  TDestPlace place = std::move(FNextPlace);
  FNextPlace = {};
  if (Entry) {
    if (!IsSafeZipName(Entry->Name)) return ZipFailWith(errExtract, UnsafeNameText(Entry->Name));
    if (Entry->ErrCode != errNone) return ZipFail(Entry->ErrCode, Entry->ErrReason);
    if (Entry->IsDir) return ForceDirectoriesLong(DestFilename) ? TZipResult{} : ZipFail(errCreate);
  }
  // local headers lie before the central directory
  const int64_t limit = FDirRead ? bod : Size();
  if (Offset < 0 || Offset > limit - kLocalSize) return ZipDamaged(ZName, errRead, "entry offset out of range");
  if (Seek(Offset, SEEK_SET) != Offset) return ZipFail(errRead);

  auto worker = std::make_unique<TZipReadThread>(DestFilename, FEncryption.get(), this, true, !FIsTemp, FBufferSize,
                                                 FPriority, FOnProgress);
  worker->SetCentral(Entry);
  if (place.Valid()) worker->SetDestPlace(std::move(place));
  if (FDestFactory) worker->SetDestFactory(FDestFactory);
  worker->SetPassword(FPassword);
  worker->SetFileDetails(TimeStamp, Attr & (faReadOnly | faHidden | faSystem | faArchive),
                         Entry ? Entry->UnixMode() : -1);
  worker->SetOwnerQueue(OwnerQueue());
  TZipReadThread* w = worker.get();
  // a member smaller than the buffer is extracted here: a thread's start and
  // hand-offs would cost more than its bytes
  const bool here = Entry && Entry->USize <= FBufferSize && Entry->CSize <= FBufferSize;
  bool held = false;
  {
    std::lock_guard<std::mutex> g(FThreadLock);
    held = FPaused;
    if (held) w->Suspend();  // held at its first chunk until the pause ends
    if (!here || held) w->Start();
    FZipThread.store(w);
  }
  // outside the lock: its hand-offs may pause or stop the archive
  if (here && !held) w->RunHere();
  // the wait ends the moment the worker finishes; events are handled meanwhile
  OwnerQueue().WaitFor([w] { return w->Done(); },
                              [this, w] {
                                if (FProcessEvents) FProcessEvents();
                                if (FOnTimeout && !FOnTimeout()) w->CancelThread();
                              });
  const TErrorCode code = w->ErrorCode();
  const std::string refused = w->RefusedName();
  const std::string reason = w->Reason();
  {
    std::lock_guard<std::mutex> g(FThreadLock);
    FZipThread.store(nullptr);
  }
  worker.reset();
  if (code.Ok()) return {};

  const TDetail d = code.Detail();
  if (code.IsWarning()) {
    // the data is complete; only its time or attributes could not be set
    if (d == errSetTime) return {TErrorCode::Of(ecWarning, errSetTime), FormatText(SErrSetTime(), {DestFilename})};
    return {TErrorCode::Of(ecWarning, errSetAttr), FormatText(SErrSetAttr(), {DestFilename})};
  }
  if (!refused.empty()) return ZipFailWith(errExtract, UnsafeNameText(refused));
  FErrorFlag = d == errWrite || d == errDiskFull;
  return ZipFail(d, reason);
}

void TZipRead::ExtractLink(const TPkHeader& Entry, const std::string& TargetRoot, const std::string& EntryPath,
                           bool Create) {
  FErrorFlag = false;
  Check(ExtractZipLink(*this, FDirRead ? bod : Size(), Entry, TargetRoot, EntryPath, Create));
}

}  // namespace tsr
