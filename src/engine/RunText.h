// The texts of a run, made in one place for every front end: failure lines,
// summaries, the start questions, the password prompt and the messages of
// failures the engine composes. Translated as they are made.
//
//   for (const std::string& line : FailureLines(report.Stats.Failures)) Print(line);
//   Print(ReportText(report));  // "3 files copied - 1 error"
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/RestoreHost.h"

namespace tsr {

struct TTreeFailure;

// "Error restoring file: " with the source, then three blanks and the
// message; a OneLine failure is its message alone.
std::vector<std::string> FailureLines(const TFailure& Failure);
// The lines of the counted failures, in order: the run's failure list.
std::vector<std::string> FailureLines(const std::vector<TFailure>& Failures);
// " - N errors" when there were counted failures, else empty.
std::string ErrorsSuffix(uint32_t Failed);
// The text of a report: the summary, or the notice that ended the run;
// empty for TRunNote::None. A summary names the files kept, skipped, not
// started and still encrypted when there were any.
std::string ReportText(const TRunReport& Report);
// A summary of a run that left files alone at a question or never started
// some: shown with a warning rather than as plain information.
bool ReportWarns(const TRunReport& Report);

std::string StartQuestionText(TStartQuery::TKind Kind, uint64_t Files);
// The password prompt for a source as the front end shows its name.
std::string PasswordPromptText(const std::string& ShownSource, bool Retry);
// Shown as the file in progress while Schedule mode searches.
std::string SearchingText();

// Messages of failures that the engine composes.
std::string GzHeaderFailureText(const std::string& Source);
std::string NotInArchiveText(const std::string& Inner);
std::string SameTargetText(const std::string& Source, const std::string& Before);
std::string FolderFailureText(int Errno);
// The code's message followed by the system's reason ("Error: Could not
// create file (Copy): File name too long"); empty when Errno is 0.
std::string SystemFailureText(TErrorCode Code, int Errno);
// An encrypted file or entry when no password was given at all.
std::string NoPasswordText(TErrorCode Code);
// A source named for Directory mode that is a file, but no zip archive.
std::string NotFolderOrArchiveText(const std::string& Path);
// A file on the way of a path into an archive that is no zip archive.
std::string NotArchiveText(const std::string& Path);
// A folder below the target that could not be reached.
std::string TreeFailureText(const TTreeFailure& Failure);
// A zip entry: the code's own message, followed by what the archive said
// about the cause; empty when the code says it all.
std::string ZipFailureText(TErrorCode Code, const std::string& ArchiveMessage);

}  // namespace tsr
