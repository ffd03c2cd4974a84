/*
 * Builds the folder tree of a mounted backup in stages: Scan makes the fixed folders, the runs and
 * the days, and what lies below them is searched when Lookup first reaches it. Load fills a node
 * of its own outside the lock, then Merge takes the result into the shared tree under it. Lookup
 * starts with CheckRuns, which clears Loaded on the folders a run that came or went may change, so
 * they are built again. Sizes and check failures live apart from the nodes, in FFiles, where Facts
 * fills them on demand. Scan has to succeed before Lookup is of use.
 */
#include "mount/MountTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include <sys/stat.h>

#include "codec/BytePipeline.h"
#include "codec/DecodeSink.h"
#include "crypto/AesLib.h"
#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "engine/RunSearch.h"
#include "engine/StoredFile.h"
#include "platform/FileLayer.h"
#include "util/FtGlobal.h"
#include "util/Translate.h"
#include "format/gzip/GzDecode.h"
#include "format/gzip/GzFile.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipNames.h"

namespace tsr::mount {

using namespace engine;

namespace {

constexpr const char* kLatest = "latest";

// Drops empty parts as well as ".", so "/2024-03-06//docs/./a.txt" gives 2024-03-06, docs and
// a.txt, and "/" gives an empty list, which Lookup takes as the root.
std::vector<std::string> Components(const std::string& Path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= Path.size()) {
    size_t j = Path.find('/', i);
    if (j == std::string::npos) j = Path.size();
    // "." names nothing of its own; a zip may still carry it
    if (j > i && !(j == i + 1 && Path[i] == '.')) out.push_back(Path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The form has a fixed width because AddDay cuts year, month and day out of it by position.
std::string DayName(uint32_t UnixTime) {
  const time_t t = UnixTime;
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

TMountTree::TMountTree(std::string Backup, std::string RunMask, std::string DriveId, std::string Password)
    : FBackup(std::move(Backup)),
      FRunMask(std::move(RunMask)),
      FDriveId(std::move(DriveId)),
      FPassword(std::move(Password)),
      FRoot(std::make_shared<TMountNode>()) {
  // NewNode numbers from 2 on, so 1 belongs to the root alone.
  FRoot->Id = 1;
}

constexpr const char* kRuns = "runs";
constexpr const char* kVersions = "versions";

// "report.txt" of 2024-03-05 10:00 UTC: "report.txt.2024-03-05T1000Z.txt",
// with the seconds when the minute is taken already.
std::string VersionName(const std::string& Name, uint32_t UnixTime, bool Seconds) {
  const time_t t = UnixTime;
  struct tm tm {};
  gmtime_r(&t, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, Seconds ? "%Y-%m-%dT%H%M%SZ" : "%Y-%m-%dT%H%MZ", &tm);
  // The extension is repeated after the stamp so that the name still ends like the original. A
  // leading dot starts no extension: ".profile" becomes ".profile.2024-03-05T1000Z", while
  // "a.tar.gz" repeats just ".gz".
  const size_t dot = Name.find_last_of('.');
  const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : Name.substr(dot);
  return Name + "." + stamp + ext;
}

bool TMountTree::ReadRuns(std::map<std::string, uint32_t>& Runs, int64_t& Time) {
  struct stat st {};
  if (::stat(FBackup.c_str(), &st) != 0) return false;
  // The time is taken before the folder is listed: a run that arrives during the listing leaves
  // the folder with a newer time than the one kept, so the next CheckRuns reads the list again.
  Time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  std::vector<TDirEntry> runs;
  if (!ListFolder(AddPathDelimiter(FBackup), runs, true, FRunMask, true)) return false;
  for (const TDirEntry& e : runs)
    if (e.IsDir) Runs[e.Name] = e.Time;
  return true;
}

bool TMountTree::Scan(std::string& Error) {
  // Avoiding needs the resolved path. If realpath fails, FRealBackup stays empty and no folder is
  // skipped. The string comes from malloc, hence the free.
  if (char* real = ::realpath(FBackup.c_str(), nullptr)) {
    FRealBackup = real;
    std::free(real);
  }
  std::map<std::string, uint32_t> runs;
  if (!ReadRuns(runs, FBackupTime)) {
    Error = FBackup + ": " + std::strerror(errno);
    return false;
  }
  if (runs.empty()) {
    Error = Tr("No files found!");
    return false;
  }
  // The three fixed folders come before the first AddRun, which reaches them through Children[...]
  // and would dereference a null pointer if one were absent.
  TMountNode* latest = NewNode(*FRoot, kLatest, TMountNode::TType::Dir);
  latest->Loaded = false;
  // File times are 32 bits wide, so 2^32 lies past all of them and latest/ leaves none out.
  FDayCutOff[kLatest] = uint64_t{1} << 32;
  NewNode(*FRoot, kRuns, TMountNode::TType::Dir);
  TMountNode* versions = NewNode(*FRoot, kVersions, TMountNode::TType::Dir);
  versions->Loaded = false;
  versions->Versions = true;
  // This search goes through the whole backup, so it runs before the lock is taken; AddRun and
  // AddDay below expect the lock to be held.
  const std::map<std::string, uint32_t> days = FileDays(std::string());
  std::lock_guard<std::mutex> g(FLock);
  for (const auto& [name, time] : runs) AddRun(name, time);
  for (const auto& [day, time] : days) AddDay(day, time);
  return true;
}

// A day comes from the file's own time, not from that of its run, so one run can bring several
// days. For each day the newest time is kept, which becomes the time of its folder. It reads
// folders, so callers run it outside the lock.
std::map<std::string, uint32_t> TMountTree::FileDays(const std::string& Run) {
  TRunSearch search;
  Avoiding(search);
  std::map<std::string, uint32_t> days;
  search.OnFile = [&days](const TRunFile& File) {
    uint32_t& t = days[DayName(File.Time)];
    t = std::max(t, File.Time);
  };
  if (Run.empty())
    search.Search(AddPathDelimiter(FBackup), FRunMask, FDriveId);
  else if (FDriveId.empty())
    search.CollectRunFiles(AddPathDelimiter(FBackup) + Run, std::string());
  else
    search.ScanDriveDirs(AddPathDelimiter(FBackup) + Run, FDriveId);
  return days;
}

// A day that exists already only has its time raised; whether it must be built again is decided in
// CheckRuns. "2024-03-05" is cut into 2024, 3 and 5, and CutOffTime makes of them the bound that
// Build later gives to the search.
void TMountTree::AddDay(const std::string& Day, uint32_t Time) {
  TMountNode& root = *FRoot;
  if (!root.Children.count(Day)) {
    TRestoreDate date;
    date.Year = std::stoi(Day.substr(0, 4));
    date.Month = static_cast<unsigned>(std::stoi(Day.substr(5, 2)));
    date.Day = static_cast<unsigned>(std::stoi(Day.substr(8, 2)));
    FDayCutOff[Day] = CutOffTime(date);
    NewNode(root, Day, TMountNode::TType::Dir)->Loaded = false;
  }
  TMountNode& day = *root.Children[Day];
  day.Time = std::max(day.Time, Time);
}

void TMountTree::AddRun(const std::string& Name, uint32_t Time) {
  FRunTimes[Name] = Time;
  TMountNode& root = *FRoot;
  // FLatest only rises, so an older run that turns up late does not set back the times of the root
  // and its fixed folders.
  FLatest = std::max(FLatest, Time);
  root.Time = FLatest;
  TMountNode& latest = *root.Children[kLatest];
  latest.Time = FLatest;
  TMountNode& runs = *root.Children[kRuns];
  runs.Time = FLatest;
  TMountNode& versions = *root.Children[kVersions];
  versions.Time = FLatest;
  versions.Loaded = false;  // a new run brings new versions
  TMountNode* run = NewNode(runs, Name, TMountNode::TType::Dir);
  run->Loaded = false;
  run->Run = Name;
  run->Time = Time;
}

// Called on every Lookup, so the usual case costs one stat and one comparison. Only when the time
// differs are the runs listed and the new ones searched, without the lock; it is then taken once
// more to apply the result.
void TMountTree::CheckRuns() {
  struct stat st {};
  if (::stat(FBackup.c_str(), &st) != 0) return;  // away: what was seen stays shown
  const int64_t time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  {
    std::lock_guard<std::mutex> g(FLock);
    if (time == FBackupTime) return;
  }
  std::map<std::string, uint32_t> runs;
  int64_t read = 0;
  if (!ReadRuns(runs, read)) return;
  std::vector<std::string> added;
  {
    std::lock_guard<std::mutex> g(FLock);
    for (const auto& [name, time] : runs)
      if (!FRunTimes.count(name)) added.push_back(name);
  }
  // the days of a new run's files, searched outside the lock
  std::map<std::string, uint32_t> days;
  for (const std::string& name : added) days.merge(FileDays(name));
  std::lock_guard<std::mutex> g(FLock);
  FBackupTime = read;
  // A Load that began before this point finds the count changed and leaves its folder marked as
  // not loaded.
  ++FRunsRead;
  TMountNode& root = *FRoot;
  // a run that came changes every day from its oldest file's on; one that
  // went, any day
  uint64_t from = uint64_t{1} << 33;
  // The check is repeated because another thread may have added the same run while this one was
  // searching.
  for (const std::string& name : added)
    if (!FRunTimes.count(name)) AddRun(name, runs[name]);
  for (const auto& [day, time] : days) {
    AddDay(day, time);
    // Goes back from the day's cut-off by one day of 86400 seconds. With cut-offs that far apart,
    // the day before has cut == from and stays loaded, while this day, the later ones and latest/
    // have cut > from and are built again. The starting value 2^33 is above every cut-off and so
    // means that no day is touched.
    from = std::min<uint64_t>(from, FDayCutOff[day] - 86400);
  }
  for (auto it = FRunTimes.begin(); it != FRunTimes.end();) {
    if (runs.count(it->first)) {
      ++it;
      continue;
    }
    // Which days the lost run had files for is not recorded, so 0 puts every day up for building
    // again. A caller still holding the run's node keeps it alive through its shared_ptr.
    from = 0;
    root.Children[kRuns]->Children.erase(it->first);
    it = FRunTimes.erase(it);
  }
  for (const auto& [day, cut] : FDayCutOff)
    if (cut > from) root.Children[day]->Loaded = false;
  if (from != uint64_t{1} << 33) root.Children[kVersions]->Loaded = false;
}

std::vector<std::string> TMountTree::Days() {
  std::lock_guard<std::mutex> g(FLock);
  std::vector<std::string> out;
  // The map is ordered by name, which for YYYY-MM-DD is also the order of time. latest/ is in it
  // only for its cut-off.
  for (const auto& [day, cut] : FDayCutOff)
    if (day != kLatest) out.push_back(day);
  return out;
}

// Replaces whatever Parent has under Name, so callers look for a clash first. The map owns the
// node; the returned pointer is good only while the node stays there. Parent is either a node
// still private to one Load or part of the shared tree under the lock. FNextId is atomic because
// several loads may number nodes at once.
TMountNode* TMountTree::NewNode(TMountNode& Parent, const std::string& Name, TMountNode::TType Type) {
  auto node = std::make_shared<TMountNode>();
  node->Type = Type;
  node->Id = FNextId++;
  TMountNode* raw = node.get();
  Parent.Children[Name] = std::move(node);
  return raw;
}

void TMountTree::Avoiding(TRunSearch& Search) {
  if (FAvoid.empty() || FRealBackup.empty()) return;
  // The search gives paths that begin with FBackup as it was typed, while FAvoid is a resolved
  // path, so the prefix is exchanged before comparing. With FBackup "/b" that really is "/data/b",
  // the folder "/b/mnt" is compared as "/data/b/mnt". The callback keeps this, so the search must
  // not outlive the tree.
  Search.SkipFolder = [this](const std::string& Dir) {
    const std::string base = AddPathDelimiter(FBackup);
    return Dir.compare(0, base.size(), base) == 0 && FRealBackup + "/" + Dir.substr(base.size()) == FAvoid;
  };
}

// DayRoot is Load's private node, so it is filled without the lock. The result says whether the
// search saw everything: false keeps the folder from being marked as loaded, though what was found
// is still shown.
bool TMountTree::Build(TMountNode& DayRoot, uint64_t CutOff) {
  TRunSearch search;
  search.CutOff = CutOff;
  bool whole = true;  // a folder that could not be read (a run away) is looked at again next time
  search.FolderFailed = [&whole](const std::string&, int) { whole = false; };
  Avoiding(search);
  size_t known = 0;
  {
    std::lock_guard<std::mutex> g(FLock);
    known = FRunTimes.size();
  }
  // a run folder that is away (moved, a disk not there) is looked for again next time
  if (search.Search(AddPathDelimiter(FBackup), FRunMask, FDriveId) < known) whole = false;
  Fill(DayRoot, search.Candidates(), true);
  return whole;
}

// Like Build, but within one run folder and without a cut-off. Fill gets false for Archives, so a
// zip stays a file here.
bool TMountTree::BuildRun(TMountNode& RunRoot, const std::string& Run) {
  TRunSearch search;
  bool whole = true;
  search.FolderFailed = [&whole](const std::string&, int) { whole = false; };
  Avoiding(search);
  const std::string dir = AddPathDelimiter(FBackup) + Run;
  if (FDriveId.empty())
    search.CollectRunFiles(dir, std::string());
  else
    search.ScanDriveDirs(dir, FDriveId);
  Fill(RunRoot, search.Candidates(), false);
  return whole;
}

// Works in two passes: the search groups the stored files by restored path, then each group is
// laid out in order of time. Names can only be chosen once the whole group is known, since they
// depend on which minutes are already taken.
bool TMountTree::BuildVersions(TMountNode& Root) {
  TRunSearch search;
  bool whole = true;
  search.FolderFailed = [&whole](const std::string&, int) { whole = false; };
  Avoiding(search);
  // every stored file, by the name it restores to; each its own version
  std::map<std::vector<std::string>, std::vector<std::pair<uint32_t, std::string>>> files;
  search.OnFile = [&files](const TRunFile& File) {
    TClassifyAsk ask;
    ask.GzHeader = ask.Size = false;
    const TStoredFile f = ClassifyStoredFile(File.FullPath, File.Key, ask);
    std::vector<std::string> parts = Components(f.Name);
    if (!parts.empty()) files[std::move(parts)].push_back({File.Time, File.FullPath});
  };
  size_t known = 0;
  {
    std::lock_guard<std::mutex> g(FLock);
    known = FRunTimes.size();
  }
  if (search.Search(AddPathDelimiter(FBackup), FRunMask, FDriveId) < known) whole = false;
  for (auto& [parts, versions] : files) {
    std::vector<TMountNode*> path;
    TMountNode* dir = FolderOf(Root, parts, parts.size() - 1, path);
    if (!dir) continue;
    // Sorted by time, then by stored path, so the same set of files gets the same names at every
    // build, whatever order the search found them in.
    std::sort(versions.begin(), versions.end());
    for (const auto& [time, stored] : versions) {
      // Versions of 10:00:05 and 10:00:40 become report.txt.2024-03-05T1000Z.txt and
      // report.txt.2024-03-05T100040Z.txt: the earlier one has the short name, the later one the
      // seconds.
      std::string name = VersionName(parts.back(), time, false);
      if (dir->Children.count(name)) name = VersionName(parts.back(), time, true);
      if (dir->Children.count(name)) continue;  // one second, one version
      TClassifyAsk ask;
      ask.GzHeader = ask.Size = false;
      const TStoredFile f = ClassifyStoredFile(stored, stored, ask);
      TMountNode* n = NewNode(*dir, name, TMountNode::TType::File);
      n->Source = stored;
      n->Time = time;
      n->Kind = f.Kind;
      n->Encrypted = f.Encrypted;
      for (TMountNode* p : path) p->Time = std::max(p->Time, time);
    }
  }
  return whole;
}

// Only a Dir is entered: an archive in the way gives null just as a file does, so stored files are
// not mixed into an archive's entries. A clash can only be met among nodes that were there before,
// because everything below a newly made folder is new too; a null result therefore leaves no
// half-made folders behind.
TMountNode* TMountTree::FolderOf(TMountNode& From, const std::vector<std::string>& Parts, size_t Depth,
                                 std::vector<TMountNode*>& Path) {
  TMountNode* dir = &From;
  Path.assign(1, dir);
  for (size_t i = 0; i < Depth; ++i) {
    auto it = dir->Children.find(Parts[i]);
    if (it == dir->Children.end())
      dir = NewNode(*dir, Parts[i], TMountNode::TType::Dir);
    else if (it->second->Type == TMountNode::TType::Dir)
      dir = it->second.get();
    else
      return nullptr;  // a file of that name came first
    Path.push_back(dir);
  }
  return dir;
}

// Each candidate is placed by its restored name, and its time is raised into every folder above
// it, up to DayRoot. An archive gets only an unloaded node here; its directory is read when Lookup
// reaches it.
void TMountTree::Fill(TMountNode& DayRoot, const std::vector<TRunCandidate>& Candidates, bool Archives) {
  for (const TRunCandidate& c : Candidates) {
    TClassifyAsk ask;  // the name decides; only a name a zip may go under is looked inside
    ask.GzHeader = ask.Size = false;
    ask.Archive = Archives ? TArchiveLook::ByName : TArchiveLook::No;
    const TStoredFile f = ClassifyStoredFile(c.FullPath, c.Key, ask);
    const std::vector<std::string> parts = Components(f.Name);
    if (parts.empty()) continue;
    std::vector<TMountNode*> path;
    TMountNode* dir = FolderOf(DayRoot, parts, parts.size() - 1, path);
    // the search keeps the newest of the versions that restore to one name;
    // of two files that still meet (a file where a folder goes), Schedule
    // mode restores the first and refuses the other, and so does the mount
    if (!dir || dir->Children.count(parts.back())) continue;
    TMountNode* n = NewNode(*dir, parts.back(), f.Archive ? TMountNode::TType::Archive : TMountNode::TType::File);
    n->Source = c.FullPath;
    n->Time = c.TimeStamp;
    n->Kind = TStorageKind::Plain;
    if (n->Type == TMountNode::TType::Archive) {
      n->Loaded = false;
    } else {
      n->Kind = f.Kind;
      n->Encrypted = f.Encrypted;
    }
    for (TMountNode* p : path) p->Time = std::max(p->Time, c.TimeStamp);
  }
}

// Node is the private node of Load, which has copied Type and Source into it; the entries are hung
// below it, each pointing back to the same archive through Source.
bool TMountTree::LoadArchive(TMountNode& Node) {
  try {
    TZipRead zip(Node.Source);
    // a damaged archive shows as an empty folder; reading it says nothing
    // more, and it is read again on the next look
    if (!zip.ReadDirectory().Ok()) return false;
    for (int i = 0; i < zip.Directory().Count(); ++i) {
      const TPkHeader& h = *zip.Directory().Objects(i);
      const std::string& name = zip.Directory().Strings(i);
      // Names that IsSafeZipName refuses and links are left out of the tree.
      if (!IsSafeZipName(name) || h.IsLink()) continue;
      const std::vector<std::string> parts = Components(name);
      if (parts.empty()) continue;
      std::vector<TMountNode*> path;  // the archive, then its folders down to the entry
      TMountNode* dir = FolderOf(Node, parts, h.IsDir ? parts.size() : parts.size() - 1, path);
      if (!dir) continue;
      // a folder's time is that of the newest entry in it
      for (size_t k = 1; k < path.size(); ++k) path[k]->Time = std::max(path[k]->Time, h.UnixTime());
      // A folder entry is finished once FolderOf has made its folder. Of two entries with the same
      // path, the first in the directory is shown.
      if (h.IsDir || dir->Children.count(parts.back())) continue;
      TMountNode* n = NewNode(*dir, parts.back(), TMountNode::TType::File);
      n->Source = Node.Source;
      n->Kind = TStorageKind::ZipEntry;
      n->EntryName = name;
      // The place in the archive's directory, with the skipped entries counted, so it can be used
      // to find the entry there again.
      n->EntryIndex = i;
      n->Time = h.UnixTime();
      n->Encrypted = h.Encrypted();
      n->EntrySize = h.USize;
    }
  } catch (const std::exception&) {
    return false;  // as a damaged archive
  }
  return true;
}

std::string TMountTree::FirstEncrypted() {
  TRunSearch search;
  std::string first;
  // Poll turns false as soon as a file is found, to end the search early. OnFile tests first as
  // well, so a file still reported after that does not replace it.
  search.Poll = [&first] { return first.empty(); };
  search.OnFile = [&first](const TRunFile& File) {
    if (first.empty() && (IsEncFile(File.FullPath) || IsGzeFile(File.FullPath))) first = File.FullPath;
  };
  search.Search(AddPathDelimiter(FBackup), FRunMask, FDriveId);
  return first;
}

// True means that the password fits the encryption header; the data itself is not read.
bool TMountTree::PasswordOpens(const std::string& Path, const std::string& Password) {
  if (Password.empty()) return false;
  std::unique_ptr<TFileStream> source = TFileStream::OpenRead(Path);
  if (!source) return false;
  // In a gzip file the encryption header comes after the member's own header, so that one is read
  // first to move the stream there. A member without the encrypted flag is opened by no password.
  if (IsGzeFile(Path)) {
    std::string name;
    uint32_t time = 0;
    bool encrypted = false, sized = false;
    int64_t csize = 0, usize = 0;
    if (!ReadGzFirstHeader(*source, name, time, encrypted, csize, usize, sized).Ok() || !encrypted) return false;
  }
  // the verifier after the salt: a wrong password is told at once
  TEncryption enc(Password, 0, 4096);
  return enc.ReadHeader(*source);
}

// Call it under the lock. A node that still stands for the same stored content is put into Fresh
// in place of its new twin, so its number stays and callers holding it see the current tree. After
// the swap Old has the new set, and what is gone is released together with Fresh.
void TMountTree::Merge(TMountNode& Old, TMountNode& Fresh) {
  for (auto& [name, fresh] : Fresh.Children) {
    auto it = Old.Children.find(name);
    if (it == Old.Children.end()) continue;
    TMountNode& old = *it->second;
    // A newer version from another run has another Source, so it comes in as a new node with a new
    // number instead of changing the old one under its readers.
    if (old.Type != fresh->Type || old.Source != fresh->Source || old.Kind != fresh->Kind ||
        old.EntryIndex != fresh->EntryIndex)
      continue;
    old.Time = fresh->Time;
    if (old.Type == TMountNode::TType::Dir) Merge(old, *fresh);
    fresh = it->second;  // an archive keeps what it loaded
  }
  Old.Children.swap(Fresh.Children);
}

// Two threads may build the same folder at once; each works on its own node, and the first
// complete result stands. Top, the first part of the path, finds the cut-off of a day or of
// latest/.
void TMountTree::Load(const std::shared_ptr<TMountNode>& Node, const std::string& Top) {
  TMountNode fresh;
  fresh.Type = Node->Type;
  fresh.Source = Node->Source;
  bool whole = false;
  uint64_t runs = 0;
  {
    std::lock_guard<std::mutex> g(FLock);
    // Noted before the search: if the count goes from 4 to 5 while the folder is built, the result
    // is shown but Loaded stays false, and the next Lookup builds it again.
    runs = FRunsRead;
  }
  if (Node->Type == TMountNode::TType::Archive) {
    whole = LoadArchive(fresh);
  } else if (!Node->Run.empty()) {
    whole = BuildRun(fresh, Node->Run);
  } else if (Node->Versions) {
    whole = BuildVersions(fresh);
  } else {
    uint64_t cut = 0;
    {
      std::lock_guard<std::mutex> g(FLock);
      auto it = FDayCutOff.find(Top);
      if (it == FDayCutOff.end()) return;
      cut = it->second;
    }
    whole = Build(fresh, cut);
  }
  std::lock_guard<std::mutex> g(FLock);
  if (Node->Loaded) return;  // another thread was first
  Merge(*Node, fresh);
  // a run that came or went meanwhile: built again at the next look
  Node->Loaded = whole && runs == FRunsRead;
}

// Loads each folder on the way before looking into it. For "/2024-03-06/docs/a.txt" the root is
// there since Scan, the day is built if needed, and docs came with the day. A shared_ptr is held
// at each step, so a Merge in another thread cannot free the node between two locks.
std::shared_ptr<TMountNode> TMountTree::Lookup(const std::string& Path) {
  const std::vector<std::string> parts = Components(Path);
  CheckRuns();
  std::shared_ptr<TMountNode> node = FRoot;
  for (size_t i = 0;; ++i) {
    if (node->IsDirLike()) {
      bool loaded;
      {
        std::lock_guard<std::mutex> g(FLock);
        loaded = node->Loaded;
      }
      if (!loaded) Load(node, parts.empty() ? std::string() : parts[0]);
    }
    // Tested after the load, so a folder that is returned has had its entries looked for and can
    // go straight to List.
    if (i == parts.size()) return node;
    if (!node->IsDirLike()) return nullptr;
    std::lock_guard<std::mutex> g(FLock);
    auto it = node->Children.find(parts[i]);
    if (it == node->Children.end()) return nullptr;
    node = it->second;
  }
}

// Copies names and numbers under the lock, so the result stays valid when the tree changes
// afterwards. It loads nothing: Dir should come from Lookup.
std::vector<TMountTree::TListed> TMountTree::List(const TMountNode& Dir) {
  std::vector<TListed> out;
  std::lock_guard<std::mutex> g(FLock);
  out.reserve(Dir.Children.size());
  for (const auto& [name, child] : Dir.Children) out.push_back({name, child->Id, child->IsDirLike()});
  return out;
}

// On failure errno is left as stat set it, and Facts reads it from there.
bool TMountTree::StoredId(const std::string& Path, TStoredId& Id) {
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return false;
  Id.Dev = st.st_dev;
  Id.Ino = st.st_ino;
  Id.Size = st.st_size;
  Id.MTimeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return true;
}

// Takes the cheapest source for the size: the zip directory, the stored size, the gzip header, and
// only then a full pass over the data. SizeExact stays false where the size is an estimate or
// unknown.
int TMountTree::LookAt(const TMountNode& Node, TFileFacts& Facts, std::string& Reason) {
  Facts.Encrypted = Node.Encrypted;
  if (Node.Kind == TStorageKind::ZipEntry) {
    Facts.Size = Node.EntrySize;
    Facts.SizeExact = true;
    return 0;
  }
  std::unique_ptr<TFileStream> source = TFileStream::OpenRead(Node.Source);
  if (!source) {
    // The open may fail without setting errno; EIO then keeps the result from being 0, which would
    // mean success.
    const int err = errno ? errno : EIO;
    Reason = std::strerror(err);
    return -err;
  }
  const int64_t stored = source->Size();
  if (stored < 0) {
    Reason = std::strerror(EIO);
    return -EIO;
  }
  if (Node.Kind == TStorageKind::Plain) {
    Facts.Size = stored;
    Facts.SizeExact = true;
    return 0;
  }
  std::unique_ptr<TEncryption> enc;
  if (!FPassword.empty()) enc = std::make_unique<TEncryption>(FPassword, 0, static_cast<int>(kTransferBufSize));
  if (Node.Kind == TStorageKind::Encrypted) {
    // no length field: the salt and verifier of the stream's own key mode,
    // and the code, come off the stored size
    Facts.Encrypted = true;
    // An estimate for when there is no password or it does not fit: with a 16-byte salt the
    // overhead is 16 + 2 + 10 = 28, so 1028 stored bytes show as 1000. If the header can be read
    // with the password, its real sizes replace the estimate.
    int64_t overhead = SaltLength(KeyModeForPassword(FPassword)) + 2 + 10;
    if (enc && enc->ReadHeader(*source)) {
      overhead = enc->GetHeaderSize() + enc->GetTrailerSize();
      Facts.SizeExact = true;
    }
    // A stored file shorter than the overhead would otherwise get a negative size, which stands
    // for unknown.
    Facts.Size = std::max<int64_t>(0, stored - overhead);
    return 0;
  }
  std::string name;
  uint32_t time = 0;
  int64_t csize = 0, usize = 0;
  bool sized = false;
  const TErrorCode code = ReadGzFirstHeader(*source, name, time, Facts.Encrypted, csize, usize, sized);
  if (!code.Ok()) {
    Reason = FormatText(Tr("its gzip header cannot be read (%s)"), {GetErrorText(code)});
    return -EIO;
  }
  Facts.Size = usize;
  if (sized) {
    Facts.SizeExact = true;
    return 0;
  }
  // Without the size subfield the trailer has only the last member's size
  // modulo 4 GiB: one pass over the data counts it.
  if (Facts.Encrypted && !enc) return 0;  // not known until read with the password
  // Reading the header has moved the stream on, and the decoder needs the file from its first
  // byte.
  if (source->Seek(0, SEEK_SET) != 0) {
    Reason = std::strerror(EIO);
    return -EIO;
  }
  TBytePipeline pipe(kTransferBufSize);
  TGzDecode gz;
  gz.Enc = enc.get();
  TNullSink sink;
  const TErrorCode counted = DecodeGz(*source, pipe, sink, gz);
  Facts.Size = sink.Count();
  Facts.SizeExact = true;
  // A failed check still returns 0: it is a finding about the file, kept in its facts, so the long
  // pass is not repeated until the stored file changes.
  if (!counted.Ok()) {
    Facts.Failed = true;
    Facts.Reason = gz.Reason.empty() ? GetErrorText(counted) : GetErrorText(counted) + " (" + gz.Reason + ")";
  }
  return 0;
}

// The file's identity is taken before the look. If the file changes meanwhile, the facts are kept
// under the old identity, the next call finds a different one and looks again.
int TMountTree::Facts(const TMountNode& Node, TFileFacts& Out, std::string& Reason) {
  TStoredId id;
  if (!StoredId(Node.Source, id)) {
    const int err = errno;
    Reason = std::strerror(err);
    return -err;
  }
  const std::string key = FactsKey(Node);
  {
    std::lock_guard<std::mutex> g(FLock);
    auto it = FFiles.find(key);
    if (it != FFiles.end() && it->second.Id == id) {
      Out = it->second.Facts;
      return 0;
    }
  }
  TFileFacts facts;
  if (const int r = LookAt(Node, facts, Reason); r != 0) return r;
  std::lock_guard<std::mutex> g(FLock);
  TFileState& state = FFiles[key];
  // Another thread may have finished the same look first; its facts and generation then stand, so
  // that one state of a file has one number. Generation 0 marks an entry that was only just
  // created by FFiles[key], as real ones start at 1.
  if (!(state.Id == id) || state.Facts.Generation == 0) {
    facts.Generation = FNextGeneration++;
    state.Id = id;
    state.Facts = facts;
  }
  Out = state.Facts;
  return 0;
}

// The generation ties the size to the state the reader had opened: a reader of generation 7 that
// ends after the file became generation 8 changes nothing.
void TMountTree::SetExactSize(const TMountNode& Node, uint64_t Generation, int64_t Size) {
  std::lock_guard<std::mutex> g(FLock);
  auto it = FFiles.find(FactsKey(Node));
  if (it == FFiles.end() || it->second.Facts.Generation != Generation) return;
  it->second.Facts.Size = Size;
  it->second.Facts.SizeExact = true;
}

// Besides the generation, the file's present identity is compared, because the file may have
// changed without Facts having looked at it since. The stat comes before the lock, which is not
// held during file access.
void TMountTree::SetFailed(const TMountNode& Node, uint64_t Generation, const std::string& Reason) {
  TStoredId id;
  if (!StoredId(Node.Source, id)) return;
  std::lock_guard<std::mutex> g(FLock);
  auto it = FFiles.find(FactsKey(Node));
  if (it == FFiles.end() || it->second.Facts.Generation != Generation || !(it->second.Id == id)) return;
  it->second.Facts.Failed = true;
  it->second.Facts.Reason = Reason;
}

}  // namespace tsr::mount
