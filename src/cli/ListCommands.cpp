// ls of one source, find over every run, diff of two days, the days with runs.
#include <cstdio>

#include "browse/BackupCompare.h"
#include "browse/SourceListing.h"
#include "cli/BrowseCommands.h"
#include "cli/DisplayText.h"
#include "cli/JsonWriter.h"
#include "cli/TerminalHost.h"
#include "engine/RestoreMain.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr::cli {

int RunLsSource(const TCliArgs& Args, std::string& Error) {
  TSourceListOptions o;
  o.Source = Args.Operands.front();
  o.Recursive = Args.Recursive;
  o.Unpack = !Args.NoUnpack;
  TListing listing;
  if (!ListSource(o, listing, Error)) return 1;
  KeepWanted(Args, listing);
  return PrintListing(Args, listing);
}

int RunFind(const TCliArgs& Args, std::string& Error) {
  if (!CheckBackup(Args, Error)) return 1;
  TFindOptions o;
  o.Listing = ListingOptions(Args);
  // The first operand is not a pattern: with operands A, B and C the patterns are B and C. There
  // must be at least one operand, or begin() + 1 is already past the end.
  o.Patterns.assign(Args.Operands.begin() + 1, Args.Operands.end());
  o.IgnoreCase = Args.IgnoreCase;
  // Newest wins when both flags are set.
  o.Keep = Args.Newest ? TFindKeep::Newest : Args.Oldest ? TFindKeep::Oldest : TFindKeep::All;
  TListing found = FindVersions(o);
  KeepWanted(Args, found);
  // No runs is an error only when no folder failed. With failures the listing goes on to
  // PrintListing even when it is empty.
  if (found.Runs == 0 && found.FolderFailures.empty()) {
    Error = Tr("No files found!");
    return 1;
  }
  // nothing found is a failure, as for versions; a folder that failed says why itself
  if (found.Items.empty() && found.FolderFailures.empty()) {
    Error = Tr("no stored file matches");
    return 1;
  }
  return PrintListing(Args, found);
}

namespace {

const char* ChangeWord(TDayChange::TKind Kind) {
  switch (Kind) {
    case TDayChange::Added:
      return "added";
    case TDayChange::Changed:
      return "changed";
    case TDayChange::Gone:
      return "gone";
  }
  // Reached only by a value outside the three kinds.
  return "";
}

// "+" added, "~" changed, "-" gone, as the restoring commands mark created and overwritten files.
char ChangeMark(TDayChange::TKind Kind) {
  return Kind == TDayChange::Added ? '+' : Kind == TDayChange::Changed ? '~' : '-';
}

}  // namespace

int RunDiff(const TCliArgs& Args, std::string& Error) {
  if (!CheckBackup(Args, Error)) return 1;
  const TDayDiff diff = DiffDays(ListingOptions(Args), CutOffTime(Args.From), CutOffTime(Args.To));
  if (diff.Runs == 0 && diff.FolderFailures.empty()) {
    Error = Tr("No files found!");
    return 1;
  }
  // Failures are reported before the changes and do not stop them: what was found is still
  // printed, and the exit code becomes 1 at the end.
  const bool failed = ReportFolderFailures(diff.FolderFailures);
  if (Args.Json) {
    // Unlike a find without matches, a diff without changes is a success and prints an empty
    // array.
    TJsonWriter w;
    w.BeginArray(nullptr);
    for (const TDayChange& c : diff.Changes) {
      w.BeginObject();
      w.Str("change", ChangeWord(c.Kind));
      // A file that is gone is named from its From side, the other kinds from To. An added file
      // thus carries "to" alone, a gone one "from" alone, and a changed one both.
      w.Str("path", c.Kind == TDayChange::Gone ? c.From.Name : c.To.Name);
      if (c.Kind != TDayChange::Added) WriteVersionJson(w, c.From, "from");
      if (c.Kind != TDayChange::Gone) WriteVersionJson(w, c.To, "to");
      w.EndObject();
    }
    w.EndArray();
    PutText(stdout, w.Text() + "\n");
  } else {
    for (const TDayChange& c : diff.Changes) {
      const TStoredVersion& v = c.Kind == TDayChange::Gone ? c.From : c.To;
      std::string line(1, ChangeMark(c.Kind));
      line += "  " + VersionLine(v);
      PutText(stdout, line + "\n");
    }
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

int RunDays(const TCliArgs& Args, std::string& Error) {
  if (!CheckBackup(Args, Error)) return 1;
  const std::vector<TRunDay> days = ListRunDays(ListingOptions(Args));
  if (days.empty()) {
    Error = Tr("No files found!");
    return 1;
  }
  // the date first, alone, so that a shell's completion can cut it out
  auto dayText = [](int64_t Day) { return UtcTimeText(static_cast<uint32_t>(Day * 86400)).substr(0, 10); };
  if (Args.Json) {
    TJsonWriter w;
    w.BeginArray(nullptr);
    for (const TRunDay& d : days) {
      w.BeginObject();
      // Day counts whole days: dayText turns 2 into 172800 seconds and keeps the first ten
      // characters of the time text. The product has to fit 32 bits, which holds up to day 49710.
      w.Str("day", dayText(d.Day));
      w.Int("runs", static_cast<int64_t>(d.Runs));
      w.EndObject();
    }
    w.EndArray();
    PutText(stdout, w.Text() + "\n");
  } else {
    for (const TRunDay& d : days) {
      // One run has a message of its own, so that a translation need not build the singular from
      // the plural.
      const std::string runs = d.Runs == 1 ? Tr("1 run") : FormatText(Tr("%s runs"), {std::to_string(d.Runs)});
      PutText(stdout, dayText(d.Day) + "  " + runs + "\n");
    }
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace tsr::cli
