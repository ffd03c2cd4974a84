// The record of a run: its counts and failures (TRunStats is the state),
// how it ended and the report a front end gets at its end. The texts made
// from them are RunText.h's.
#pragma once
#include <cstdint>
#include <string>

#include "engine/RestoreHost.h"
#include "util/ErrorCodes.h"

namespace tsr {

struct TRestoreOptions;

// A failure; a Counted one goes to the list shown at the end, the others
// are shown at once. An empty Message takes the code's text.
const TFailure& RecordFailure(TRunStats& Stats, const std::string& Source, TErrorCode Code, const std::string& Message,
                              bool Counted, bool OneLine);
// A file's end: a good one counts with its bytes.
void RecordFileDone(TRunStats& Stats, TErrorCode Code, int64_t Bytes);
// Files a Stop or Cancel leaves unstarted; Count < 0: some, how many unknown.
void RecordNotStarted(TRunStats& Stats, int64_t Count);
// How a run that went to its end ended: cancelled at a question, stopped, or complete.
TRunEnd RunEndOf(bool Cancelled, bool Stopped);
// What the front end gets at the end.
TRunReport MakeRunReport(TRunNote Note, const TRestoreOptions& Options, const std::string& Title,
                         const TRunStats& Stats);

}  // namespace tsr
