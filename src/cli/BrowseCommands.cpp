/*
 * Turns the parsed arguments of a browsing command into a listing and prints it. RunBrowse picks
 * the command; versions and ls with a day check the backup folder, build TListingOptions, fetch a
 * TListing and end in Finish, which tells a backup without runs from an empty result. PrintListing
 * puts the items on standard output, as lines or as one JSON array, and the unreadable folders on
 * standard error; what it returns is the exit status. The helpers outside the unnamed namespace
 * are shared with the other listing commands.
 */
#include "cli/BrowseCommands.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli/DisplayText.h"
#include "cli/TerminalHost.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr::cli {

namespace {

std::string TimeText(uint32_t UnixTime, bool Utc, const char* Format) {
  const time_t t = static_cast<time_t>(UnixTime);
  struct tm tm {};
#ifdef _WIN32
  // The Windows functions take the result first and the time second, the POSIX ones the other way
  // round.
  if (Utc)
    gmtime_s(&tm, &t);
  else
    localtime_s(&tm, &t);
#else
  if (Utc)
    gmtime_r(&t, &tm);
  else
    localtime_r(&t, &tm);
#endif
  char buf[64];
  // strftime answers 0 when the text does not fit, and buf then has no defined content.
  if (std::strftime(buf, sizeof buf, Format, &tm) == 0) return std::string();
  return buf;
}

// ISO 8601 with the zone's offset as +HH:MM
std::string LocalIsoTime(uint32_t UnixTime) {
  const time_t t = static_cast<time_t>(UnixTime);
  struct tm tm {};
#ifdef _WIN32
  if (localtime_s(&tm, &t) != 0) return std::string();
#else
  // A time that cannot be converted gives an empty text instead of the zeroed fields of tm.
  if (!localtime_r(&t, &tm)) return std::string();
#endif
  return IsoLocalTime(tm, UnixTime);
}

void Complain(const std::string& Text) { PutText(stderr, "tsrestore: " + DisplayText(Text) + "\n"); }

// No run and no failed folder means there was nothing to list. With a failed folder it prints all
// the same, because PrintListing names the folder and answers 1 itself.
int Finish(const TCliArgs& Args, const TListing& L, std::string& Error) {
  if (L.Runs == 0 && L.FolderFailures.empty()) {
    Error = Tr("No files found!");
    return 1;
  }
  return PrintListing(Args, L);
}

}  // namespace

int PrintListing(const TCliArgs& Args, const TListing& L);

// Needs at least one operand, as front() of an empty vector is undefined; ParseBrowse refuses a
// browsing command without one. Without a day CutOff keeps its default.
TListingOptions ListingOptions(const TCliArgs& Args) {
  TListingOptions o;
  o.Backup = Args.Operands.front();
  o.RunMask = Args.Mask;
  o.DriveId = Args.Drive;
  o.Unpack = !Args.NoUnpack;
  if (Args.HasDate) o.CutOff = CutOffTime(Args.Date);
  return o;
}

bool CheckBackup(const TCliArgs& Args, std::string& Error) {
  if (DirectoryExistsLong(Args.Operands.front())) return true;
  Error = FormatText(Tr("%s: no such folder"), {Args.Operands.front()});
  return false;
}

// The keys entry, run, size, error_code and error are left out when there is nothing to say, so a
// reader of the JSON has to treat them as optional. A size below zero means unknown, and
// size_unpacked is then false whatever the field holds.
void WriteVersionJson(TJsonWriter& W, const TStoredVersion& V, const char* Key) {
  W.BeginObject(Key);
  W.Str("path", V.Name);
  W.Str("stored", V.Key);
  if (!V.Entry.empty()) W.Str("entry", V.Entry);
  if (!V.Run.empty()) W.Str("run", V.Run);
  W.Str("source", V.Source);
  W.Str("time", LocalIsoTime(V.Time));
  W.Str("time_utc", UtcTimeText(V.Time));
  W.Int("unix_time", V.Time);
  if (V.Size >= 0) W.Int("size", V.Size);
  W.Bool("size_unpacked", V.SizeUnpacked && V.Size >= 0);
  W.Str("kind", V.Folder ? "folder" : StoredKindName(V.Kind));
  W.Bool("encrypted", V.Encrypted);
  W.Bool("archive", V.Archive);
  if (!V.Error.Ok()) {
    W.Int("error_code", V.Error.Value());
    W.Str("error", V.ErrorText);
  }
  W.EndObject();
}

