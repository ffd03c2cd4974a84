/*
 * Turns the files that TRunSearch meets into lists of stored versions, of one day's tree, or of
 * the days that have runs. A path is first normalized and limits the search; each file found is
 * described from its name and header, and the caller then fills in run and time. Versions inside
 * zip archives are added after the search from the archives' directories. Unreadable headers,
 * archives and folders end up in the result as errors and do not end the listing.
 */
#include "browse/BackupListing.h"
#include "browse/ListingParts.h"

#include <algorithm>
#include <exception>
#include <map>

#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "engine/RunSearch.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipFileList.h"
#include "format/zip/ZipEntry.h"

namespace tsr {

using namespace engine;

// Copies the pieces between delimiters and skips empty ones: "/docs//a/" becomes "docs/a", and "/"
// becomes an empty path, which the listings take as no limit.
std::string NormalizeBackupPath(const std::string& Path) {
  std::string out;
  size_t i = 0;
  while (i < Path.size()) {
    size_t j = Path.find('/', i);
    if (j == std::string::npos) j = Path.size();
    if (j > i) {
      if (!out.empty()) out += '/';
      out.append(Path, i, j - i);
    }
    i = j + 1;
  }
  return out;
}

// Key stands in for the full path too, since no file is opened. That makes it cheap enough to ask
// for each file of a search.
std::string RestoredName(const std::string& Key, bool Unpack) {
  TClassifyAsk ask;  // the name alone: nothing is read
  ask.Unpack = Unpack;
  ask.GzHeader = ask.Size = false;
  return ClassifyStoredFile(Key, Key, ask).Name;
}

// Leaves Run and Time at their defaults; the caller sets them from the search. A file with an
// unreadable header is still returned, with Error set.
TStoredVersion DescribeStoredFile(const std::string& FullPath, const std::string& Key, bool Unpack) {
  TStoredVersion v;
  v.Key = Key;
  v.Source = FullPath;
  TClassifyAsk ask;
  ask.Unpack = Unpack;
  ask.Archive = TArchiveLook::ByName;  // as the mount and the window show it
  const TStoredFile f = ClassifyStoredFile(FullPath, Key, ask);
  v.Name = f.Name;
  v.Archive = f.Archive;
  v.Kind = f.Kind;
  v.Encrypted = f.Encrypted;
  v.Size = f.Size;
  v.SizeUnpacked = f.SizeUnpacked;
  if (!f.HeaderRead) {
    // the header Schedule mode could not read either
    v.Error = TErrorCode::Of(opGzip, errRead);
    v.ErrorText = GetErrorText(v.Error);
  }
  return v;
}

namespace {

std::string RunLabel(const TRunFile& F) { return F.Drive.empty() ? F.Run : F.Run + "/" + F.Drive; }

bool SameKey(const std::string& A, const std::string& B) { return FoldCase(A) == FoldCase(B); }

}  // namespace

// At equal times the greater run name counts as newer, and within a run names go upwards.
// FindVersions relies on this order to pick the newest or oldest version of a path.
void SortNewestFirst(std::vector<TStoredVersion>& Items) {
  std::stable_sort(Items.begin(), Items.end(), [](const TStoredVersion& a, const TStoredVersion& b) {
    if (a.Time != b.Time) return a.Time > b.Time;
    if (a.Run != b.Run) return a.Run > b.Run;
    return a.Name < b.Name;
  });
}

// Appends the entries at or below Inner, or all files of the archive when Inner is empty. If the
// directory cannot be read, it appends one item that carries the error, so the caller still sees
// that this version exists.
void AddZipEntries(const TStoredVersion& Archive, const std::string& Inner, const std::string& NamePrefix,
                   std::vector<TStoredVersion>& Out) {
  TZipRead zip(Archive.Source);
  const TZipResult r = zip.ReadDirectory();
  if (!r.Ok()) {
    // The copy keeps run, key, source and time of the archive; the fields that would describe the
    // archive itself are replaced.
    TStoredVersion v = Archive;
    v.Kind = TStorageKind::ZipEntry;
    v.Archive = false;
    v.Entry = Inner;
    v.Name = NamePrefix + Inner;
    v.Size = -1;
    v.Error = r.Code;
    v.ErrorText = r.Text;
    Out.push_back(std::move(v));
    return;
  }
  for (const TZipFileList::TItem& item : zip.Directory()) {
    const TPkHeader& h = *item.Header;
    if (h.IsDir) continue;
    if (!Inner.empty() && !SameKey(item.Name, Inner) && !LiesBelow(item.Name, Inner)) continue;
    TStoredVersion v;
    v.Run = Archive.Run;
    v.Key = Archive.Key;
    v.Source = Archive.Source;
    v.Entry = item.Name;
    v.Name = NamePrefix + item.Name;
    // The entry's own time, not the archive's: the same entry in two runs sorts by when it was
    // written.
    v.Time = h.UnixTime();
    v.Size = h.USize;
    v.Kind = TStorageKind::ZipEntry;
    v.Encrypted = h.Encrypted();
    v.Error = TErrorCode::Of(h.ErrCode);
    if (h.ErrCode != errNone) v.ErrorText = h.ErrReason;
    Out.push_back(std::move(v));
  }
}

// Collects from the search itself, through OnFile, because the candidates ListDay uses hold one
// version per file. Archives on the way to Path are set aside and opened once the search is over.
TListing ListVersions(const TListingOptions& Options, const std::string& Path) {
  TListing out;
  const std::string path = NormalizeBackupPath(Path);
  TRunSearch search;
  search.CutOff = Options.CutOff;
  // only the folders on the way are read, so one file costs a few listings per run
  search.Within = path;
  search.FolderFailed = [&out](const std::string& Dir, int Errno) { out.FolderFailures.emplace_back(Dir, Errno); };
  std::vector<std::pair<TStoredVersion, std::string>> archives;  // a version of an archive, the path inside it
  search.OnFile = [&](const TRunFile& F) {
    std::string inner;
    // For the path "docs/data.zip/a.txt" and the key "docs/data.zip", inner becomes "a.txt". Since
    // path has no trailing delimiter, inner is never empty for such an archive, and the test
    // further down can tell the two cases apart.
    if (!path.empty() && !SameKey(F.Key, path) && !LiesBelow(F.Key, path)) {
      // a path through an archive names its entries: the archive is looked
      // at as a file the user named, so that any name of one counts
      if (LiesBelow(path, F.Key) && IsStoredArchive(F.FullPath, F.Key, TArchiveLook::Named, Options.Unpack))
        inner = path.substr(F.Key.size() + 1);
      // the restored name counts too: "a.txt" finds "a.txt.gz"
      else if (!SameKey(RestoredName(F.Key, Options.Unpack), path))
        return;
    }
    TStoredVersion v = DescribeStoredFile(F.FullPath, F.Key, Options.Unpack);
    v.Run = RunLabel(F);
    v.Time = F.Time;
    if (inner.empty())
      out.Items.push_back(std::move(v));
    else
      archives.emplace_back(std::move(v), std::move(inner));
  };
  std::string source = Options.Backup;
  if (!source.empty()) source = AddPathDelimiter(source);
  out.Runs = search.Search(source, Options.RunMask, Options.DriveId);
  for (const auto& [a, inner] : archives) AddZipEntries(a, inner, a.Key + "/", out.Items);
  SortNewestFirst(out.Items);
  return out;
}

// Filters the search's candidates, which exist once Search has returned.
TListing ListDay(const TListingOptions& Options, const std::string& Path) {
  TListing out;
  const std::string path = NormalizeBackupPath(Path);
  TRunSearch search;
  search.CutOff = Options.CutOff;
  search.Unpack = Options.Unpack;
  // the newest version of a file depends on the versions in its own folder alone
  search.Within = path;
  search.FolderFailed = [&out](const std::string& Dir, int Errno) { out.FolderFailures.emplace_back(Dir, Errno); };
  std::string source = Options.Backup;
  if (!source.empty()) source = AddPathDelimiter(source);
  out.Runs = search.Search(source, Options.RunMask, Options.DriveId);
  for (const TRunCandidate& c : search.Candidates()) {
    const std::string name = RestoredName(c.Key, Options.Unpack);
    // A file counts under its restored name, its stored key or a folder above it: "docs/a.txt" and
    // "docs/a.txt.gz" both find the packed file.
    if (!path.empty() && !SameKey(name, path) && !LiesBelow(name, path) && !SameKey(c.Key, path)) continue;
    TStoredVersion v = DescribeStoredFile(c.FullPath, c.Key, Options.Unpack);
    v.Run = c.Run;
    v.Time = c.TimeStamp;
    out.Items.push_back(std::move(v));
  }
  // DiffDays merges two of these lists with the same byte-wise comparison, so the order must not
  // change here alone.
  std::stable_sort(out.Items.begin(), out.Items.end(),
                   [](const TStoredVersion& a, const TStoredVersion& b) { return a.Name < b.Name; });
  return out;
}

// Groups runs by the day of their newest file. After Stop the run being read may show too early a
// day, as its later files were not seen.
std::vector<TRunDay> ListRunDays(const TListingOptions& Options, const std::function<bool()>& Stop) {
  TRunSearch search;
  search.Unpack = Options.Unpack;
  // Poll returns true to go on and Stop returns true to end, hence the negation.
  if (Stop) search.Poll = [&Stop] { return !Stop(); };
  // the search meets each run's files one run after the other
  std::map<std::string, uint32_t> newest;  // run folder -> its newest file time
  search.OnFile = [&newest](const TRunFile& F) {
    // A new run starts at 0. F.Run leaves the drive out, so all drives of a run share one time,
    // and a run without files gets no day.
    uint32_t& t = newest[F.Run];
    t = std::max(t, F.Time);
  };
  std::string source = Options.Backup;
  if (!source.empty()) source = AddPathDelimiter(source);
  search.Search(source, Options.RunMask, Options.DriveId);
  std::map<int64_t, size_t> days;
  // Whole UTC days since 1970: 1700000000 / 86400 gives day 19675.
  for (const auto& [run, time] : newest) ++days[static_cast<int64_t>(time / 86400)];
  std::vector<TRunDay> out;
  out.reserve(days.size());
  // The map is ordered by day upwards, so it is read backwards for newest first.
  for (auto it = days.rbegin(); it != days.rend(); ++it) out.push_back({it->first, it->second});
  return out;
}

}  // namespace tsr
