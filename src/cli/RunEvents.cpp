/*
 * Turns what happens to files during a run into text, either a marked line for people or a JSON
 * object for programs. Each event function fills a writer of its own and returns the finished
 * text, so events share no state. Lines pass through DisplayText, while events hand the raw text
 * to the JSON writer, which does its own escaping. The mark, reason and word of an outcome come
 * from separate switches, so a new outcome needs a case in each.
 */
#include "cli/RunEvents.h"

#include "cli/DisplayText.h"
#include "cli/JsonWriter.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr::cli {

namespace {

// Why the overwrite decision kept a file, or wrote over one.
std::string KeptReason(const TCliArgs& Args) {
  return Args.Overwrite == TOverwriteMode::OnlyOlder ? Tr("the target is not older") : Tr("the target exists");
}

std::string OverwriteReason(const TCliArgs& Args) {
  return Args.Overwrite == TOverwriteMode::OnlyOlder ? Tr("the target is older") : Tr("overwrite always");
}

// Every event begins alike.
void Begin(TJsonWriter& W, const char* Type) {
  // Leaves the object open: the caller adds its own fields and must call EndObject.
  W.BeginObject();
  W.Str("message_type", Type);
  W.Int("version", kJsonVersion);
}

}  // namespace

char OutcomeMark(TFileOutcome Outcome) {
  switch (Outcome) {
    case TFileOutcome::Created:
      return '+';
    case TFileOutcome::Overwritten:
      return '~';
    case TFileOutcome::Checked:
      return '.';
    case TFileOutcome::Kept:
    case TFileOutcome::Skipped:
    case TFileOutcome::TooShallow:
      // Three outcomes share this mark; OutcomeReason and OutcomeWord tell them apart.
      return '=';
  }
  return '=';
}

char PlanMark(const TPlanItem& Item) {
  // Restore is tested first, so a write-protected target that would be kept anyway gets "=" and
  // not "!". PlanReason and PlanEvent test in the same order, which keeps mark, reason and
  // decision in agreement.
  if (!Item.Restore) return '=';
  return Item.Protected ? '!' : '?';
}

std::string OutcomeReason(TFileOutcome Outcome, const TCliArgs& Args) {
  switch (Outcome) {
    case TFileOutcome::Created:
      return Tr("new");
    case TFileOutcome::Overwritten:
      return OverwriteReason(Args);
    case TFileOutcome::Checked:
      return Tr("good");
    case TFileOutcome::Kept:
      return KeptReason(Args);
    case TFileOutcome::Skipped:
      return Tr("skipped at the password question");
    case TFileOutcome::TooShallow:
      return FormatText(Tr("no more than %s names"), {std::to_string(Args.StripComponents)});
  }
  return {};
}

std::string PlanReason(const TPlanItem& Item, const TCliArgs& Args) {
  if (!Item.Restore) return KeptReason(Args);
  if (Item.Protected) return Tr("the target is write-protected");
  // A file to be restored over an existing target gives the reason from the overwrite mode,
  // otherwise it is new.
  return Item.TargetExists ? OverwriteReason(Args) : Tr("new");
}

const char* OutcomeWord(TFileOutcome Outcome) {
  switch (Outcome) {
    case TFileOutcome::Created:
      return "created";
    case TFileOutcome::Overwritten:
      return "overwritten";
    case TFileOutcome::Checked:
      return "checked";
    case TFileOutcome::Kept:
      return "kept";
    case TFileOutcome::Skipped:
      return "skipped";
    case TFileOutcome::TooShallow:
      return "too-shallow";
  }
  return "";
}

std::string BelowTarget(const std::string& Path, const std::string& Target) {
  if (Target.empty()) return Path;
  const std::string root = AddPathDelimiter(Target);
  // The delimiter at the end of root makes the match stop at a folder name: with target "/out",
  // "/out/a/b.txt" gives "a/b.txt", but "/outer/x" comes back whole. Path must be longer than
  // root, so the result is not empty for a path equal to it. The comparison is by exact bytes, so
  // a difference in case also returns Path as it is.
  if (Path.size() > root.size() && Path.compare(0, root.size(), root) == 0) return Path.substr(root.size());
  return Path;
}

std::string ItemLine(char Mark, const std::string& Path, const std::string& Reason) {
  std::string line = std::string(1, Mark) + " " + DisplayText(Path);
  if (!Reason.empty()) line += " (" + DisplayText(Reason) + ")";
  return line;
}

std::string FileEvent(const TFileRecord& Record, const std::string& Path) {
  TJsonWriter w;
  Begin(w, "file");
  w.Str("action", OutcomeWord(Record.Action));
  w.Str("path", Path);
  w.Str("source", Record.Source);
  // The key is left out when there is no target, so readers must not count on it here; a plan
  // event writes it every time.
  if (!Record.Target.empty()) w.Str("target", Record.Target);
  w.EndObject();
  return w.Text();
}

std::string PlanEvent(const TPlanItem& Item, const std::string& Path) {
  TJsonWriter w;
  Begin(w, "file");
  w.Str("action", "planned");
  w.Str("path", Path);
  w.Str("source", Item.Source);
  w.Str("target", Item.Target);
  const char* decision = !Item.Restore       ? "keep"
                         : Item.Protected    ? "protected"
                         : Item.TargetExists ? "overwrite"
                                             : "create";
  w.Str("decision", decision);
  w.EndObject();
  return w.Text();
}

std::string FailureEvent(const TFailure& Failure) {
  TJsonWriter w;
  Begin(w, "failure");
  w.Str("source", Failure.Source);
  w.Int("code", Failure.Code.Value());
  w.Str("message", Failure.Message);
  w.EndObject();
  return w.Text();
}

std::string QuestionEvent(const char* Kind, const std::string& Text, const char* Answer) {
  TJsonWriter w;
  Begin(w, "question");
  w.Str("kind", Kind);
  w.Str("text", Text);
  w.Str("answer", Answer);
  w.EndObject();
  return w.Text();
}

std::string StatusEvent(const TRunStatus& Status) {
  TJsonWriter w;
  Begin(w, "status");
  w.Int("files_done", static_cast<int64_t>(Status.FilesDone));
  w.Int("bytes_done", Status.BytesDone);
  // Unknown totals are left out instead of written as 0 or -1. The byte total has its own test
  // because it can be unknown while the number of files is known.
  if (Status.HasTotals) {
    w.Int("files_total", static_cast<int64_t>(Status.FilesTotal));
    if (Status.BytesTotal >= 0) w.Int("bytes_total", Status.BytesTotal);
  }
  if (!Status.Current.empty()) w.Str("current", Status.Current);
  w.EndObject();
  return w.Text();
}

}  // namespace tsr::cli
