#include "cli/BrowseCommands.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "cli/DisplayText.h"
#include "cli/JsonWriter.h"
#include "cli/TerminalHost.h"
#include "browse/BackupListing.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr::cli {

namespace {

std::string TimeText(uint32_t UnixTime, bool Utc, const char* Format) {
  const time_t t = static_cast<time_t>(UnixTime);
  struct tm tm {};
#ifdef _WIN32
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
  if (!localtime_r(&t, &tm)) return std::string();
#endif
  return IsoLocalTime(tm, UnixTime);
}

TListingOptions ListingOptions(const TCliArgs& Args) {
  TListingOptions o;
  o.Backup = Args.Operands.front();
  o.RunMask = Args.Mask;
  o.DriveId = Args.Drive;
  o.Unpack = !Args.NoUnpack;
  if (Args.HasDate) o.CutOff = CutOffTime(Args.Date);
  return o;
}

void Complain(const std::string& Text) { PutText(stderr, "tsrestore: " + DisplayText(Text) + "\n"); }

// Folders that could not be read; answers whether there were any.
bool ReportFolderFailures(const TListing& L) {
  for (const auto& [dir, err] : L.FolderFailures)
    Complain(FormatText(Tr("cannot read the folder %s: %s"), {dir, std::strerror(err)}));
  return !L.FolderFailures.empty();
}

void PrintJson(const TListing& L) {
  TJsonWriter w;
  w.BeginArray(nullptr);
  for (const TStoredVersion& v : L.Items) {
    w.BeginObject();
    w.Str("path", v.Name);
    w.Str("stored", v.Key);
    if (!v.Entry.empty()) w.Str("entry", v.Entry);
    w.Str("run", v.Run);
    w.Str("source", v.Source);
    w.Str("time", LocalIsoTime(v.Time));
    w.Str("time_utc", UtcTimeText(v.Time));
    w.Int("unix_time", v.Time);
    if (v.Size >= 0) w.Int("size", v.Size);
    w.Bool("size_unpacked", v.SizeUnpacked && v.Size >= 0);
    w.Str("kind", StoredKindName(v.Kind));
    w.Bool("encrypted", v.Encrypted);
    w.Bool("archive", v.Archive);
    if (!v.Error.Ok()) {
      w.Int("error_code", v.Error.Value());
      w.Str("error", v.ErrorText);
    }
    w.EndObject();
  }
  w.EndArray();
  PutText(stdout, w.Text() + "\n");
}

// One line per version: time, size, kind, encryption, run, path.
void PrintText(const TListing& L) {
  const std::string encWord = Tr("encrypted");
  for (const TStoredVersion& v : L.Items) {
    std::string size = v.Size < 0 ? std::string("?") : std::to_string(v.Size);
    if (!v.SizeUnpacked && v.Size >= 0) size = "~" + size;
    std::string line = LocalTimeText(v.Time);
    char col[64];
    std::snprintf(col, sizeof col, " %14s  %-9s %-9s ", size.c_str(), StoredKindName(v.Kind),
                  v.Encrypted ? encWord.c_str() : "-");
    line += col;
    line += DisplayText(v.Run) + "  " + DisplayText(v.Name);
    if (v.Archive) line += "  (" + Tr("zip archive") + ")";
    if (!v.Error.Ok()) line += "  (" + DisplayText(v.ErrorText) + ")";
    PutText(stdout, line + "\n");
  }
}

int Finish(const TCliArgs& Args, const TListing& L, std::string& Error) {
  if (L.Runs == 0 && L.FolderFailures.empty()) {
    Error = Tr("No files found!");
    return 1;
  }
  const bool failed = ReportFolderFailures(L);
  if (Args.Json)
    PrintJson(L);
  else
    PrintText(L);
  std::fflush(stdout);
  return failed ? 1 : 0;
}

bool CheckBackup(const TCliArgs& Args, std::string& Error) {
  if (DirectoryExistsLong(Args.Operands.front())) return true;
  Error = FormatText(Tr("%s: no such folder"), {Args.Operands.front()});
  return false;
}

}  // namespace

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
  if (!CheckBackup(Args, Error)) return 1;
  const std::string path = Args.Operands.size() > 1 ? Args.Operands[1] : std::string();
  return Finish(Args, ListDay(ListingOptions(Args), path), Error);
}

}  // namespace tsr::cli
