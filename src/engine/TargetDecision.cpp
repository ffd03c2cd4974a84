// The overwrite decision and the targets a run has taken.
#include "engine/TargetDecision.h"

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string_view>

#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "platform/FileLayer.h"

namespace tsr {

using namespace engine;

bool DecideOverwrite(TTargetTree& Tree, const TRestoreOptions& Options, TDestPlace& Place, uint32_t SourceTime,
                     bool Release) {
  // existence and time are read through a link standing at the name; the
  // write itself replaces the link, never what it points to. A name new in
  // a folder this run made needs no look.
  const TPlaceStat st = Tree.ClaimFree(Place) ? TPlaceStat{} : StatPlace(Place, true);
  const bool exists = st.Exists && !st.IsDir;
  // nothing there, or a link to nothing: nothing the commit would refuse
  Place.SeenFree = Place.Valid() && !st.Exists;
  bool yes = false;
  switch (Options.Overwrite) {
    case TOverwriteMode::Always:
      yes = true;
      break;
    case TOverwriteMode::Never:
      yes = !exists;
      break;
    case TOverwriteMode::OnlyOlder:
      if (!exists) {
        yes = true;
      } else {
        uint32_t targetTime = FileTimeToUnixTime(TFileTime{st.MTimeSec, st.MTimeNsec});
        int64_t d = static_cast<int32_t>(SourceTime - targetTime);
        yes = d > Options.DeltaTime;
        if (yes && Options.DstIgnore) yes = std::llabs(d - 3600) > Options.DeltaTime;
      }
      break;
  }
  if (yes && exists && Release && Options.ReleaseProtected) {
    const TPlaceStat own = StatPlace(Place);
    if (own.ReadOnly) ReleasePlace(Place);
  }
  return yes;
}

namespace {
uint64_t KeyHash(const std::string& Folded) { return std::hash<std::string_view>{}(Folded); }
}  // namespace

TWrittenTargets::TWrittenTargets(THash Hash) : FHash(Hash ? Hash : KeyHash) {}

void TWrittenTargets::Clear() {
  FRecords.clear();
  FSlots.clear();
  FPaths.Clear();
  FSources.Clear();
}

std::vector<uint32_t> TWrittenTargets::SameFolded(const std::string& Folded, uint64_t Hash) const {
  std::vector<uint32_t> found;
  if (FSlots.empty()) return found;
  const size_t mask = FSlots.size() - 1;
  for (size_t s = Hash & mask; FSlots[s] != 0; s = (s + 1) & mask) {
    const uint32_t i = FSlots[s] - 1;
    // another key of the same hash is told apart by its name
    if (FRecords[i].Hash == Hash && FoldCase(TargetKey(FPaths.Get(FRecords[i].Path))) == Folded) found.push_back(i);
  }
  std::sort(found.begin(), found.end());
  return found;
}

void TWrittenTargets::Insert(uint32_t Index) {
  const size_t mask = FSlots.size() - 1;
  size_t s = FRecords[Index].Hash & mask;
  while (FSlots[s] != 0) s = (s + 1) & mask;
  FSlots[s] = Index + 1;
}

bool TWrittenTargets::Taken(const TTargetTree& Tree, const std::string& TargetPath, const std::string& Source,
                            std::string& Message) const {
  const std::string key = TargetKey(TargetPath);
  const std::string folded = FoldCase(key);
  const std::vector<uint32_t> same = SameFolded(folded, FHash(folded));
  if (same.empty()) return false;
  const TRecord* before = nullptr;
  for (uint32_t i : same)
    if (TargetKey(FPaths.Get(FRecords[i].Path)) == key) before = &FRecords[i];
  if (!before) {
    // a name that differs only in letter case is the same file where the
    // target's folder ignores case; asked only when such a name was written
    const std::string mine = Tree.CompareKey(TargetPath);
    for (uint32_t i : same)
      if (Tree.CompareKey(FPaths.Get(FRecords[i].Path)) == mine) {
        before = &FRecords[i];
        break;
      }
  }
  if (!before) return false;
  Message = SameTargetText(Source, FSources.Get(before->Source));
  return true;
}

void TWrittenTargets::Note(const std::string& TargetPath, const std::string& Source) {
  const std::string key = TargetKey(TargetPath);
  const std::string folded = FoldCase(key);
  const uint64_t hash = FHash(folded);
  for (uint32_t i : SameFolded(folded, hash))
    if (TargetKey(FPaths.Get(FRecords[i].Path)) == key) return;
  // half full at most, so that a miss ends soon
  if ((FRecords.size() + 1) * 2 > FSlots.size()) {
    FSlots.assign(FSlots.empty() ? 1024 : FSlots.size() * 2, 0);
    for (uint32_t i = 0; i < FRecords.size(); ++i) Insert(i);
  }
  FRecords.push_back({hash, FPaths.AddPath(TargetPath), FSources.AddPath(Source)});
  Insert(static_cast<uint32_t>(FRecords.size() - 1));
}

}  // namespace tsr
