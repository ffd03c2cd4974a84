// The restore engine: one run of Files, Directory or Schedule mode, the job
// that restores one stored file (plain, gzip member, encrypted, zip entry),
// Pause and Stop, and the end of a run. It composes the parts that do one
// job each: the modes' sources (FilesSource.h, DirectorySource.h,
// ScheduleSource.h) feed its one executor (ParallelJobs.cpp) through the
// run they see (TModeRun, ModeSource.h); the target decision
// (TargetDecision.h: the target folder, overwrite, targets taken) and the
// password loop (PasswordLoop.h, which keeps the run's password) decide for
// each file; the run's record (RunRecord.h) keeps the counts and failures,
// whose texts come from RunText.h. The parts reach the run only through
// TRunFlow (RunFlow.h).
//
// The engine knows nothing of windows or terminals. Everything it needs from
// a front end goes through TRestoreHost (RestoreHost.h); the choices the user
// made are a plain TRestoreOptions that the engine reads at the moment of each
// decision.
// All calls happen on one thread, the one that runs the restore and owns the
// engine's queue (OwnerQueue), except RequestStop, RequestPause and
// RequestChange: any thread may leave the run those, and the run takes them
// in every wait and between two files. No front end is polled.
#pragma once
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/ModeSource.h"
#include "engine/PasswordLoop.h"
#include "engine/RestoreHost.h"
#include "engine/RunRecord.h"
#include "engine/RunSearch.h"
#include "engine/TargetDecision.h"
#include "util/FtGlobal.h"
#include "util/PathPattern.h"
#include "concurrency/OwnerQueue.h"
#include "platform/PathAt.h"

namespace tsr {

class TCopyThread;
class TEncryption;
class TZipRead;
struct TFileJob;
struct TOpenedSource;

// "Allways", "Only older", "Never"
enum class TOverwriteMode { Always, OnlyOlder, Never };

// One item of the file list of Files mode.
struct TFileItem {
  std::string Path;  // may run through a zip archive: backup/data.zip/docs/a.txt
  bool Selected = true;
};

// A calendar date, taken as a UTC date.
struct TRestoreDate {
  int Year = 1970;
  unsigned Month = 1;  // 1..12
  unsigned Day = 1;    // 1..31
};

struct TRestoreOptions {
  TRestoreMode Mode = TRestoreMode::Files;
  std::string Target;  // folder to restore into
  TOverwriteMode Overwrite = TOverwriteMode::Never;
  bool ReleaseProtected = true;  // clear read-only before overwriting
  bool Unpack = true;            // unpack ".gz" and ".gze"
  int32_t DeltaTime = 2;         // tolerance of "Only older", seconds
  bool DstIgnore = false;        // ignore a difference of one hour

  std::string SelectedFolder;    // Directory and Schedule modes
  std::vector<TFileItem> Items;  // Files mode, in list order

  // The restored paths a run takes (matched below the target, before any
  // names are left out), and how many leading names of each it leaves out;
  // a file with no more names than that is left alone.
  TPathFilter Filter;
  int StripComponents = 0;

  TRestoreDate Date;            // Schedule mode: the chosen day
  std::string RunMask = "*.*";  // Schedule mode: run folders
  std::string DriveId;          // Schedule mode: drive folders (empty: none)

  // Lists what the run would do (PlanItem of the host) and writes nothing,
  // not even folders; asks no question and no password.
  bool DryRun = false;
  // Reads, unpacks, decrypts and checks every selected file without writing
  // a target; a bad file is a failure. Target and overwrite mode are unused.
  bool Verify = false;
  // Files restored at once. 1 restores them one after the other (a window
  // of one in the same executor); with more, questions, overwrite decisions
  // and failure lines still come in the order of the sources.
  int Jobs = 1;
  // The least time between two progress calls of one worker within a step
  // (its size, first bytes and end always come): how often the engine's
  // waits take the workers' counts. Zero: in every round of a wait.
  std::chrono::milliseconds ProgressGap{30};
};

// Finds a zip archive inside a path: "b/data.zip/docs/a.txt" gives Path
// "b/data.zip" and Inner "docs/a.txt"; on Windows "b\data.zip\docs\a.txt"
// gives "b\data.zip" and, in the archive's form, "docs/a.txt". False leaves
// Path as it was.
bool SplitZipPath(std::string& Path, std::string& Inner);

// How a run takes a file whose restored path below the target is Rel.
enum class TPathTake { Take, Filtered, TooShallow };
// Take leaves in Rel the path as written (its first names left out).
TPathTake TakePath(const TRestoreOptions& Options, std::string& Rel);

// Unix seconds of 00:00 UTC of the day after Date, 0 before 1970; beyond 32
// bits from 2106-02-07 on, so every 32-bit file time is before it.
uint64_t CutOffTime(const TRestoreDate& Date);

// Files restored at once unless the user says otherwise: one per core the
// process may use (its affinity mask and cgroup CPU limit).
int DefaultJobs();
// The most files at once a user may ask for.
inline constexpr int kMaxJobs = 256;

// The key under which Schedule mode compares file paths (letter case folded).
std::string FoldCase(const std::string& Text);

class TRestoreEngine : private TModeRun {
 public:
  explicit TRestoreEngine(TRestoreHost& Host);
  ~TRestoreEngine();
  TRestoreEngine(const TRestoreEngine&) = delete;
  TRestoreEngine& operator=(const TRestoreEngine&) = delete;

