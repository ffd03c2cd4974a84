// The copy worker: moves the bytes of one file on a thread of its own and
// is the base of the unpack, decrypt and zip workers. It is three pieces:
// the job runner (thread, Pause, Stop, wakes), the byte pipeline (source,
// decoder, sink) and the committing destination.
//
// Every job writes into a temporary file beside the destination and renames
// it over the destination only when the data is complete, so a failed or
// stopped job never damages a file that stood there before.
#pragma once
#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "util/FtGlobal.h"
#include "platform/PathAt.h"
#include "platform/Stream.h"
#include "codec/BytePipeline.h"
#include "job/CommitDest.h"
#include "codec/DecodeSink.h"
#include "job/JobRunner.h"
#include "job/ProgressRecord.h"

namespace tsr {

class TEncryption;
class TOwnerQueue;

class TCopyThread {
 public:
  TCopyThread(const std::string& ASourceName, const std::string& ADestName, bool ASuspend,
              int ABufSize = kTransferBufSize);
  virtual ~TCopyThread();
  TCopyThread(const TCopyThread&) = delete;
  TCopyThread& operator=(const TCopyThread&) = delete;

  TErrorCode ErrorCode() const { return FError; }
  // The errno behind a failure to create or commit the destination (see
  // TCommitDest::SysError); read once Done.
  int SysError() const { return FDest.SysError(); }
  TOperation ErrorType() const { return FErrFlag; }
  bool Done() const { return FJob.Done(); }

  // The handler runs on the owner's thread, in TakeProgress (at once for a
  // job run here); a job on a thread only keeps its counts (TProgressRecord).
  const TProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TProgressEvent Handler);
  // Owner: at most one progress call per Gap within a step, besides its
  // size, its first bytes and its end; zero (the default): every take.
  void SetProgressGap(std::chrono::milliseconds Gap) { FProgressGap = Gap; }
  // Owner: calls the handler with what changed since the last take: the
  // step's size first, then its bytes. All: the latest count whatever the
  // gap (once the worker is Done, its last count).
  void TakeProgress(bool All = false);

  // Hands the worker the queue of the thread that owns its run: the worker
  // wakes it to show progress and when it finishes. Set it before Start; a
  // worker started without one makes a queue of its own, owned by the first
  // thread that waits for it.
  void SetOwnerQueue(TOwnerQueue& Queue) { FJob.SetOwnerQueue(Queue); }
  TOwnerQueue& OwnerQueue() { return FJob.OwnerQueue(); }

  // Starts a held worker; a second call does nothing.
  void Start();
  // Runs a held worker's job on the calling thread, which must own its
  // queue; for a file smaller than the buffer, whose thread would cost more
  // than its bytes. Not while paused: nothing here could lift the Pause.
  void RunHere();
  // Lets a paused worker go on.
  void Continue();
  // Start for a held worker, Continue for a started one.
  void Resume();
  // Pause: the worker stops at the next chunk boundary until Continue.
  void Suspend();
  bool Suspended() const;
  // Stop request; any thread, any time.
  virtual void CancelThread();
  // The owner's wait until Done, taking the progress meanwhile and the last
  // count at the end.
  void WaitFor();

  // The folder (already open) and name the file goes to. Without one the
  // folder of DestName is opened by its path when the job starts.
  void SetDestPlace(TDestPlace Place) { FDest.SetPlace(std::move(Place)); }
  // The source, opened already by the owner (a plain copy only); the worker
  // takes its stream, or opens SourceName itself when there is none.
  void SetOpenedSource(std::shared_ptr<TOpenedSource> Source) { FOpened = std::move(Source); }

  // Where the bytes go instead of the destination file (Verify's null sink,
  // the mount's pipe, standard output): the job then commits nothing, and
  // the sink is told at the end whether the data checked out. Set it
  // before Start; the destination name is then only a name.
  void SetSink(std::unique_ptr<TDecodeSink> Sink);

  // Test seam: how the destination's temporary file is created (see TCommitDest).
  using TDestFactory = TCommitDest::TFactory;
  void SetDestFactory(TDestFactory F) { FDest.SetFactory(std::move(F)); }
  // Test seam for fault injection: the factory of every worker that has none
  // of its own (also the workers an archive makes). Set it only while no
  // worker runs; an empty one gives the plain temporary file again.
  static void SetDefaultDestFactory(TDestFactory F) { TCommitDest::SetDefaultFactory(std::move(F)); }

