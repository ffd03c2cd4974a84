// What a run does with a target: whether an existing file is overwritten
// (the overwrite mode, its time tolerance, the read-only bit), and whether
// another source of this run has already taken the same target.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/PathAt.h"
#include "util/StringArena.h"

namespace tsr {

struct TRestoreOptions;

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
  std::vector<uint32_t> FSlots;  // open addressing: record index + 1, 0 free
  TStringArena FPaths, FSources;  // apart, so that each keeps its last folder
};

}  // namespace tsr