  // The choices of the user; read at the moment of each decision.
  TRestoreOptions Options;

  // Start button while idle: runs the mode of Options.Mode (its source,
  // FilesSource.h, DirectorySource.h or ScheduleSource.h), then resets the
  // run controls. Answers the outcome (also in Stats()).
  TRunEnd Run();

  // Pause button: toggles Pause.
  void TogglePause();
  // Start button while a run is in progress.
  void Stop();

  // Any thread: asks the run to stop, or to pause and go on. A request made
  // while no run can take it yet (its start questions) waits for it.
  void RequestStop();
  void RequestPause(bool Pause);
  // Any thread: a change to the options, applied on the run's thread at its
  // next wait or file (at once when no run goes; the caller knows).
  void RequestChange(std::function<void(TRestoreOptions&)> Change);
  // Any thread, while no run goes: forgets requests a run never took.
  void ClearRequests();

  bool Paused() const { return FPaused; }
  // The queue the workers wake; the run's thread owns it, and a front
  // end's other threads wake it when they leave the engine a request.
  TOwnerQueue& OwnerQueue() { return FQueue; }
  bool Restoring() const override { return FRestoring; }
  const std::string& Target() const { return FTargets.Root(); }
  // The failure lines of the run so far (FailureLines of RunText.h).
  std::vector<std::string> ErrorList() const { return FRecord.Lines(); }
  const TRunStats& Stats() const { return FRecord.Stats(); }

  // The overwrite decision (TTargetDecision::Check); may clear the read-only
  // bit of the target. A target below a link is never decided for (false).
  bool CheckOverwrite(const std::string& TargetPath, uint32_t SourceTime) {
    return FTargets.Check(TargetPath, SourceTime);
  }
  // The progress handler given to workers.
  void ShowProgress(int64_t ACount);

  // Schedule mode's candidates are TRunSearch's (RunSearch.h).
  using TFileInfo = TRunCandidate;

 private:
  struct TPending;

  // The frame of a run (TModeRun).
  bool StartRun(bool AskNotEmpty) override;
  bool Confirm(TStartQuery::TKind Kind, uint64_t Files) override;
  void EndRun(TRunNote Note) override;
  void FinishRun() override;
  void SetRestoringState(bool Active);
  // The flow of a run (TRunFlow).
  void TakeRequests() override;
  void WaitWhilePaused() override;
  // A round of the engine's waits: the requests, then the running workers' progress.
  void TakeRound();
  bool BetweenFiles() override;
  bool Stopped() const override { return FStopped; }
  bool Cancelled() const override { return FAbort; }
  void Cancel() override { FAbort = true; }

  // One stored file (FileJob.cpp).
  std::unique_ptr<TCopyThread> MakeWorker(const TFileJob& Job, const TDestPlace& Place, TEncryption* Crypt);
  // Where a job keeps its source opened at its first look: only when the
  // file will most likely be written, its target's folder new or every
  // file overwritten (a file that is kept would pay an open for nothing),
  // and never in a dry run, which reads nothing.
  std::shared_ptr<TOpenedSource>* SourceToOpen(TFileJob& Job, const std::string& TargetFolder) override;
  // Dry run: the line of one file and its count.
  void PlanFile(const TPlanItem& Item, const TDestPlace& Place, int64_t Bytes);
  void RestoreFile(TFileJob& Job, const TFileDoneFn& Done) override;
  // The password loop and the worker of one file, on this thread.
  TErrorCode RunFileNow(TFileJob& Job, TDestPlace& Place, std::string& Message, bool Retry, bool& LeftAlone);
  // The file's result: its target noted, its end recorded, then Done.
  void EndFile(const TFileJob& Job, TErrorCode Code, const std::string& Message, const TFileDoneFn& Done);

