#include "job/CopyThread.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>

#include "crypto/AesLib.h"
#include "concurrency/OwnerQueue.h"

namespace tsr {

TCopyThread::TCopyThread(const std::string& ASourceName, const std::string& ADestName, bool ASuspend, int ABufSize)
    : TCopyThread(HeldTag{}, ASourceName, ADestName, ABufSize) {
  if (!ASuspend) Resume();
}

TCopyThread::TCopyThread(HeldTag, const std::string& ASourceName, const std::string& ADestName, int ABufSize)
    : SourceName(ASourceName),
      DestName(ADestName),
      FDest(ADestName),
      FPipe(static_cast<uint32_t>(std::max(ABufSize, 1))) {
  FPipe.SetControl({[this](TFileAction Action, int64_t Count) { DoProgress(Action, Count); },
                    [this] { return WaitWhilePaused() && !UserBreak(); }});
}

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
  if (FOnProgress) {
    FCrypting->SetOnProgress([this](TFileAction a, int64_t c) { DoProgress(a, c); });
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
void TCopyThread::WaitFor() {
  FJob.WaitFor([this] { TakeProgress(); });
  TakeProgress(true);
}

void TCopyThread::ThreadMain() {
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

void TCopyThread::SetSink(std::unique_ptr<TDecodeSink> Sink) {
  FOwnSink = std::move(Sink);
  FSink = FOwnSink ? FOwnSink.get() : &FCommitSink;
}

void TCopyThread::Finish(TErrorCode ACode) {
  if (!ACode.Ok()) FError = ACode.WithOperation(FErrFlag);
  // every end reaches the sink, also one before it was begun
  if (!FSinkEnded) {
    FSinkEnded = true;
    FSink->End(FError);
  }
  FJob.MarkDone();
}

void TCopyThread::DoProgress(TFileAction AAction, int64_t ACount) {
  // a stopped job has nothing more to show
  if (!WaitWhilePaused() || !FOnProgress) return;
  if (FJob.RunsHere()) return ShowHere(AAction, ACount);
  if (FProgress.Put(AAction, ACount)) FJob.WakeOwner();
}

void TCopyThread::ShowHere(TFileAction AAction, int64_t ACount) {
  // this is the owner's thread: shown at once, a new size, a new step, its
  // first bytes and its end always, the counts between them a gap apart
  const auto now = std::chrono::steady_clock::now();
  if (ACount < 0) {
    FHereSize = -ACount;
  } else if (AAction == FHereAction && FHereCount > 0 && ACount != FHereSize && now - FLastShown < FProgressGap) {
    return;
  }
  FLastShown = now;
  FHereAction = AAction;
  FHereCount = ACount;
  FOnProgress(AAction, ACount);
}

void TCopyThread::TakeProgress(bool All) {
  if (!FOnProgress) return;
  // the size, the first bytes and the end whenever they come; the latest
  // count a gap after the last one shown (the gap counts from the first)
  if (!All && FProgressGap.count() > 0)
    All = FShownAny && std::chrono::steady_clock::now() - FLastShown >= FProgressGap;
  else
    All = true;
  FProgress.Take(All, [this](TFileAction Action, int64_t Count) {
    FShownAny = true;
    FLastShown = std::chrono::steady_clock::now();
    FOnProgress(Action, Count);
  });
}

void TCopyThread::ReleaseStreams() {
  if (sSource) {
    auto s = std::move(sSource);
    s.reset();
  }
  FDest.Release();
}

TErrorCode TCopyThread::OpenStreams(TFileTimes& Times, int& Attr) {
  bool found = false;
  if (FOpened && FOpened->Stream) {
    sSource = std::move(FOpened->Stream);
    Times = FOpened->Times;
    Attr = FOpened->Attr;
    FSourceMode = FOpened->Mode;
    found = true;
  } else {
    sSource = OpenSourceFile(SourceName, Times, Attr, FSourceMode, found);
  }
  if (!found) return TErrorCode::Of(ecError, errNotFound);
  if (DestName.empty() && Commits()) return TErrorCode::Of(ecError, errCreate);
  Attr &= 0xFFFF;
  if (!sSource) return TErrorCode::Of(ecError, errOpen);
  return CreateDest();
}

TErrorCode TCopyThread::CommitDest(unsigned Mode, const TCommitDest::TSetTimes& SetTimes, int Attr) {
  sSource.reset();
  if (!Commits()) return {};  // the sink has the data; Finish tells it the end
  return FDest.Commit(Mode, SetTimes, Attr);
}

TErrorCode TCopyThread::FinishFile(const TFileTimes& Times, int Attr) {
  // the source's permission bits come along; a source that cannot be read gets the default
  const int sourceMode = FSourceMode >= 0 ? FSourceMode : FileModeLong(SourceName);
  const unsigned mode = sourceMode >= 0 ? static_cast<unsigned>(sourceMode) : DefaultFileMode();
  return CommitDest(
      mode, [&](const TTimesTarget& File) { return SetFileTimesOn(File, Times, true, false); }, Attr);
}

unsigned TCopyThread::ArchiveFileMode(int UnixMode) {
  // an archive's mode is masked like that of any new file
  return UnixMode >= 0 ? static_cast<unsigned>(UnixMode) & 0777 & ~ProcessUmask() : DefaultFileMode();
}

TErrorCode TCopyThread::FinishFileDos(uint32_t DosTime, int Attr, int UnixMode) {
  return CommitDest(
      ArchiveFileMode(UnixMode), [&](const TTimesTarget& File) { return SetFileTimeFromDosOn(File, DosTime); }, Attr);
}

TErrorCode TCopyThread::PlainCopy() {
  TFileTimes times;
  int attr = 0;
  TErrorCode code = OpenStreams(times, attr);
  if (!code.Ok()) {
    return Abandon(code);
  }
  int64_t size = sSource->Size();
  FPipe.SetCrcWanted(false);  // nothing checks the CRC of a plain copy
  DoProgress(acCopy, -size);
  code = FPipe.Copy(*sSource, Dest(), size);
  if (!code.Ok()) {
    return Abandon(code);
  }
  return FinishFile(times, attr);
}

}  // namespace tsr
