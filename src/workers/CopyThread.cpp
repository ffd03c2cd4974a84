/*
 * Moves one file's bytes through a worker: plain copy, inflate or decrypt, from a source stream
 * into a destination that is committed only once the data step has succeeded. ThreadMain calls the
 * virtual Execute, which passes its result to Finish, and Finish marks the job done. The byte
 * loops share FBuffer and the running UTotal, report through DoProgress, and look for pause and
 * stop between chunks. PlainCopy and DecryptCopy run OpenStreams, then the data step, then
 * FinishFile; on a failed open or data step they release the streams and discard the destination
 * instead.
 */
#include "workers/CopyThread.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>

#include "crypto/AesLib.h"
#include "workers/RawInflate.h"
#include "util/OwnerQueue.h"
#include "util/WriteBehind.h"

namespace tsr {

namespace {
constexpr int64_t kInflateRefill = 0x20000;  // input refills of the raw-inflate reader
// With a 64 KiB buffer one kernel call asks for up to 1 MiB, which CopyData then reports as 16
// pieces.
constexpr int64_t kKernelCopyBuffers = 16;   // buffers per kernel copy call
}  // namespace

TCopyThread::TCopyThread(const std::string& ASourceName, const std::string& ADestName, bool ASuspend, int ABufSize,
                         TThreadPriority APriority)
    : TCopyThread(HeldTag{}, ASourceName, ADestName, ABufSize, APriority) {
  if (!ASuspend) Resume();
}

// Never starts the job. A thread started from a base constructor could reach the virtual Execute
// before the descendant is built, so descendants call Resume at the end of their own constructor.
// A buffer size below 1 becomes 1, which keeps the chunk loops moving forward.
TCopyThread::TCopyThread(HeldTag, const std::string& ASourceName, const std::string& ADestName, int ABufSize,
                         TThreadPriority APriority)
    : FBuffer(static_cast<size_t>(std::max(ABufSize, 1))),
      SourceName(ASourceName),
      DestName(ADestName),
      FBufSize(static_cast<uint32_t>(std::max(ABufSize, 1))),
      FDest(ADestName),
      FJob(APriority) {}

// The join comes first because the running job still uses the streams and the hook. The decryptor
// is not deleted here and may outlive this worker, so the handler that captured this and the
// pointer to the break flag are both taken back.
TCopyThread::~TCopyThread() {
  FJob.Join();
  if (FCrypting) {
    FCrypting->SetOnProgress(nullptr);
    FCrypting->SetBreakFlag(nullptr);
  }
  ReleaseStreams();
  DiscardDest();
}

void TCopyThread::SetOnProgress(TProgressEvent Handler) {
  FOnProgress = std::move(Handler);
  if (FCrypting) InstallCryptHook();
}

void TCopyThread::InstallCryptHook() {
  if (!FCrypting) return;
  // The decryptor reports action, count, speed limit, while DoProgress takes the speed limit
  // before the count, hence the swap in the lambda. The break flag is installed with or without a
  // handler.
  if (FOnProgress) {
    FCrypting->SetOnProgress([this](TFileAction a, int64_t c, bool s) { DoProgress(a, s, c); });
  } else {
    FCrypting->SetOnProgress(nullptr);
  }
  FCrypting->SetBreakFlag(FJob.BreakFlag());
}

void TCopyThread::Start() {
  FJob.Start([this] { ThreadMain(); });
}

void TCopyThread::RunHere() {
  FJob.RunHere([this] { ThreadMain(); });
}

void TCopyThread::Resume() {
  if (FJob.Started())
    Continue();
  else
    Start();
}

void TCopyThread::Continue() { FJob.Continue(); }
void TCopyThread::Suspend() { FJob.Suspend(); }
bool TCopyThread::Suspended() const { return FJob.Suspended(); }
void TCopyThread::CancelThread() { FJob.Cancel(); }
bool TCopyThread::WaitWhilePaused() { return FJob.WaitWhilePaused(); }
void TCopyThread::WaitFor() { FJob.WaitFor(); }

void TCopyThread::ThreadMain() {
  // An exception leaving a thread function would end the whole program, so it stops here. If it
  // came before Finish, the job is cleaned up and ends with errStream; a result already recorded
  // is kept.
  try {
    Execute();
  } catch (...) {
  }
  if (!Done()) {
    // nothing may leave the owner waiting forever
    ReleaseStreams();
    DiscardDest();
    Finish(TErrorCode::Of(ecError, errStream));
  }
}

void TCopyThread::Execute() { Finish(PlainCopy()); }

void TCopyThread::Finish(TErrorCode ACode) {
  // The error must be stored before MarkDone, since an owner that sees the job done may read
  // ErrorCode at once.
  if (!ACode.Ok()) FError = ACode.WithOperation(FErrFlag);
  FJob.MarkDone();
}

// A negative ACount announces the size to come, as PlainCopy does with -size; later calls carry
// the running count. A pause takes effect here even when no handler is set.
void TCopyThread::DoProgress(TFileAction AAction, bool ASpeedLimit, int64_t ACount) {
  WaitWhilePaused();
  if (!FOnProgress) return;
  FAction = AAction;
  FSpeedLimit = ASpeedLimit;
  FCount = ACount;
  FJob.HandOff([this] { FOnProgress(FAction, FCount, FSpeedLimit); });
}

void TCopyThread::ReleaseStreams() {
  if (sSource) {
    auto s = std::move(sSource);
    s.reset();
  }
  FDest.Release();
}

// Times and attributes are taken before the source is opened, for FinishFile to put on the result.
// A failure can leave the source open, for instance when CreateDest fails, so the caller must
// release the streams and discard the destination.
TErrorCode TCopyThread::OpenStreams(TFileTimes& Times, int& Attr) {
  if (!FileExistsLong(SourceName, false)) return TErrorCode::Of(ecError, errNotFound);
  if (DestName.empty()) return TErrorCode::Of(ecError, errCreate);
  Times = GetFileTimes(SourceName, false);
  Attr = FileGetAttrLong(SourceName, false) & 0xFFFF;
  sSource = TFileStream::OpenRead(SourceName);
  if (!sSource) return TErrorCode::Of(ecError, errOpen);
#ifndef _WIN32
  struct stat st;
  // Asking the open handle ties the mode to the file actually being read, even if the path is
  // replaced meanwhile. If fstat fails, FSourceMode stays -1 and FinishFile asks by path.
  if (::fstat(static_cast<TFileStream*>(sSource.get())->Handle(), &st) == 0) FSourceMode = st.st_mode & 07777;
#endif
  return CreateDest();
}

// Copies exactly ALength bytes; zero or less copies nothing and succeeds. With a null Dest the
// bytes are only read, counted and added to the CRC.
TErrorCode TCopyThread::CopyData(TStream* Source, TStream* Dest, bool ASpeedLimit, int64_t ALength) {
  TErrorCode code;
  int64_t remaining = ALength;
  auto* kernelSource = dynamic_cast<TFileStream*>(Source);
  auto* kernelDest = dynamic_cast<TFileStream*>(Dest);
  // The kernel route needs real files at both ends and no interest in the CRC, because its bytes
  // never pass through FBuffer and FCrc stays as it was. A null Dest casts to null and so takes
  // the buffer route.
  bool kernelCopy = !FCrcWanted && kernelSource && kernelDest;
  while (remaining > 0 && code.Ok()) {
    if (kernelCopy) {
      // The kernel moves several buffers' worth per call; the notifications
      // still come once per buffer, and Stop still ends the job at one.
      const int64_t step = std::min<int64_t>(static_cast<int64_t>(FBufSize) * kKernelCopyBuffers, remaining);
      // A short copy need not set errno, so a stale ENOSPC from an earlier call would be taken for
      // a full disk below.
      errno = 0;
      int64_t c = kernelDest->CopyFrom(*kernelSource, step);
      if (c < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        kernelCopy = false;  // this pair of files cannot: copy through the buffer
        continue;
      }
#ifdef EDQUOT
      const bool full = errno == ENOSPC || errno == EDQUOT;
#else
      const bool full = errno == ENOSPC;
#endif
      // Without a full disk, a negative result is a write error and a short count means the source
      // ended before ALength.
      if (c < step && !full) return c < 0 ? TErrorCode::Of(ecError, errWrite) : TErrorCode::Of(ecError, errRead);
      const int64_t copied = c < 0 ? 0 : c;
      // Replays the finished step as single buffers. With a buffer of 100, a step of 400 and a
      // disk that filled after 250, the pieces ending at 100 and 200 pass, and the one ending at
      // 300 is reported and then ends the job with errDiskFull.
      for (int64_t done = 0; done < step;) {
        const int64_t piece = std::min<int64_t>(FBufSize, step - done);
        UTotal += piece;
        DoProgress(acCopy, ASpeedLimit, UTotal);
        done += piece;
        if (done > copied) return TErrorCode::Of(ecError, errDiskFull);
        if (!WaitWhilePaused() || UserBreak()) return TErrorCode::Of(errUserBreak);
      }
      remaining -= step;
      continue;
    }
    const int64_t n = std::min<int64_t>(FBufSize, remaining);
    const int64_t r = Source->Read(FBuffer.data(), n);
    if (r != n) return TErrorCode::Of(ecError, errRead);
    UTotal += r;
    DoProgress(acCopy, ASpeedLimit, UTotal);
    FCrc = Crc32Update(FCrc, FBuffer.data(), static_cast<size_t>(r));
    const int64_t w = Dest ? Dest->Write(FBuffer.data(), r) : r;
    if (w < 0)
      code = TErrorCode::Of(ecError, errWrite);
    else if (w < r)
      code = TErrorCode::Of(ecError, errDiskFull);
    // This comes after the write result is judged, so a stop request replaces a write error of the
    // same chunk.
    if (!WaitWhilePaused() || UserBreak()) code = TErrorCode::Of(errUserBreak);
    remaining -= r;
  }
  return code;
}

// ALength of zero or less means up to the end of the source. Input that runs out before the
// deflate stream ends still answers Ok once its output is emitted, so completeness has to be
// judged from FCrc or the byte count.
TErrorCode TCopyThread::InflateData(TStream* Source, TStream* Dest, bool ASpeedLimit, int64_t ALength) {
  int64_t limit = ALength;
  if (limit <= 0) {
    int64_t size = Source->Size(), pos = Source->Position();
    limit = (size >= 0 && pos >= 0) ? size - pos : 0;
  }
  std::vector<uint8_t> in(static_cast<size_t>(std::min<int64_t>(kInflateRefill, std::max<int64_t>(limit, 1))));
  auto state = std::make_unique<TRawInflate>();
  int64_t readTotal = 0, count = 0;
  bool finished = false;
  TErrorCode code;
  do {
    state->SetOutput(FBuffer.data(), FBufSize);
    while (state->AvailOut() > 0 && !finished) {
      if (state->AvailIn() == 0) {
        // Never asks for more than is left of limit, so bytes behind the compressed data stay
        // unread even when the refill buffer has room.
        int64_t n = std::min<int64_t>(static_cast<int64_t>(in.size()), limit - readTotal);
        int64_t r = n > 0 ? Source->Read(in.data(), n) : 0;
        if (r < 0) return TErrorCode::Of(ecError, errRead);
        readTotal += r;
        state->SetInput(in.data(), static_cast<uint32_t>(r));
        // no new input: still call the inflater, whose bit buffer may hold
        // the rest of the stream after the output buffer filled up
      }
      uint32_t inBefore = state->AvailIn(), outBefore = state->AvailOut();
      if (!state->Run()) return TErrorCode::Of(ecError, errRead);
      if (state->Finished()) {
        finished = true;
        // give back what was read past the end of the deflate data
        int64_t unused = state->Unused();
        // Leaves the source right behind the deflate data, where the caller may go on reading.
        if (unused > 0 && Source->Seek(-unused, SEEK_CUR) < 0) return TErrorCode::Of(ecError, errRead);
      } else if (state->AvailIn() == inBefore && state->AvailOut() == outBefore) {
        if (state->AvailIn() > 0)
          return TErrorCode::Of(ecError, errRead);  // no progress on available input: corrupt data
        break;                                      // input exhausted before the end of the stream: a short delivery
      }
    }
    // Only a completely filled buffer can have more output behind it. With a 65536 byte buffer,
    // 150000 bytes leave in rounds of 65536, 65536 and 18928, and the last one ends the loop.
    uint32_t c = FBufSize - state->AvailOut();
    code = EmitUnpacked(Dest, c, count, ASpeedLimit);
    if (c != FBufSize || finished) break;
  } while (code.Ok());
  return code;
}

TErrorCode TCopyThread::EmitUnpacked(TStream* Dest, uint32_t Count, int64_t& Total, bool ASpeedLimit) {
  FCrc = Crc32Update(FCrc, FBuffer.data(), Count);
  Total += Count;
  // A total equal to the limit passes: with FMaxOutput 1000 and 900 bytes already out, 100 more
  // are written, while 101 end the job before the write. A negative limit switches the check off.
  if (FMaxOutput >= 0 && Total > FMaxOutput) return TErrorCode::Of(ecError, errCorrupt);
  DoProgress(acUnCompress, ASpeedLimit, Total);
  const int64_t w = Dest ? Dest->Write(FBuffer.data(), Count) : Count;
  // The part of a short write that did arrive still counts in UTotal.
  if (w >= 0) UTotal += w;
  if (w < 0) return TErrorCode::Of(ecError, errWrite);
  if (w < Count) return TErrorCode::Of(ecError, errDiskFull);
  if (!WaitWhilePaused() || UserBreak()) return TErrorCode::Of(errUserBreak);
  return {};
}

TErrorCode TCopyThread::InflateBody(TStream* Source, TStream* Dest, bool ASpeedLimit) {
  // Keeps the last 8 bytes from the inflater: at position 20 of a 100 byte source it gets 72. The
  // test for zero or less must stay, because InflateData would take such a length as everything up
  // to the end.
  int64_t len = Source->Size() - Source->Position() - 8;
  if (len <= 0) return TErrorCode::Of(ecError, errRead);
  return InflateData(Source, Dest, ASpeedLimit, len);
}

namespace {
// Passes writes on and remembers one that failed: the decryptor tells only a
// short write, and a failed write must not read as a wrong password.
class TWriteWatch : public TStream {
 public:
  explicit TWriteWatch(TStream* Dest) : FDest(Dest) {}
  int64_t Read(void* Buffer, int64_t Count) override { return FDest->Read(Buffer, Count); }
  int64_t Write(const void* Buffer, int64_t Count) override {
    const int64_t w = FDest->Write(Buffer, Count);
    if (w < 0) Failed = true;
    return w;
  }
  int64_t Seek(int64_t Offset, int Whence) override { return FDest->Seek(Offset, Whence); }
  int64_t Size() override { return FDest->Size(); }
  // Failed stays set across a change of target, so an earlier failure is not forgotten.
  void SetTarget(TStream* Dest) { FDest = Dest; }
  bool Failed = false;