std::string VersionLine(const TStoredVersion& V) {
  // An unknown size shows as "-" for a folder and "?" for a file. A size that is not the unpacked
  // one gets a "~": 1200 shows as "~1200".
  std::string size = V.Size < 0 ? std::string(V.Folder ? "-" : "?") : std::to_string(V.Size);
  if (!V.SizeUnpacked && V.Size >= 0) size = "~" + size;
  std::string line = LocalTimeText(V.Time);
  char col[64];
  const std::string encWord = Tr("encrypted");
  // The columns take 37 characters; a longer translated word widens its own, and snprintf cuts the
  // text at 63 rather than write past col.
  std::snprintf(col, sizeof col, " %14s  %-9s %-9s ", size.c_str(), V.Folder ? "folder" : StoredKindName(V.Kind),
                V.Encrypted ? encWord.c_str() : "-");
  line += col;
  if (!V.Run.empty()) line += DisplayText(V.Run) + "  ";
  line += DisplayText(V.Name);
  if (V.Folder) line += "/";
  // a listing of one source names the stored file where its name differs
  if (V.Run.empty() && !V.Folder && V.Kind != TStorageKind::ZipEntry && V.Key != V.Name)
    line += "  <- " + DisplayText(V.Key);
  if (V.Archive) line += "  (" + Tr("zip archive") + ")";
  if (!V.Error.Ok()) line += "  (" + DisplayText(V.ErrorText) + ")";
  return line;
}

bool ReportFolderFailures(const std::vector<std::pair<std::string, int>>& Failures) {
  for (const auto& [dir, err] : Failures)
    Complain(FormatText(Tr("cannot read the folder %s: %s"), {dir, std::strerror(err)}));
  return !Failures.empty();
}

// Touches the items alone. Runs stays as it was, so a filter that leaves nothing prints an empty
// listing and does not make Finish report that no files were found.
void KeepWanted(const TCliArgs& Args, TListing& L) {
  if (Args.Filter.Empty()) return;
  std::erase_if(L.Items, [&Args](const TStoredVersion& V) { return !Args.Filter.Wants(V.Name); });
}

// The readable items are printed even after a failed folder; the status 1 then tells a script that
// the listing is not whole.
int PrintListing(const TCliArgs& Args, const TListing& L) {
  const bool failed = ReportFolderFailures(L.FolderFailures);
  if (Args.Json) {
    TJsonWriter w;
    w.BeginArray(nullptr);
    for (const TStoredVersion& v : L.Items) WriteVersionJson(w, v, nullptr);
    w.EndArray();
    PutText(stdout, w.Text() + "\n");
  } else {
    for (const TStoredVersion& v : L.Items) PutText(stdout, VersionLine(v) + "\n");
  }
  std::fflush(stdout);
  return failed ? 1 : 0;
}

std::string LocalTimeText(uint32_t UnixTime) { return TimeText(UnixTime, false, "%Y-%m-%d %H:%M:%S"); }
std::string UtcTimeText(uint32_t UnixTime) { return TimeText(UnixTime, true, "%Y-%m-%dT%H:%M:%SZ"); }

int RunVersions(const TCliArgs& Args, std::string& Error) {
  if (!CheckBackup(Args, Error)) return 1;
  const TListing listing = ListVersions(ListingOptions(Args), Args.Operands[1]);
  // an empty list would read as success; a folder that failed says why itself
  if (listing.Runs > 0 && listing.Items.empty() && listing.FolderFailures.empty()) {
    Error = FormatText(Tr("No version of %s found"), {Args.Operands[1]});
    return 1;
  }
  return Finish(Args, listing, Error);
}

int RunLs(const TCliArgs& Args, std::string& Error) {
  if (!Args.HasDate) return RunLsSource(Args, Error);
  if (!CheckBackup(Args, Error)) return 1;
  const std::string path = Args.Operands.size() > 1 ? Args.Operands[1] : std::string();
  TListing day = ListDay(ListingOptions(Args), path);
  KeepWanted(Args, day);
  return Finish(Args, day, Error);
}

int RunBrowse(const TCliArgs& Args, std::string& Error) {
  switch (Args.Browse) {
    case TBrowseCommand::Versions:
      return RunVersions(Args, Error);
    case TBrowseCommand::Ls:
      return RunLs(Args, Error);
    case TBrowseCommand::Find:
      return RunFind(Args, Error);
    case TBrowseCommand::Diff:
      return RunDiff(Args, Error);
    case TBrowseCommand::Days:
      return RunDays(Args, Error);
    // Commands without a case here, such as Cat and Mount, get the status of a usage error.
    default:
      return 2;
  }
}

}  // namespace tsr::cli
