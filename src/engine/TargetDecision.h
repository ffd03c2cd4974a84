// What a run does with a target: whether an existing file is overwritten
// (the overwrite mode, its time tolerance, the read-only bit), and whether
// another source of this run has already taken the same target.
#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/PathAt.h"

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
class TWrittenTargets {
 public:
  void Clear() { FWritten.clear(); }
  // A target written before under this name or, where Tree's folder ignores
  // letter case, one that differs only in case: Message names both sources.
  bool Taken(const TTargetTree& Tree, const std::string& TargetPath, const std::string& Source,
             std::string& Message) const;
  void Note(const std::string& TargetPath, const std::string& Source);

 private:
  struct TWritten {
    std::string Path;    // the target as the run named it
    std::string Source;  // what was restored there
  };
  std::unordered_map<std::string, std::vector<TWritten>> FWritten;
};

}  // namespace tsr
