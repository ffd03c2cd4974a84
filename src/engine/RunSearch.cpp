#include "engine/RunSearch.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"

namespace tsr {

using namespace engine;

namespace {

// Files taken between two polls within one folder (one less than a power of two).
constexpr size_t kPollEvery = 1023;

// The length of the name Key restores to (RestoredName): without ".gz" or
// ".gze" when unpacking, without ".enc" always. Asked for every file, so
// without a copy.
size_t RestoredLength(const std::string& Key, bool Unpack) {
  const size_t dot = Key.rfind('.');
  const size_t delim = Key.rfind(PathDelim);
  if (dot == std::string::npos || (delim != std::string::npos && dot < delim)) return Key.size();
  const std::string_view ext(Key.data() + dot + 1, Key.size() - dot - 1);
  auto is = [&ext](std::string_view Word) {
    if (ext.size() != Word.size()) return false;
    for (size_t i = 0; i < ext.size(); ++i)
      if ((ext[i] | 0x20) != Word[i]) return false;
    return true;
  };
  return (Unpack && (is("gz") || is("gze"))) || is("enc") ? dot : Key.size();
}

}  // namespace

// Keys are looked up by the folded text of the name they restore to; the
// list keeps the order in which keys were first found. Names that differ
// only in letter case within one run folder are two files (only a person can
// have put them there), so a folded key may stand for several candidates.
struct TRunSearch::TIndex {
  std::unordered_map<std::string, std::vector<size_t>> ByKey;
  std::vector<uint32_t> LastRun;  // per candidate: the run folder that last held it
  uint32_t Run = 0;               // the run folder being searched
};

TRunSearch::TRunSearch() = default;
TRunSearch::~TRunSearch() = default;

std::string TRunSearch::RunLabel() const { return FDrive.empty() ? FRun : FRun + "/" + FDrive; }

void TRunSearch::Clear() {
  FCandidates.clear();
  FIndex.reset();
}

size_t TRunSearch::Search(const std::string& Source, const std::string& RunMask, const std::string& DriveMask) {
  std::vector<TDirEntry> runs;
  if (!ListFolder(Source, runs, true, RunMask, false)) Failed(StripTrailingDelims(Source), errno);
  // a file beside the run folders (a log) is no run
  std::erase_if(runs, [](const TDirEntry& e) { return !e.IsDir; });
  FInSearch = true;
  FPruning = static_cast<bool>(PruneFolder);
  FAgain = false;
  SearchRuns(Source, runs, DriveMask);
  // a folder left out and one searched that differ only in letter case:
  // their files could have been versions of one another
  const bool clash = FPruning && std::any_of(FPruned.begin(), FPruned.end(),
                                             [this](const std::string& p) { return FEntered.contains(p); });
  FPruning = false;
  FPruned.clear();
  FEntered.clear();
  if (clash) {
    Clear();
    FAgain = true;
    SearchRuns(Source, runs, DriveMask);
    FAgain = false;
  }
  FReported.clear();
  FInSearch = false;
  return runs.size();
}

void TRunSearch::SearchRuns(const std::string& Source, const std::vector<TDirEntry>& Runs,
                            const std::string& DriveMask) {
  for (const TDirEntry& e : Runs) {
    if (NextRun && !NextRun()) break;
    FRun = e.Name;
    FDrive.clear();
    if (DriveMask.empty())
      CollectRunFiles(Source + e.Name, std::string());
    else
      ScanDriveDirs(Source + e.Name, DriveMask);
  }
}

void TRunSearch::Failed(const std::string& Dir, int Errno) {
  if (!FolderFailed) return;
  // searched again: what the first search reported stands
  if (FAgain && FReported.contains(Dir)) return;
  if (FPruning) FReported.insert(Dir);
  FolderFailed(Dir, Errno);
}

void TRunSearch::ScanDriveDirs(const std::string& RunDir, const std::string& DriveMask) {
  std::string pattern = DriveMask.empty() ? std::string("*.*") : DriveMask;
  std::vector<TDirEntry> entries;
  if (!ListFolder(RunDir, entries, true, pattern, false)) {
    Failed(RunDir, errno);
    return;
  }
  if (!FInSearch) FRun = LastName(StripTrailingDelims(RunDir));
  for (const TDirEntry& e : entries) {
    if (!e.IsDir) continue;  // a file beside the drive folders
    if (NextRun && !NextRun()) return;
    FDrive = e.Name;
    CollectRunFiles(JoinPath(RunDir, e.Name), std::string());
  }
  FDrive.clear();
}

void TRunSearch::CollectRunFiles(const std::string& Base, const std::string& Rel) {
  std::string folder = Rel.empty() ? AddPathDelimiter(Base) : JoinPath(AddPathDelimiter(Base), Rel);
  folder = AddPathDelimiter(folder);
  if (Poll && !Poll()) return;
  if (IsJunction(StripTrailingDelims(folder), false)) return;
  if (SkipFolder && SkipFolder(StripTrailingDelims(folder))) return;
  if (!FIndex) FIndex = std::make_unique<TIndex>();
  if (Rel.empty()) {
    FIndex->Run++;
    // called on its own (not from Search): the folder is the run
    if (!FInSearch && FDrive.empty()) FRun = LastName(StripTrailingDelims(Base));
  }
  const uint32_t run = FIndex->Run;
  // a folder of many files still sees Pause and Stop while it is read
  const auto stopped = [this] { return Poll && !Poll(); };
  std::vector<TDirEntry> entries;
  if (!ListFolder(folder, entries, false, std::string(), true, stopped)) {
    if (errno != ECANCELED) Failed(StripTrailingDelims(folder), errno);
    return;
  }
  size_t seen = 0;
  for (const TDirEntry& e : entries) {
    if ((++seen & kPollEvery) == 0 && stopped()) return;
    if (e.IsDir) continue;
    if (e.Time >= CutOff) continue;
    std::string key = Rel.empty() ? e.Name : JoinPath(Rel, e.Name);
    if (OnFile) {
      const std::string full = folder + e.Name;
      OnFile(TRunFile{FRun, FDrive, key, full, e.Time});
    }
    const size_t restored = RestoredLength(key, Unpack);
    // the extension is ASCII, so it is as long folded
    std::string folded = FoldCase(key);
    folded.resize(folded.size() - (key.size() - restored));
    std::vector<size_t>& same = FIndex->ByKey[folded];
    // the version of the same name, else one that restores to the same name
    // (stored packed in one run, plain in another), else one of another
    // letter case from another run folder; a sibling of this run folder that
    // differs in letter case is a file of its own
    size_t found = SIZE_MAX;
    for (size_t i : same)
      if (FCandidates[i].Key == key) found = i;
    if (found == SIZE_MAX)
      for (size_t i : same) {
        const std::string& other = FCandidates[i].Key;
        if (std::string_view(other).substr(0, RestoredLength(other, Unpack)) ==
            std::string_view(key).substr(0, restored)) {
          found = i;
          break;
        }
      }
    if (found == SIZE_MAX)
      for (size_t i : same)
        if (FIndex->LastRun[i] != run) {
          found = i;
          break;
        }
    if (found == SIZE_MAX) {
      same.push_back(FCandidates.size());
      FIndex->LastRun.push_back(run);
      FCandidates.push_back({key, folder + e.Name, e.Time, RunLabel()});
      continue;
    }
    FIndex->LastRun[found] = run;
    TRunCandidate& info = FCandidates[found];
    if (info.TimeStamp < e.Time) {
      info.Key = key;  // the letter case and the storage follow the newer version
      info.FullPath = folder + e.Name;
      info.TimeStamp = e.Time;
      info.Run = RunLabel();
    }
  }
  for (const TDirEntry& e : entries) {
    if (!e.IsDir) continue;
    std::string sub = Rel.empty() ? e.Name : JoinPath(Rel, e.Name);
    if (!Within.empty() && !LiesBelow(Within, sub) && !LiesBelow(sub, Within)) continue;
    if (FPruning) {
      const bool out = PruneFolder(sub);
      (out ? FPruned : FEntered).insert(FoldCase(sub));
      if (out) continue;
    }
    CollectRunFiles(Base, sub);
  }
}

}  // namespace tsr
