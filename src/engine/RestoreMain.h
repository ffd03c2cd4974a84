// The restore engine: one run of Files, Directory or Schedule mode, the job
// that restores one stored file (plain, gzip member, encrypted, zip entry),
// the overwrite decision, Pause and Stop, failure lines and the summary.
//
// The engine knows nothing of windows or terminals. Everything it needs from
// a front end goes through TRestoreHost; the choices the user made are a plain
// TRestoreOptions that the engine reads at the moment of each decision.
// All calls happen on one thread (the owner of TOwnerQueue::Main()); Pause and
// Stop are meant to be called from inside TRestoreHost::ProcessEvents, which
// the engine calls while it waits for a worker or a pause.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/RunSearch.h"
#include "util/FtGlobal.h"
#include "util/PathAt.h"

namespace tsr {

class TCopyThread;
class TEncryption;
class TZipRead;

enum class TRestoreMode { Files, Directory, Schedule };
// "Allways", "Only older", "Never"
enum class TOverwriteMode { Always, OnlyOlder, Never };

// How a backup stores one file.
enum class TStorageKind { Plain, Gzip, Encrypted, ZipEntry };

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

  TRestoreDate Date;            // Schedule mode: the chosen day
  std::string RunMask = "*.*";  // Schedule mode: run folders
  std::string DriveId;          // Schedule mode: drive folders (empty: none)

  // Lists what the run would do (PlanItem of the host) and writes nothing,
  // not even folders; asks no question and no password.
  bool DryRun = false;
  // Reads, unpacks, decrypts and checks every selected file without writing
  // a target; a bad file is a failure. Target and overwrite mode are unused.
  bool Verify = false;
};

enum class TPasswordAnswer {
  Ok,      // Password holds the text (UTF-8); may be empty
  Skip,    // leave this file alone; the next encrypted file asks again
  Cancel,  // leave this file alone and end the run after it
  Fail,    // no password can be had: the file fails with "Decryption failed"
};

struct TPasswordRequest {
  std::string Title;   // the main window's caption
  std::string Prompt;  // "To restore encrypted file: ..." or the "invalid" text, filled in
  std::string Source;  // the file or entry the password is for
  bool Retry = false;  // the password given before was wrong
  // An empty password restores the stored bytes as they are: only an ".enc"
  // file can be kept encrypted; a gzip member or a zip entry asks again.
  bool CanKeepEncrypted = false;
};

// One line of a dry run.
struct TPlanItem {
  std::string Source;  // the stored file, or archive + ":" + entry
  std::string Target;  // where it would go
  TStorageKind Kind = TStorageKind::Plain;
  bool Encrypted = false;
  bool TargetExists = false;
  bool Restore = false;    // the overwrite decision
  bool Protected = false;  // the target is write-protected and stays so: the file would fail
};

// A file that failed.
struct TFailure {
  std::string Source;
  uint32_t Code = 0;    // error code; 0 when the failure has none
  std::string Message;  // the text shown for it
  bool Counted = true;  // false: shown at once (single selection of Files mode)
};

// How a run ended.
enum class TRunEnd {
  None,         // no run yet
  Completed,    // every file handled, summary shown
  Declined,     // a question answered No (start, or "files found"): nothing done
  NothingToDo,  // "No files selected!" or "No files found!"
  Cancelled,    // Cancel at a password question, summary shown
  Stopped,      // Stop; summary shown unless it came during the search
};

// In a dry run the counts are of the decisions: Restored counts the files that
// would be restored.
struct TRunStats {
  uint32_t Restored = 0;           // in Verify mode: files checked and found good
  uint32_t Failed = 0;             // counted failures
  uint32_t LeftAlone = 0;          // not overwritten, skipped, vanished, cancelled
  int64_t TotalBytes = 0;          // Schedule mode: size of all candidates
  int64_t RestoredBytes = 0;       // bytes of the files restored (all modes)
  bool HasTotalBytes = false;      // TotalBytes is meaningful (Schedule mode)
  std::vector<TFailure> Failures;  // every failure, counted or shown at once
  TRunEnd End = TRunEnd::None;
};

// What the engine asks of a front end.
class TRestoreHost {
 public:
  virtual ~TRestoreHost() = default;

