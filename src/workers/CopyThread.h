// The copy worker: moves the bytes of one file on a thread of its own and
// is the base of the unpack, decrypt and zip workers.
//
// Every job writes into a temporary file beside the destination and renames
// it over the destination only when the data is complete, so a failed or
// stopped job never damages a file that stood there before.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "util/ErrorCodes.h"
#include "util/FileLayer.h"
#include "util/FtGlobal.h"
#include "util/PathAt.h"
#include "util/Stream.h"
#include "util/WorkerThreads.h"

namespace tsr {

class TEncryption;

// The transfer buffer: allocated once, never zero-filled (every byte is
// written before it is read).
class TTransferBuffer {
 public:
  explicit TTransferBuffer(size_t n) : FData(std::make_unique_for_overwrite<uint8_t[]>(n)), FSize(n) {}
  uint8_t* data() { return FData.get(); }
  const uint8_t* data() const { return FData.get(); }
  size_t size() const { return FSize; }

 private:
  std::unique_ptr<uint8_t[]> FData;
  size_t FSize;
};

enum class TThreadPriority { Idle, Lowest, Lower, Normal, Higher, Highest };

class TCopyThread {
 public:
  TCopyThread(const std::string& ASourceName, const std::string& ADestName, bool ASuspend,
              int ABufSize = kTransferBufSize, TThreadPriority APriority = TThreadPriority::Normal);
  virtual ~TCopyThread();
  TCopyThread(const TCopyThread&) = delete;
  TCopyThread& operator=(const TCopyThread&) = delete;

  TErrorCode ErrorCode() const { return FError; }
  TOperation ErrorType() const { return FErrFlag; }
  bool Done() const { return FDone.load(std::memory_order_acquire); }

  bool CheckTime() const { return FCheckTime; }
  void SetCheckTime(bool v) { FCheckTime = v; }
  bool CopyCreationTime() const { return FCopyCrTm; }
  void SetCopyCreationTime(bool v) { FCopyCrTm = v; }
  const TProgressEvent& OnProgress() const { return FOnProgress; }
  void SetOnProgress(TProgressEvent Handler);

  // Starts a held worker, or lets a paused one go on.
  void Resume();
  // Pause: the worker stops at the next chunk boundary until Resume.
  void Suspend();
  bool Suspended() const;
  // Stop request; any thread, any time.
  virtual void CancelThread();
  // The owner's wait: hand-offs and events are handled until Done.
  void WaitFor();

  // The folder (already open) and name the file goes to. Without one the
  // folder of DestName is opened by its path when the job starts.
  void SetDestPlace(TDestPlace Place) { FPlace = std::move(Place); }

  // Test seam: how the destination's temporary file is created. A factory
  // answers the stream and the name of a temporary file beside DestName, or
  // an empty name when the data goes into the stream alone.
  using TDestFactory = std::function<std::unique_ptr<TStream>(const std::string& DestName, std::string& TempName)>;
  void SetDestFactory(TDestFactory F) { FDestFactory = std::move(F); }
  // Test seam for fault injection: the factory of every worker that has none
  // of its own (also the workers an archive makes). Set it only while no
  // worker runs; an empty one gives the plain temporary file again.
  static void SetDefaultDestFactory(TDestFactory F);

 protected:
  // Descendants start held and call Resume themselves when asked to run at once.
  struct HeldTag {};
  TCopyThread(HeldTag, const std::string& ASourceName, const std::string& ADestName, int ABufSize,
              TThreadPriority APriority);

  virtual void Execute();
  virtual void Finish(TErrorCode ACode);
  virtual void DoProgress(TFileAction AAction, bool ASpeedLimit, int64_t ACount);

  void ReleaseStreams();
  // Ends the destination: on success the temporary file replaces DestName,
  // otherwise it is removed and DestName stays as it was.
  void DiscardDest();

  TErrorCode OpenStreams(TFileTimes& Times, int& Attr);
  // Opens the folder of DestName unless a place was given.
  bool ResolvePlace();
  // Opens only the destination (a temporary file beside DestName).
  TErrorCode CreateDest();
  TErrorCode CopyData(TStream* Source, TStream* Dest, bool ASpeedLimit, int64_t ALength);
  TErrorCode InflateData(TStream* Source, TStream* Dest, bool ASpeedLimit, int64_t ALength);
  // Hands on Count unpacked bytes of the buffer: CRC, the output limit,
  // progress, the write, then Pause and Stop. Count adds to Total; answers 0
  // or the code that ends the job.
  TErrorCode EmitUnpacked(TStream* Dest, uint32_t Count, int64_t& Total, bool ASpeedLimit);
  TErrorCode InflateBody(TStream* Source, TStream* Dest, bool ASpeedLimit);
  TErrorCode FinishFile(const TFileTimes& Times, int Attr);
  // Closes the destination, sets mode, owner, times and attributes on the
  // temporary file and renames it over DestName. SetTimes gets the folder
  // descriptor and the temporary file's name in it.
  TErrorCode CommitDest(unsigned Mode, const std::function<int(const TDirHandle&, const std::string&)>& SetTimes,
                        int Attr);
  // FinishFile with a last-write time from a DOS date-time (zip members).
  // UnixMode >= 0 gives the rwx bits of the restored file.
  TErrorCode FinishFileDos(uint32_t DosTime, int Attr, int UnixMode = -1);
  TErrorCode PlainCopy();
  TErrorCode DecryptCopy();

  // Blocks while paused; answers false when a stop was requested.
  bool WaitWhilePaused();
  bool UserBreak() const { return FUserBreak.load(std::memory_order_relaxed); }
  void InstallCryptHook();

  TErrorCode FError;
  TProgressEvent FOnProgress;
  bool FCheckTime = true;
  TTransferBuffer FBuffer;
  std::string SourceName;
  std::string DestName;
  std::unique_ptr<TStream> sSource;
  std::unique_ptr<TStream> sDest;
  uint32_t FBufSize;
  std::atomic<bool> FUserBreak{false};
  bool FCopyCrTm = false;
  TOperation FErrFlag = opCopy;
  uint32_t FCrc = 0;
  int64_t UTotal = 0;
  int64_t CTotal = 0;
  TEncryption* FCrypting = nullptr;
  TFileAction FAction = acNone;
  int64_t FCount = 0;
  bool FSpeedLimit = false;

  bool FCrcWanted = true;  // false lets a plain copy move its bytes inside the kernel
  std::string FTempName;   // named temporary file of the destination (full path), while one exists
  std::string FTempLeaf;   // its name in FPlace.Dir
  bool FUnnamed = false;   // the temporary file has no name yet (O_TMPFILE)
  int FSourceMode = -1;    // permission bits of the source, once it is open
  TDestPlace FPlace;
  int64_t FMaxOutput = -1;  // inflated bytes allowed (a lying size must not fill the disk)

 private:
  void ThreadMain();
  void Start();

  std::shared_ptr<TJobCompletion> FRunning;  // set while the job is on a thread
  TThreadPriority FPriority;
  std::atomic<bool> FDone{false};
  bool FStarted = false;
  mutable std::mutex FGateLock;
  std::condition_variable FGateCv;
  bool FPaused = false;
  TDestFactory FDestFactory;
};

}  // namespace tsr
