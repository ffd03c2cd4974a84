// What a run does with a target: where it goes below the target folder
// (reached without following links), whether an existing file is
// overwritten (the overwrite mode, its time tolerance, the read-only bit),
// and whether another source of this run has already taken the same target.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/PathAt.h"
#include "util/StringArena.h"

namespace tsr {

struct TRestoreOptions;
class TRunFlow;

// The overwrite decision for a target at Place, made from Options at the
// moment of the call; Release may clear the read-only bit of a target that
// is to be overwritten. A name new in a folder Tree made needs no look.
// Place's SeenFree tells whether the name was free.
bool DecideOverwrite(TTargetTree& Tree, const TRestoreOptions& Options, TDestPlace& Place, uint32_t SourceTime,
                     bool Release);

// The targets a run wrote (or would write), by their folded key: a second
// source whose target comes out the same must not replace the first in silence.
// A run of millions of files keeps per target a 64-bit hash of the key and
// its names in one arena; a hash that matches is confirmed on the name.
class TWrittenTargets {
 public:
  using THash = uint64_t (*)(const std::string& Folded);
  // Hash: for tests, one that makes keys collide
  explicit TWrittenTargets(THash Hash = nullptr);
  void Clear();
  // A target written before under this name or, where Tree's folder ignores
  // letter case, one that differs only in case: Message names both sources.
  bool Taken(const TTargetTree& Tree, const std::string& TargetPath, const std::string& Source,
             std::string& Message) const;
  void Note(const std::string& TargetPath, const std::string& Source);
  size_t Count() const { return FRecords.size(); }

 private:
  struct TRecord {
    uint64_t Hash;  // of the folded key
    TStringArena::TRef Path, Source;
  };
  // The records whose folded key is Folded, in the order they were noted.
  std::vector<uint32_t> SameFolded(const std::string& Folded, uint64_t Hash) const;
  void Insert(uint32_t Index);
  std::deque<TRecord> FRecords;  // grows without moving what it holds
  THash FHash;
  std::vector<uint32_t> FSlots;   // open addressing: record index + 1, 0 free
  TStringArena FPaths, FSources;  // apart, so that each keeps its last folder
};

// The target folder of a run and the decisions about the targets below it.
class TTargetDecision {
 public:
  // Options are read at the moment of each decision; Flow waits for a file
  // still being written where a folder is to be made.
  TTargetDecision(const TRestoreOptions& Options, TRunFlow& Flow) : FOptions(Options), FFlow(Flow) {}

  // The target folder the user named (Options.Target at the run's start).
  const std::string& Root() const { return FRoot; }
  void SetRoot(const std::string& Root) { FRoot = Root; }
  // A run's start: nothing taken yet; the folder the user named is the one
  // link that is followed, below it none is.
  void Begin(bool Open);
  // A run's end: the folder closed, the targets forgotten.
  void End();

  // The folder and name of a target below the target folder, reached without
  // following links. Create makes missing folders. False with Message when a
  // link, a file or an error stands in the way; a folder that is merely
  // missing (and not to be made) answers true with an invalid Place.
  bool Place(const std::string& TargetPath, bool Create, TDestPlace& Place, std::string& Message);
  // Makes a folder below the target (no link followed); false with Message.
  bool MakeFolder(const std::string& Folder, std::string& Message);
  // The overwrite decision (DecideOverwrite above) in the open target folder.
  bool Decide(TDestPlace& Place, uint32_t SourceTime, bool Release) {
    return DecideOverwrite(FTree, FOptions, Place, SourceTime, Release);
  }
  // The decision for a path; outside a run the path is taken as it stands.
  // A target below a link is never decided for (false).
  bool Check(const std::string& TargetPath, uint32_t SourceTime);
  // A target this run already wrote (or would write), under this name or,
  // where the target's folder ignores letter case, one that differs only in
  // case, gives a failure message.
  bool Taken(const std::string& TargetPath, const std::string& Source, std::string& Message) const {
    return FWritten.Taken(FTree, TargetPath, Source, Message);
  }
  void Note(const std::string& TargetPath, const std::string& Source) { FWritten.Note(TargetPath, Source); }
  // Dir is the target folder itself (a target inside the source).
  bool IsTargetFolder(const std::string& Dir) const { return FTree.IsOpen() && FTree.IsRootFolder(Dir); }
  // A folder this run made: whatever is restored into it is new.
  bool IsNewFolder(const std::string& Folder) const { return FTree.IsNewFolder(Folder); }

 private:
  const TRestoreOptions& FOptions;
  TRunFlow& FFlow;
  std::string FRoot;
  TTargetTree FTree;         // the target folder, open while a run writes
  TWrittenTargets FWritten;  // the targets of this run so far
};

}  // namespace tsr
