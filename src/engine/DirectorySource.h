// Directory mode's source: a folder of the backup and everything below it,
// files before sub-folders, each in name order; or the entries of an
// archive below a path in it. Handed to the engine's executor in that order.
#pragma once
#include <string>

#include "engine/ModeSource.h"

namespace tsr {

class TDirectorySource : private TSourceParts {
 public:
  explicit TDirectorySource(const TSourceParts& Parts) : TSourceParts(Parts) {}
  // One run of Directory mode over Options.SelectedFolder.
  void Run();

 private:
  // A level of the source tree and everything below it.
  void Tree(const std::string& SourceRoot, const std::string& TargetRoot, const std::string& Rel);
  // The entries of an archive below Prefix.
  void ZipTree(const std::string& Archive, const std::string& Prefix, const std::string& TargetRoot);
};

}  // namespace tsr
