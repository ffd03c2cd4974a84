/*
 * Turns the counts, codes and errno values of a run into translated sentences, and keeps no state
 * between calls. ReportText chooses a fixed notice or one of two summaries; a summary starts with
 * its file count and may take OutcomeSuffix and ErrorsSuffix as its tail. Numbers go to TrN for
 * the plural form and then, as strings, to FormatText for the placeholders. Some failure texts
 * come back empty when there is nothing to add to the code's own message, which
 * TRunRecord::Failure then puts in.
 */
#include "engine/RunText.h"

#include <cerrno>
#include <cstring>

#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "platform/PathAt.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {

namespace {

// What else became of the files: ", 2 kept, 1 skipped, 4 not started";
// empty when every file was copied.
std::string OutcomeSuffix(const TRunStats& S) {
  // Each part brings its own leading comma, so the result can be appended straight to a summary
  // without knowing which part comes first.
  std::string text;
  const auto add = [&text](const std::string& Part) { text += ", " + Part; };
  if (S.StillEncrypted > 0)
    add(FormatText(TrN("%u still encrypted", "%u still encrypted", S.StillEncrypted),
                   {std::to_string(S.StillEncrypted)}));
  if (S.Kept > 0) add(FormatText(TrN("%u kept", "%u kept", S.Kept), {std::to_string(S.Kept)}));
  if (S.Skipped > 0) add(FormatText(TrN("%u skipped", "%u skipped", S.Skipped), {std::to_string(S.Skipped)}));
  // A negative count means that some files were left but not how many, so no number is shown; zero
  // adds nothing.
  if (S.NotStarted < 0)
    add(Tr("the rest not started"));
  else if (S.NotStarted > 0)
    add(FormatText(TrN("%u not started", "%u not started", static_cast<uint64_t>(S.NotStarted)),
                   {std::to_string(S.NotStarted)}));
  return text;
}

// Files and Directory modes, and Schedule mode before it had candidates.
std::string FilesSummary(const TRunReport& R) {
  const TRunStats& s = R.Stats;
  const uint32_t n = s.Restored;
  if (R.Verify) {
    // every file read counts as checked; the failed ones are the bad ones,
    // also one that Files mode showed at once without counting it
    const uint64_t bad = s.Failures.size(), checked = uint64_t{n} + bad;
    // With 3 files restored and 2 failures, one of them uncounted, this says 5 checked, 2 bad.
    // Failed would give only 1 bad.
    return FormatText(TrN("%u file checked, %u bad", "%u files checked, %u bad", checked),
                      {std::to_string(checked), std::to_string(bad)});
  }
  const std::string count = std::to_string(n);
  // Verify was tested before, so a run with both options set gets the checked text. A plan names
  // its errors but not the files kept or skipped.
  if (R.DryRun)
    return FormatText(TrN("%u file would be restored", "%u files would be restored", n), {count}) +
           ErrorsSuffix(s.Failed);
  return FormatText(TrN("%u file copied", "%u files copied", n), {count}) + OutcomeSuffix(s) + ErrorsSuffix(s.Failed);
}

std::string ScheduleSummary(const TRunReport& R) {
  const TRunStats& s = R.Stats;
  const uint64_t n = s.Found;
  // the plural form follows the number of candidates, the count the noun belongs to
  const std::string done = std::to_string(s.Restored), all = std::to_string(n);
  const std::string doneBytes = SizeToStr(s.RestoredBytes), allBytes = SizeToStr(s.TotalBytes);
  if (R.Verify) {
    // Only counted failures enter here, unlike in FilesSummary. Restored 7, Failed 1 and Found 10
    // read as 8 of 10 files checked, 1 bad. The sum is made in 64 bits so that two 32-bit counts
    // cannot wrap.
    const std::string checked = std::to_string(uint64_t{s.Restored} + s.Failed);
    return FormatText(TrN("%u of %u file checked, %u bad (%s of %s)", "%u of %u files checked, %u bad (%s of %s)", n),
                      {checked, all, std::to_string(s.Failed), doneBytes, allBytes});
  }
  if (R.DryRun)
    return FormatText(
               TrN("%u of %u file would be restored (%s of %s)", "%u of %u files would be restored (%s of %s)", n),
               {done, all, doneBytes, allBytes}) +
           ErrorsSuffix(s.Failed);
  return FormatText(TrN("%u of %u file copied (%s of %s)", "%u of %u files copied (%s of %s)", n),
                    {done, all, doneBytes, allBytes}) +
         OutcomeSuffix(s) + ErrorsSuffix(s.Failed);
}

}  // namespace

std::vector<std::string> FailureLines(const TFailure& Failure) {
  if (Failure.OneLine) return {Failure.Message};
  return {Tr("Error restoring file: ") + Failure.Source, "   " + Failure.Message};
}

std::vector<std::string> FailureLines(const std::vector<TFailure>& Failures) {
  std::vector<std::string> lines;
  for (const TFailure& f : Failures) {
    // The entries that stay are those TRunRecord::Failure added to Failed, so the list agrees with
    // the number in ErrorsSuffix.
    if (!f.Counted) continue;
    // The returned vector lives until the loop ends, so its strings can be moved out instead of
    // copied.
    for (std::string& line : FailureLines(f)) lines.push_back(std::move(line));
  }
  return lines;
}

std::string ErrorsSuffix(uint32_t Failed) {
  if (Failed == 0) return {};
  return " - " + FormatText(TrN("%u error", "%u errors", Failed), {std::to_string(Failed)});
}

