// The folders a mount shows: one per day on which a stored file was last
// written (YYYY-MM-DD, UTC) holding the tree Schedule mode restores for that
// day, latest/, and runs/RUN/ with each run's own files (its zip
// archives as files there, as a Directory-mode restore writes them), and
// versions/ with every stored version of each file side by side
// (report.txt.2024-03-05T1000Z.txt, the time of that version). The run
// folders are read again when the backup folder's time changes. Packed and encrypted files go under their restored
// names; zip archives become folders of their entries. Built on first look;
// a look that failed (a run folder away, an archive that cannot be opened)
// keeps nothing and is made again on the next access. Every call may come
// from any thread: one lock guards the tree, and it is never held while a
// file is read or a folder searched.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "browse/BackupListing.h"
#include "engine/RunSearch.h"

namespace tsr::mount {

struct TMountNode {
  enum class TType { Dir, File, Archive };
  TType Type = TType::Dir;
  uint64_t Id = 0;
  uint32_t Time = 0;
  std::map<std::string, std::shared_ptr<TMountNode>> Children;  // folders and archives; under the tree's lock
  bool Loaded = true;                                           // a day's or an archive's entries are there
  std::string Source;                                           // the stored file (the archive of an entry)
  TStorageKind Kind = TStorageKind::Plain;
  std::string EntryName;  // zip entry
  int EntryIndex = -1;
  int64_t EntrySize = -1;  // zip entry: its size in the directory
  std::string Run;         // runs/RUN: the run folder whose own files it holds
  bool Versions = false;   // versions/: every stored version of every file
  bool Encrypted = false;
  bool IsDirLike() const { return Type != TType::File; }
};

// What is known of one stored file's (or zip entry's) unpacked content,
// shared by every folder that shows it, and forgotten when the stored file
// changes (its size, time or inode).
struct TFileFacts {
  int64_t Size = -1;
  bool SizeExact = false;   // false: a reader must be let past Size (direct I/O)
  bool Failed = false;      // its check failed: every open fails until the stored file changes
  std::string Reason;       // why it failed
  bool Encrypted = false;   // a gzip member's header flag, or .enc
  uint64_t Generation = 0;  // names this state of the stored file, for the cache too
};

class TMountTree {
 public:
  TMountTree(std::string Backup, std::string RunMask, std::string DriveId, std::string Password);
  // Finds the run folders and their days; false with Error when there are none.
  bool Scan(std::string& Error);
  // The day folders, oldest first.
  std::vector<std::string> Days();
  // The first encrypted stored file (.enc, .gze) of the backup, empty when there is none.
  std::string FirstEncrypted();
  // Whether Password (Windows-1252 bytes) opens the encrypted stored file at Path.
  static bool PasswordOpens(const std::string& Path, const std::string& Password);
  // Before the mount serves: the password its files are read with.
  void SetPassword(std::string Password) { FPassword = std::move(Password); }
  // A folder the search never enters (the mount point), as realpath gives it.
  void Avoid(std::string RealPath) { FAvoid = std::move(RealPath); }
  // The node of a path of the mount ("/", "/2024-03-06/docs/a.txt"); null when there is none.
  std::shared_ptr<TMountNode> Lookup(const std::string& Path);
  struct TListed {
    std::string Name;
    uint64_t Id;
    bool Dir;
  };
  // The entries of a folder node, as they are now.
  std::vector<TListed> List(const TMountNode& Dir);
  // The facts of a file node, looked at again when its stored file changed.
  // 0, or -errno: the stored file is not there, or (-EIO) its header cannot
  // be read; Reason then says why. Nothing of a failed look is kept.
  int Facts(const TMountNode& Node, TFileFacts& Out, std::string& Reason);
  // A reader met the end: the exact size, unless the stored file changed since Generation.
  void SetExactSize(const TMountNode& Node, uint64_t Generation, int64_t Size);
  // A reader's check failed. Kept only while the stored file stays as it is;
  // a stored file that went away failed no check.
  void SetFailed(const TMountNode& Node, uint64_t Generation, const std::string& Reason);
  TMountNode& Root() { return *FRoot; }

 private:
  struct TStoredId {
    uint64_t Dev = 0, Ino = 0;
    int64_t Size = -1, MTimeNs = 0;
    bool operator==(const TStoredId&) const = default;
  };
  struct TFileState {
    TStoredId Id;
    TFileFacts Facts;
  };
  static bool StoredId(const std::string& Path, TStoredId& Id);
  static std::string FactsKey(const TMountNode& Node) { return Node.Source + '\n' + Node.EntryName; }
  // Fills a folder not yet loaded, outside the lock.
  void Load(const std::shared_ptr<TMountNode>& Node, const std::string& Top);
  bool Build(TMountNode& DayRoot, uint64_t CutOff);
  bool BuildRun(TMountNode& RunRoot, const std::string& Run);
  bool BuildVersions(TMountNode& Root);
  // The candidates of a search as the tree under Root; Archives: zip
  // archives as folders of their entries, else as the files they are.
  void Fill(TMountNode& Root, const std::vector<TRunCandidate>& Candidates, bool Archives);
  void Avoiding(TRunSearch& Search);
  // The run folders, read again when the backup folder's time changed:
  // new days and runs appear, and the days a new run reaches are built again.
  void CheckRuns();
  bool ReadRuns(std::map<std::string, uint32_t>& Runs, int64_t& Time);
  void AddRun(const std::string& Name, uint32_t Time);  // under the lock
  // The days on which stored files were last written, each with its newest
  // file's time: of one run folder, or of all when Run is empty.
  std::map<std::string, uint32_t> FileDays(const std::string& Run);
  void AddDay(const std::string& Day, uint32_t Time);  // under the lock
  bool LoadArchive(TMountNode& Node);
  // The first facts of a file: its header, or one pass over its data.
  int LookAt(const TMountNode& Node, TFileFacts& Facts, std::string& Reason);
  TMountNode* NewNode(TMountNode& Parent, const std::string& Name, TMountNode::TType Type);
  // The folder that the first Depth of Parts name below From, the folders on
  // the way made as needed and listed in Path (From first); null when a file
  // stands there.
  TMountNode* FolderOf(TMountNode& From, const std::vector<std::string>& Parts, size_t Depth,
                       std::vector<TMountNode*>& Path);
  // Takes what a new look found into Old, keeping the nodes (and numbers) of what stayed.
  void Merge(TMountNode& Old, TMountNode& Fresh);

  std::string FBackup, FRunMask, FDriveId, FPassword;
  std::string FAvoid, FRealBackup;
  std::map<std::string, uint64_t> FDayCutOff;  // the days and latest/; under the lock from Scan on
  std::map<std::string, uint32_t> FRunTimes;   // the run folders and their times; under the lock
  int64_t FBackupTime = 0;                     // the backup folder's time when its runs were read
  uint64_t FRunsRead = 0;                      // counts the changes of the run list; under the lock
  std::shared_ptr<TMountNode> FRoot;
  std::mutex FLock;  // the tree below FRoot, FFiles, FNextGeneration
  std::map<std::string, TFileState> FFiles;
  std::atomic<uint64_t> FNextId{2};
  uint64_t FNextGeneration = 1;
  uint32_t FLatest = 0;
};

}  // namespace tsr::mount
