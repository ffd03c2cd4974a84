// What a restoring command says while it runs: the itemized lines of
// --verbose, as rsync -i gives them, and the objects of --json-lines, one
// per event. Each is made here as text; the terminal host prints it.
#pragma once
#include <cstdint>
#include <string>

#include "cli/CliArgs.h"
#include "engine/RestoreHost.h"

namespace tsr::cli {

// The shape of the JSON objects (docs/json.md); a change to the shape raises it.
inline constexpr int kJsonVersion = 2;

// The mark of a file's line: "+" created, "~" overwritten, "=" left as it
// is, "." checked (--verify), "!" failed, "?" would be restored (dry run).
char OutcomeMark(TFileOutcome Outcome);
char PlanMark(const TPlanItem& Item);
// Why, in a few words, for -vv.
std::string OutcomeReason(TFileOutcome Outcome, const TCliArgs& Args);
std::string PlanReason(const TPlanItem& Item, const TCliArgs& Args);
// "created", "overwritten", "checked", "kept", "skipped", "too-shallow".
const char* OutcomeWord(TFileOutcome Outcome);

// Path below the target folder when it lies there, else Path itself.
std::string BelowTarget(const std::string& Path, const std::string& Target);
// "+ docs/a.txt", with -vv "+ docs/a.txt (new)"; the name shown escaped.
std::string ItemLine(char Mark, const std::string& Path, const std::string& Reason);

// The objects of --json-lines, without their line end.
std::string FileEvent(const TFileRecord& Record, const std::string& Path);
std::string PlanEvent(const TPlanItem& Item, const std::string& Path);
std::string FailureEvent(const TFailure& Failure);
// Kind: "create-target", "target-not-empty", "files-found", "password".
std::string QuestionEvent(const char* Kind, const std::string& Text, const char* Answer);

struct TRunStatus {
  uint64_t FilesDone = 0;  // recorded so far: restored, failed or left alone
  uint64_t FilesTotal = 0;
  int64_t BytesDone = 0;  // of the files restored so far
  int64_t BytesTotal = -1;
  bool HasTotals = false;  // the run's size is known
  std::string Current;     // the file in progress
};
std::string StatusEvent(const TRunStatus& Status);

}  // namespace tsr::cli