 protected:
  // Descendants start held and call Resume themselves when asked to run at once.
  struct HeldTag {};
  TCopyThread(HeldTag, const std::string& ASourceName, const std::string& ADestName, int ABufSize);

  virtual void Execute();
  virtual void Finish(TErrorCode ACode);
  virtual void DoProgress(TFileAction AAction, int64_t ACount);
  // DoProgress of a job run on the owner's thread.
  void ShowHere(TFileAction AAction, int64_t ACount);

  // Closes the source and the destination's stream (its file stays).
  void ReleaseStreams();
  // Drops the destination's temporary file: DestName stays as it was.
  void DiscardDest() {
    if (Commits()) FDest.Discard();
  }
  // A failed file: streams closed, its temporary file dropped; answers Code.
  TErrorCode Abandon(TErrorCode Code) {
    ReleaseStreams();
    DiscardDest();
    return Code;
  }
  // Empties the output for a second pass (another key mode): a fresh
  // temporary file, or whatever the sink can do.
  TErrorCode RestartDest() { return FSink->Restart(); }

  TErrorCode OpenStreams(TFileTimes& Times, int& Attr);
  // Opens only the destination (a temporary file beside DestName).
  // A new file is made with the source's permission bits, when known.
  TErrorCode CreateDest() {
    if (FSourceMode >= 0) FDest.SetCreateMode(static_cast<unsigned>(FSourceMode));
    return FSink->Begin();
  }
  TStream* Dest() const { return FSink->Stream(); }
  // True when the output is the destination file, which the job commits.
  bool Commits() const { return FSink == &FCommitSink; }
  TErrorCode FinishFile(const TFileTimes& Times, int Attr);
  // Closes the source and commits the destination (TCommitDest::Commit).
  TErrorCode CommitDest(unsigned Mode, const TCommitDest::TSetTimes& SetTimes, int Attr);
  // FinishFile with a last-write time from a DOS date-time (zip members).
  // UnixMode >= 0 gives the rwx bits of the restored file.
  TErrorCode FinishFileDos(uint32_t DosTime, int Attr, int UnixMode = -1);
  // The mode of a file restored from an archive entry (UnixMode < 0: none given).
  static unsigned ArchiveFileMode(int UnixMode);
  TErrorCode PlainCopy();

  // Waits for the job to return; a descendant with members the job uses
  // calls it in its destructor, before they go.
  void JoinJob() { FJob.Join(); }
  // Blocks while paused; answers false when a stop was requested.
  bool WaitWhilePaused();
  bool UserBreak() const { return FJob.Cancelled(); }
  const std::atomic<bool>* BreakFlag() { return FJob.BreakFlag(); }
  void InstallCryptHook();

  // Who may touch what: the owner sets the settings before Start; from then
  // on the job state is the worker thread's until Done reads true, after
  // which the owner may read it (Finish publishes it with Done). Progress
  // goes through FProgress, which both may touch.

  // Settings: owner before Start, then read by the worker.
  TProgressEvent FOnProgress;
  std::string SourceName;
  std::string DestName;
  TOperation FErrFlag = opCopy;
  TEncryption* FCrypting = nullptr;

  // Job state: the worker's while it runs, the owner's after Done.
  TErrorCode FError;
  std::unique_ptr<TStream> sSource;
  TCommitDest FDest;
  TCommitSink FCommitSink{FDest};
  TDecodeSink* FSink = &FCommitSink;  // FCommitSink or FOwnSink
  std::unique_ptr<TDecodeSink> FOwnSink;
  bool FSinkEnded = false;
  // The bytes: buffer, decoders, CRC and counts (settings: owner before Start).
  TBytePipeline FPipe;
  int64_t CTotal = 0;
  int FSourceMode = -1;  // permission bits of the source, once it is open
  std::shared_ptr<TOpenedSource> FOpened;

  // The job's counts, put on the job's thread (also the decryptor's, which
  // runs there) and taken on the owner's.
  TProgressRecord FProgress;
  // The owner's: the gap and when it last showed a count.
  std::chrono::milliseconds FProgressGap{0};
  std::chrono::steady_clock::time_point FLastShown;
  bool FShownAny = false;
  // A job run here shows its counts itself: the last one it showed.
  TFileAction FHereAction = acNone;
  int64_t FHereCount = 0;
  int64_t FHereSize = -1;  // the size the last announcement gave

 private:
  void ThreadMain();

  // The thread, Pause, Stop and wakes. Last, so that it is destroyed
  // (and the job waited for) before anything the job uses.
  TJobRunner FJob;
};

}  // namespace tsr