  // Yes/No question at the Start button, Yes the default. true = Yes.
  virtual bool Confirm(const std::string& Text) = 0;
  // Password question with Skip.
  virtual TPasswordAnswer AskPassword(const TPasswordRequest& Request, std::string& Password) = 0;
  // Information and error box at the Start button; error box centred.
  virtual void InfoAt(const std::string& Text) = 0;
  virtual void ErrorAt(const std::string& Text) = 0;
  virtual void ErrorBox(const std::string& Text) = 0;
  // The summary dialog with an error icon and the failure lines as details.
  virtual void ShowSummary(const std::string& Title, const std::string& Text,
                           const std::vector<std::string>& Details) = 0;
  // The file in progress (the host shortens it to its width).
  virtual void ShowFile(const std::string& Text) = 0;
  // Progress position; the host clamps into 0..100 (-1 shows as 0, 101 as full).
  virtual void SetProgress(int Position) = 0;
  // Continuous style: the total is unknown (search of Schedule mode).
  virtual void SetMarquee(bool On) = 0;
  virtual void ShowStatus(bool Visible) = 0;
  // Run controls: Pause enabled exactly when Active, Pause shows "Pause".
  virtual void SetRestoring(bool Active) = 0;
  // Pause button: glyph and hint "Continue" (true) or "Pause" (false).
  virtual void PauseChanged(bool Paused) {}
  // Handle pending events; Pause and Stop of the engine may be called here.
  virtual void ProcessEvents() = 0;
  // Title of the summary and the password question.
  virtual std::string Caption();

  // Dry run: one line per file the mode would handle.
  virtual void PlanItem(const TPlanItem& Item) {}
  // After each file that was restored (or verified) or failed; not in a dry run.
  virtual void FileDone(const std::string& Source, const std::string& Target, uint32_t Code) {}
  // Bytes of the file in progress: Done of Total, at its start (Done 0) and as
  // its worker reports them. Zip entries and Schedule mode report the start only.
  virtual void FileBytes(int64_t Done, int64_t Total) {}
  // True when the host shows run totals: the engine then sizes the files of
  // Files and Schedule modes before it starts them (one more header read each).
  virtual bool WantsRunSize() const { return false; }
  // The files and bytes a run will handle, once known; Bytes < 0: unknown.
  virtual void RunSize(uint64_t Files, int64_t Bytes) {}
};

// Finds a zip archive inside a path: "b/data.zip/docs/a.txt" gives Path
// "b/data.zip" and Inner "docs/a.txt". False leaves Path as it was.
bool SplitZipPath(std::string& Path, std::string& Inner);

// Unix seconds of 00:00 UTC of the day after Date.
uint32_t CutOffTime(const TRestoreDate& Date);

// The key under which Schedule mode compares file paths (letter case folded).
std::string FoldCase(const std::string& Text);

class TRestoreEngine {
 public:
  explicit TRestoreEngine(TRestoreHost& Host);
  ~TRestoreEngine();
  TRestoreEngine(const TRestoreEngine&) = delete;
  TRestoreEngine& operator=(const TRestoreEngine&) = delete;

  // The choices of the user; read at the moment of each decision.
  TRestoreOptions Options;

  // Start button while idle: runs the mode of Options.Mode, then resets the
  // run controls. Answers the outcome (also in Stats()).
  TRunEnd Run();
  void RestoreFiles();
  void RestoreDirectory();
  void RestoreFromSchedule();

  // Pause button: toggles Pause.
  void TogglePause();
  // Start button while a run is in progress.
  void Stop();

  bool Paused() const { return FPaused; }
  bool Restoring() const { return FRestoring; }
  const std::string& Target() const { return FTarget; }
  const std::vector<std::string>& ErrorList() const { return FErrorList; }
  const TRunStats& Stats() const { return FStats; }

  // The overwrite decision; may clear the read-only bit of the target. A
  // target below a link is never decided for (false).
  bool CheckOverwrite(const std::string& TargetPath, uint32_t SourceTime);
  // The progress handler given to workers.
  void ShowProgress(TFileAction AAction, int64_t ACount, bool ASpeedLimit);

