// What the restore engine tells a front end and asks of it, as events and
// query objects. The engine makes no text for a window or a terminal here
// beyond what a question shows; the texts of failures and summaries come from
// RunText.h, which both front ends use.
//
//   engine                             host
//   SetRestoring / ShowStatus ───────► run controls and status area
//   FileStarted, ProgressChanged ────► the file in progress, its bar, its bytes
//   FileDone, Failed ────────────────► each file's code; each failure, structured
//   Ask(TStartQuery&) ───────────────► Yes/No, the engine waits for the answer
//   Ask(TPasswordQuery&) ────────────► a password, Skip, Cancel or Fail
//   RunDone(report) ─────────────────► summary or notice; the engine waits
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/StoredFile.h"
#include "util/ErrorCodes.h"

namespace tsr {

enum class TRestoreMode { Files, Directory, Schedule };

// The Yes/No questions before anything is restored; Yes is the default.
struct TStartQuery {
  enum class TKind {
    CreateTarget,    // the target folder does not exist
    TargetNotEmpty,  // Directory and Schedule modes
    FilesFound,      // Schedule mode, after the search
  };
  TKind Kind = TKind::CreateTarget;
  uint64_t Files = 0;  // FilesFound: the number of candidates
  std::string Text;    // the question as shown (StartQuestionText)
  bool Yes = false;    // the answer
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

struct TPasswordQuery {
  TPasswordRequest Request;
  TPasswordAnswer Answer = TPasswordAnswer::Cancel;
  std::string Password;  // with Ok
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

// What became of a file whose result is recorded without a failure.
enum class TFileOutcome {
  Created,      // restored under a name that was free
  Overwritten,  // restored over a file that was there
  Checked,      // Verify: read and found good
  Kept,         // the overwrite decision kept the target as it was
  Skipped,      // left at a password question
  TooShallow,   // its restored path has no more names than the run leaves out
};

struct TFileRecord {
  std::string Source;
  std::string Target;  // empty in Verify mode and for a file too shallow
  TFileOutcome Action = TFileOutcome::Created;
};

// A file that failed.
struct TFailure {
  std::string Source;
  TErrorCode Code;      // error code; 0 when the failure has none
  std::string Message;  // the text shown for it
  bool Counted = true;  // false: shown at once (single selection of Files mode)
  // The message is the whole failure line, without "Error restoring file: "
  // before it (a gzip header that Directory mode cannot read).
  bool OneLine = false;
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
  uint32_t Restored = 0;   // in Verify mode: files checked and found good
  uint32_t Failed = 0;     // counted failures
  uint32_t LeftAlone = 0;  // not overwritten, skipped, vanished, cancelled
  // Of LeftAlone: kept by the overwrite decision; left at a password
  // question (Skip, or Cancel for the file it was asked for).
  uint32_t Kept = 0;
  uint32_t Skipped = 0;
  // Of Restored: ".enc" files given an empty password, restored as stored.
  uint32_t StillEncrypted = 0;
  // Files a Stop or Cancel left before they started; -1: some, of a number
  // not known (the folders of Directory mode not yet listed).
  int64_t NotStarted = 0;
  int64_t TotalBytes = 0;          // Schedule mode: size of all candidates
  int64_t RestoredBytes = 0;       // bytes of the files restored (all modes)
  bool HasTotalBytes = false;      // TotalBytes is meaningful (Schedule mode)
  uint64_t Found = 0;              // Schedule mode: the candidates the search found
  std::vector<TFailure> Failures;  // every failure, counted or shown at once
  TRunEnd End = TRunEnd::None;
};

// What a front end shows at the end of a run.
enum class TRunNote {
  None,             // nothing (a question answered No, Stop during the search)
  Summary,          // the summary: with counted failures their lines beside it
  NoFilesSelected,  // an error box centred on the screen
  NoFilesFound,     // an error box at the Start button
};

struct TRunReport {
  TRunNote Note = TRunNote::None;
  TRestoreMode Mode = TRestoreMode::Files;
  bool DryRun = false;
  bool Verify = false;
  std::string Title;  // the caption the summary is shown under
  TRunStats Stats;
};

// The engine's front end. Every call comes from the engine's thread.
class TRestoreHost {
 public:
  virtual ~TRestoreHost() = default;

  // Questions: the host fills in the answer before it returns.
  virtual void Ask(TStartQuery& Query) = 0;
  virtual void Ask(TPasswordQuery& Query) = 0;
  // The end of a run, with its counts and failures; the host returns once the
  // user has seen it. Comes once per run that showed its status area, before
  // the status area is hidden again.
  virtual void RunDone(const TRunReport& Report) = 0;
  // A failure as it is recorded; one that is not Counted is shown at once and
  // the host returns once the user has seen it.
  virtual void Failed([[maybe_unused]] const TFailure& Failure) {}
  // Something done otherwise than the source says, which is no failure (an
  // absolute entry name restored below the target): one line, finished text.
  virtual void Warning([[maybe_unused]] const std::string& Text) {}

  // The file in progress (the host shortens it to its width).
  virtual void FileStarted(const std::string& Shown) = 0;
  // Progress position; the host clamps into 0..100 (-1 shows as 0, 101 as full).
  virtual void ProgressChanged(int Position) = 0;
  // Schedule mode's search: the total is unknown while it runs.
  virtual void Searching(bool On) = 0;
  virtual void ShowStatus(bool Visible) = 0;
  // Run controls: Pause enabled exactly when Active, Pause shows "Pause".
  virtual void SetRestoring(bool Active) = 0;
  // Pause button: glyph and hint "Continue" (true) or "Pause" (false).
  virtual void PauseChanged([[maybe_unused]] bool Paused) {}
  // Title of the summary and the password question.
  virtual std::string Caption();

  // Dry run: one line per file the mode would handle.
  virtual void PlanItem([[maybe_unused]] const TPlanItem& Item) {}
  // After each file that was restored (or verified) or failed; not in a dry run.
  virtual void FileDone([[maybe_unused]] const std::string& Source, [[maybe_unused]] const std::string& Target,
                        [[maybe_unused]] TErrorCode Code) {}
  // Each file's result as it is recorded, failures aside (Failed); not in a
  // dry run, whose files come as PlanItem.
  virtual void FileRecorded([[maybe_unused]] const TFileRecord& Record) {}
  // Bytes of the file in progress: Done of Total, at its start (Done 0) and as
  // its worker reports them; a zip entry's count as the bytes it unpacks to.
  // Schedule mode reports the start only unless the host wants run sizes.
  virtual void FileBytes([[maybe_unused]] int64_t Done, [[maybe_unused]] int64_t Total) {}
  // Files running at once (Jobs above 1): the bytes of the one on Slot (0, 1,
  // ...; a slot is reused once free). Done 0 on a free slot: the file that
  // FileStarted named last now runs there, and its bytes come only here (its
  // ProgressChanged too, until the next file is named); Done < 0: it has
  // ended, and the slot is free.
  virtual void SlotBytes([[maybe_unused]] int Slot, [[maybe_unused]] int64_t Done, [[maybe_unused]] int64_t Total) {}
  // True when the host shows run totals: the engine then sizes the files of
  // Files and Schedule modes before it starts them (one more header read each).
  virtual bool WantsRunSize() const { return false; }
  // The files and bytes a run will handle, once known; Bytes < 0: unknown.
  virtual void RunSize([[maybe_unused]] uint64_t Files, [[maybe_unused]] int64_t Bytes) {}
};

}  // namespace tsr
