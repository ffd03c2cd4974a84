// The search of a scheduled backup: its run folders, the drive folders inside
// them, every stored file below, and the newest version of each file written
// before a cut-off. Schedule mode restores what it finds; the listings of
// versions and of a day read the same search.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace tsr {

namespace engine {
struct TDirEntry;
}

// One stored file met by the search.
struct TRunFile {
  const std::string& Run;       // the run folder's name
  const std::string& Drive;     // the drive folder's name, empty without one
  const std::string& Key;       // path below the run (or drive) folder, stored form
  const std::string& FullPath;  // the stored file
  uint32_t Time;                // its last-write time, UTC Unix seconds
};

// The newest version of one file: of the stored files that restore to one
// name (a.txt in one run, a.txt.gz in a later one), the one written last.
struct TRunCandidate {
  std::string Key;       // relative path of the newest version, its letter case
  std::string FullPath;  // that version
  uint32_t TimeStamp;    // its last-write time
  std::string Run;       // the run folder that holds it ("RUN/DRIVE" inside a drive folder)
};

class TRunSearch {
 public:
  TRunSearch();
  ~TRunSearch();

  // Files written at or after it are left out; the default leaves out none.
  uint64_t CutOff = uint64_t{1} << 32;
  // Not empty: only the folders on the way to this relative path and below
  // it are entered (letter case ignored); the files of the folders entered
  // are all met. Schedule mode searches everything.
  std::string Within;
  // .gz and .gze files restore unpacked, under the name without the extension.
  bool Unpack = true;

  // Hooks, each optional. Poll runs before each folder is searched and every
  // thousand or so entries while one is read; false ends the search there.
  // NextRun runs before each run or drive folder;
  // false ends the search. SkipFolder leaves a folder out (no delimiter at
  // its end). FolderFailed gets a folder that could not be read and errno.
  // OnFile sees every file before the cut-off, in the order of the search.
  // PruneFolder gets each folder below a run (or drive) folder as its path
  // below it, stored form, and leaves it out when true: for folders nothing
  // below which is wanted, so that the candidates wanted stay the same (a
  // folder left out whose name differs only in letter case from one searched
  // could have merged with it: Search then searches again without leaving
  // any out).
  std::function<bool()> Poll;
  std::function<bool()> NextRun;
  std::function<bool(const std::string& Dir)> SkipFolder;
  std::function<bool(const std::string& Rel)> PruneFolder;
  std::function<void(const std::string& Dir, int Errno)> FolderFailed;
  std::function<void(const TRunFile& File)> OnFile;

  // Searches every run folder of Source (a folder path with its delimiter,
  // or empty) that matches RunMask; with a DriveMask only the matching
  // drive folders inside each run. Answers the number of run folders.
  size_t Search(const std::string& Source, const std::string& RunMask, const std::string& DriveMask);
  // The files of Base/Rel and of all its sub-folders (links are not followed).
  void CollectRunFiles(const std::string& Base, const std::string& Rel);
  // CollectRunFiles for each folder of RunDir that matches DriveMask.
  void ScanDriveDirs(const std::string& RunDir, const std::string& DriveMask);

  // The newest version of every restored name, in the order they were first found.
  const std::vector<TRunCandidate>& Candidates() const { return FCandidates; }
  void Clear();

 private:
  struct TIndex;
  std::string RunLabel() const;
  void SearchRuns(const std::string& Source, const std::vector<engine::TDirEntry>& Runs, const std::string& DriveMask);
  void Failed(const std::string& Dir, int Errno);
  std::vector<TRunCandidate> FCandidates;
  std::unique_ptr<TIndex> FIndex;
  std::string FRun;    // the run folder being searched
  std::string FDrive;  // its drive folder being searched
  bool FInSearch = false;
  // while PruneFolder is used: the folded paths of the folders left out and
  // of those searched, and the folders already reported as failed
  bool FPruning = false;
  bool FAgain = false;
  std::unordered_set<std::string> FPruned, FEntered, FReported;
};

}  // namespace tsr