std::string ReportText(const TRunReport& Report) {
  switch (Report.Note) {
    case TRunNote::None:
      return {};
    case TRunNote::NoFilesSelected:
      return Tr("No files selected!");
    case TRunNote::NoFilesFound:
      return Tr("No files found!");
    // TScheduleSource::Run sets HasTotalBytes only after Find succeeded; a summary made before
    // that takes the FilesSummary wording.
    case TRunNote::Summary:
      break;
  }
  // Schedule mode counts its candidates and their bytes once it found some
  return Report.Stats.HasTotalBytes ? ScheduleSummary(Report) : FilesSummary(Report);
}

bool ReportWarns(const TRunReport& Report) {
  const TRunStats& s = Report.Stats;
  // NotStarted is compared with zero rather than tested for more, so the unknown count -1 warns
  // too. Kept files and errors alone do not: Kept 5 and Failed 2 in a completed run answer false.
  return Report.Note == TRunNote::Summary && (s.Skipped > 0 || s.NotStarted != 0 || s.End == TRunEnd::Cancelled);
}

std::string StartQuestionText(TStartQuery::TKind Kind, uint64_t Files) {
  switch (Kind) {
    case TStartQuery::TKind::CreateTarget:
      return Tr("Destination directory not found - create?");
    case TStartQuery::TKind::TargetNotEmpty:
      return Tr("Destination directory not empty - start restore anyway?");
    case TStartQuery::TKind::FilesFound:
      // Only this question uses Files; the two about the target ignore it.
      break;
  }
  return FormatText(TrN("%u file found - start restore?", "%u files found - start restore?", Files),
                    {std::to_string(Files)});
}

std::string PasswordPromptText(const std::string& ShownSource, bool Retry) {
  const std::string prompt = Retry ? Tr("The password entered for file:\r\n%s\r\nis invalid! Please try again!")
                                   : Tr("To restore encrypted file:\r\n%s\r\nrequires a password!");
  // The name goes in after the translation, so Tr is asked for one fixed text per case.
  return FormatText(prompt, {ShownSource});
}

std::string SearchingText() { return Tr("Searching for files"); }

std::string GzHeaderFailureText(const std::string& Source) { return Tr("Error reading gz-header: ") + Source; }

std::string NotInArchiveText(const std::string& Inner) { return FormatText(Tr("%s is not in the archive"), {Inner}); }

std::string SameTargetText(const std::string& Source, const std::string& Before) {
  return FormatText(Tr("%s has the same name as %s restored before"), {Source, Before});
}

std::string FolderFailureText(int Errno) {
  // The number is handed in rather than read from errno here, as library calls made in between may
  // overwrite errno.
  return FormatText(Tr("The folder could not be read: %s"), {std::strerror(Errno)});
}

std::string SystemFailureText(TErrorCode Code, int Errno) {
  // An empty answer can be passed on to TRunRecord::Failure as it is, which then shows the code's
  // text.
  if (Errno == 0) return {};
  return GetErrorText(Code) + ": " + SystemErrorText(Errno);
}

std::string NoPasswordText(TErrorCode Code) { return GetErrorText(Code) + ": " + Tr("a password is needed"); }

std::string NotFolderOrArchiveText(const std::string& Path) {
  return FormatText(Tr("%s is neither a folder nor a zip archive"), {Path});
}

std::string NotArchiveText(const std::string& Path) { return FormatText(Tr("%s is not a zip archive"), {Path}); }

std::string TreeFailureText(const TTreeFailure& Failure) {
  // The link test comes first, so a link is named as one whatever Errno holds.
  if (Failure.IsLink) return FormatText(Tr("%s is a symbolic link and was not followed"), {Failure.Path});
  if (Failure.Errno == ENOTDIR) return FormatText(Tr("%s is not a folder"), {Failure.Path});
  const TErrorCode code = TErrorCode::Of(ecError, errCreate);
  // SystemFailureText answers empty for 0, so that case takes the code's text here and the result
  // still names the failure.
  return Failure.Errno != 0 ? SystemFailureText(code, Failure.Errno) : GetErrorText(code);
}

std::string ZipFailureText(TErrorCode Code, const std::string& ArchiveMessage) {
  // a message the engine made from the whole code stays as it is
  const std::string full = GetErrorText(Code);
  // Nothing beyond the code's text was said; the empty answer keeps it from being shown twice.
  if (ArchiveMessage == full) return {};
  // The colon is part of the comparison, so only the full text followed by a cause matches. This
  // must come before the test against the plain text: where that is the beginning of the full one,
  // the message would match there too and name the operation twice.
  if (ArchiveMessage.compare(0, full.size() + 1, full + ":") == 0) return ArchiveMessage;
  // the zip reader's text leaves out the operation
  const std::string plain = GetErrorText(TErrorCode::Of(Code.Category(), Code.Detail()));
  if (ArchiveMessage.empty() || ArchiveMessage == plain) return {};
  // The plain beginning is exchanged for the full text and the cause is kept: "Could not create
  // file: disk full" becomes "Could not create file (Copy): disk full" when the code's text is
  // "Could not create file (Copy)".
  if (ArchiveMessage.compare(0, plain.size(), plain) == 0)
    return GetErrorText(Code) + ArchiveMessage.substr(plain.size());
  return ArchiveMessage;  // a text of its own (a refused name, a damaged archive)
}

}  // namespace tsr