 private:
  TStream* FDest;
};

}  // namespace

TErrorCode TCopyThread::CommitDest(unsigned Mode,
                                   const std::function<int(const TDirHandle&, const std::string&)>& SetTimes,
                                   int Attr) {
  // The source is closed before the commit, since Windows can refuse to replace a file that is
  // still open when both names mean the same one.
  sSource.reset();
  return FDest.Commit(Mode, SetTimes, Attr);
}

TErrorCode TCopyThread::FinishFile(const TFileTimes& Times, int Attr) {
  // the source's permission bits come along; a source that cannot be read gets the default
  const int sourceMode = FSourceMode >= 0 ? FSourceMode : FileModeLong(SourceName);
  const unsigned mode = sourceMode >= 0 ? static_cast<unsigned>(sourceMode) : DefaultFileMode();
  return CommitDest(
      mode,
      [&](const TDirHandle& dir, const std::string& name) {
        return SetFileTimesIn(dir, name, Times, FCheckTime, FCopyCrTm);
      },
      Attr);
}

// Only the rwx bits survive: UnixMode 04777 under a umask of 022 becomes 0755.
TErrorCode TCopyThread::FinishFileDos(uint32_t DosTime, int Attr, int UnixMode) {
  // an archive's mode is masked like that of any new file
  const unsigned mode = UnixMode >= 0 ? static_cast<unsigned>(UnixMode) & 0777 & ~ProcessUmask() : DefaultFileMode();
  return CommitDest(
      mode, [&](const TDirHandle& dir, const std::string& name) { return SetFileTimeFromDosIn(dir, name, DosTime); },
      Attr);
}

TErrorCode TCopyThread::PlainCopy() {
  TFileTimes times;
  int attr = 0;
  TErrorCode code = OpenStreams(times, attr);
  if (!code.Ok()) {
    ReleaseStreams();
    DiscardDest();
    return code;
  }
  // The size is read once: a source that grows meanwhile is copied up to this length, and one that
  // shrinks ends with a read error.
  int64_t size = sSource->Size();
  FCrcWanted = false;  // nothing checks the CRC of a plain copy
  DoProgress(acCopy, true, -size);
  code = CopyData(sSource.get(), Dest(), true, size);
  if (!code.Ok()) {
    ReleaseStreams();
    DiscardDest();
    return code;
  }
  return FinishFile(times, attr);
}

// Needs FCrypting to be set; TDecryptThread falls back to PlainCopy without it. Plaintext goes
// from the decryptor through the write watch, then for large files through the write-behind
// thread, into the temporary file.
TErrorCode TCopyThread::DecryptCopy() {
  TFileTimes times;
  int attr = 0;
  TErrorCode code = OpenStreams(times, attr);
  if (code.Ok()) {
    const int64_t size = sSource->Size();
    std::optional<TWriteBehind> behind;
    TWriteWatch dest(nullptr);  // a failed write must not read as a wrong password
    auto open = [&] {
      // The limit is 0x400000, so a source of exactly 4 MiB is still written directly and one byte
      // more brings in the thread.
      if (size > kWriteBehindMin) {
        behind.emplace(*Dest());
        dest.SetTarget(&*behind);
      } else {
        dest.SetTarget(Dest());
      }
    };
    TErrorCode writeCode;
    // a second key mode writes into a fresh temporary file
    auto restart = [&] {
      // The writer thread has to finish before DiscardDest, because it may still be writing into
      // the stream being thrown away.
      if (behind) writeCode = behind->Finish();
      behind.reset();
      if (writeCode.Ok() && dest.Failed) writeCode = TErrorCode::Of(ecError, errWrite);
      if (!writeCode.Ok()) return false;
      DiscardDest();
      writeCode = CreateDest();
      if (!writeCode.Ok()) return false;
      open();
      return true;
    };
    open();
    const bool ok = FCrypting->DecryptStream(*sSource, &dest, size, true, 0, restart);
    // Blocks may still be queued when the decryptor returns, and a failure among them shows only
    // here. A code already set by restart is kept, being the earlier cause.
    if (behind && writeCode.Ok()) writeCode = behind->Finish();
    if (writeCode.Ok() && dest.Failed) writeCode = TErrorCode::Of(ecError, errWrite);
    if (!ok || !writeCode.Ok()) {
      // The order picks the real cause: a stop or a failed write can also make decryption fail, so
      // errDecrypt is left for when neither these nor a short write explains it.
      code = FCrypting->Broken()       ? TErrorCode::Of(errUserBreak)
             : !writeCode.Ok()         ? writeCode
             : FCrypting->ShortWrite() ? TErrorCode::Of(ecError, errDiskFull)
                                       : TErrorCode::Of(ecError, errDecrypt);
    }
  }
  if (!code.Ok()) {
    ReleaseStreams();
    DiscardDest();
    return code;
  }
  return FinishFile(times, attr);
}

}  // namespace tsr