  // The executor (ParallelJobs.cpp): every worker of a run goes through it,
  // Options.Jobs at once; one is a window of one.
  bool CanRunAlongside(const TFileJob& Job) const;
  void StartAlongside(const TFileJob& Job, const TDestPlace& Place, const TFileDoneFn& Done);
  std::unique_ptr<TPending> NewPending(const TFileJob& Job, const TDestPlace& Place, const TFileDoneFn& Done);
  // Starts its worker, or runs a small one here while every worker is busy.
  // Solo: the one file of the moment, its bytes shown as FileBytes.
  void LaunchPending(std::unique_ptr<TPending> P, bool Solo = false);
  // After a launch: with a window of one, the file ends before the next.
  void AfterLaunch();
  // Runs P's worker with nothing before it waiting, and answers its result
  // (the password loop's attempts); its result is not recorded.
  TErrorCode RunAlone(std::unique_ptr<TPending> P, std::string& Message);
  // Takes the result of every ended worker and frees its slot.
  void CollectEnded();
  // Waits until a worker is free (Small: until the list has room); finishes
  // the files that are done meanwhile. Returns at once on Stop or Cancel.
  void WaitForSlot(bool Small);
  size_t RunningWorkers() const;
  // A worker has ended that ReapPending has not collected yet.
  bool WorkerEnded() const;
  // The lowest slot free for the host's SlotBytes.
  int TakeSlot();
  // Collects finished workers and ends their files, oldest first, up to the
  // first one still running.
  void ReapPending();
  // Waits for every running file and ends it. Called before anything is
  // recorded or asked, so that results keep the order of the sources.
  void DrainPending() override;
  void FinishPending(TPending& P);
  // A file of this target, or of a name on its way to it ("a" for "a/b"),
  // is still running or waits for its result: one by one it would have been
  // written first, so the caller waits for it.
  bool TargetRunning(const std::string& TargetPath) const;
  void SettleTarget(const std::string& TargetPath) override;
  // Pause, Continue and Stop for every running worker of the run.
  void ForEachWorker(const std::function<void(TCopyThread&)>& Fn);

  // Zip archives (RestoreZip.cpp).
  bool OpenZip(const std::string& Archive, TErrorCode& Code, std::string& Message) override;
  void CloseZip() override;
  std::unique_ptr<TZipRead>& Zip() override { return RZip; }
  TErrorCode RestoreZipEntry(size_t Index, const std::string& TargetRoot, const std::string& EntryPath,
                             const std::string& Source, std::string& Message, const TFileDoneFn& Done) override;
  // An entry's job with its worker; null with Code and Message when the
  // archive refuses it at once.
  std::unique_ptr<TPending> EntryPending(size_t Index, const TFileJob& Job, const TDestPlace& Place,
                                         const TFileDoneFn& Done, TErrorCode& Code, std::string& Message);
  // The result of an entry's finished worker, as the archive words it.
  void EntryOutcome(TPending& P);
  // The password loop and the extraction of a refused entry, on this thread.
  TErrorCode RunEntryNow(TPending& P, std::string& Message, bool Retry, bool& LeftAlone);
  TErrorCode EntryAttempt(size_t Index, const TFileJob& Job, const TDestPlace& Place, std::string& Message);

  TRestoreHost& FHost;
  TOwnerQueue FQueue;
  std::deque<std::unique_ptr<TPending>> FPending;  // files started and not yet recorded, in source order
  std::vector<TCopyThread*> FRunning;              // every worker started and not yet collected
  std::vector<bool> FSlots;                        // the host's slots in use by files of FPending
  uint64_t FLaunched = 0;                          // files started alongside so far
  uint64_t FShownSeq = 0;                          // the one the host names, whose bar is shown; 0: none
  bool FBreakRecorded = false;                     // a file stopped by Stop has been recorded
  int64_t FSize = 0;
  int64_t FUnpackedSize = -1;  // a zip member being extracted: its size, which its bytes are shown as
  bool FPaused = false;
  std::atomic<bool> FStopRequest{false};
  std::atomic<int> FPauseRequest{-1};       // -1: none; else the state asked for
  std::atomic<bool> FChangeRequest{false};  // FChanges holds one
  std::mutex FChangeLock;
  std::vector<std::function<void(TRestoreOptions&)>> FChanges;  // under FChangeLock
  bool FRestoring = false;
  bool FAbort = false;
  bool FStopped = false;
  std::unique_ptr<TZipRead> RZip;
  // The parts that decide and record (TargetDecision.h, PasswordLoop.h, RunRecord.h).
  TRunRecord FRecord;
  TTargetDecision FTargets;
  TPasswordLoop FPasswords;
};

}  // namespace tsr