  // Parts of the modes, public for the front ends' tests and benchmarks.
  void RestoreTree(const std::string& SourceRoot, const std::string& TargetRoot, const std::string& Rel);
  void RestoreZipTree(const std::string& Archive, const std::string& Prefix, const std::string& TargetRoot);
  void CollectRunFiles(const std::string& Base, const std::string& Rel);
  void ScanDriveDirs(const std::string& RunDir, const std::string& DriveMask);

  // Schedule mode's candidates, in order of first finding.
  using TFileInfo = TRunCandidate;
  const std::vector<TFileInfo>& Candidates() const { return FSearch.Candidates(); }
  void ClearCandidates();
  void SetCutOff(uint32_t CutOff) { FCutOff = CutOff; }

 private:
  struct TFileJob;

  // Hooks the search to Pause, Stop, the target folder and the failure list.
  void PrepareSearch();

  bool StartRun(bool AskNotEmpty);
  void EndRun(const std::string& Summary);
  void FinishRun(const std::string& Summary);
  void CleanUp();
  void SetRestoringState(bool Active);
  uint32_t RunWorker(bool WithProgress);
  void WaitWhilePaused();
  void ProcessEvents();
  std::string FilesSummary() const;
  // " - N errors" when there were failures, else empty.
  std::string ErrorsSuffix() const;

  // Place is invalid when the target's folder does not exist yet.
  bool DecideOverwrite(const TDestPlace& Place, uint32_t SourceTime, bool Release);
  // The folder and name of a target below the target folder, reached without
  // following links. Create makes missing folders. False with Message when a
  // link, a file or an error stands in the way; a folder that is merely
  // missing (and not to be made) answers true with an invalid Place.
  bool TargetPlace(const std::string& TargetPath, bool Create, TDestPlace& Place, std::string& Message);
  // Makes a folder below the target (no link followed); false with Message.
  bool MakeTargetFolder(const std::string& Folder, std::string& Message);
  // Dir is the target folder itself (a target inside the source).
  bool IsTargetFolder(const std::string& Dir) const;
  // A source folder that could not be listed: a failure line.
  void FolderFailed(const std::string& Dir, int Errno);
  // A target this run already wrote (or would write) gives a failure message.
  bool TargetTaken(const std::string& TargetPath, const std::string& Source, std::string& Message) const;
  void NoteTarget(const std::string& TargetPath, const std::string& Source);
  // Restores one plain, gzip or encrypted file; answers the result code and,
  // where the code alone does not say it, a message.
  uint32_t RestoreFile(TFileJob& Job, std::string& Message);
  TPasswordAnswer AskForPassword(const std::string& Source, bool Retry, bool CanKeep, bool& Empty);
  void MakeDecryption();
  // Zip archives.
  bool OpenZip(const std::string& Archive, uint32_t& Code, std::string& Message);
  void CloseZip();
  // Message gets the finished text of a failure when the archive gave one.
  uint32_t RestoreZipEntry(size_t Index, const std::string& TargetRoot, const std::string& EntryPath,
                           const std::string& Source, std::string& Message);
  uint32_t ExtractEntry(size_t Index, const std::string& TargetPath, std::string& Message, TDestPlace Place = {});
  uint32_t VerifyEntry(size_t Index, std::string& Message);
  void AddFailure(const std::string& Source, uint32_t Code, const std::string& Message = {});
  void FileDone(const std::string& Source, const std::string& Target, uint32_t Code, int64_t Bytes);

  TRestoreHost& FHost;
  std::string FTarget;
  std::unique_ptr<TCopyThread> CopyThread;
  int64_t FSize = 0;
  std::vector<std::string> FErrorList;
  bool FPaused = false;
  bool FRestoring = false;
  bool FAbort = false;
  bool FStopped = false;
  std::string CryptPwd;  // Windows-1252 bytes; empty: none known
  std::unique_ptr<TEncryption> Decryption;
  std::unique_ptr<TZipRead> RZip;
  bool FExtracting = false;
  TRunStats FStats;
  uint32_t FCutOff = 0;
  TRunSearch FSearch;  // Schedule mode's search and its candidates
  TTargetTree FTree;   // the target folder, open while a run writes
  // Targets written this run (path -> source): a second source whose target
  // comes out the same must not replace the first in silence.
  std::unordered_map<std::string, std::string> FWritten;
};

}  // namespace tsr
