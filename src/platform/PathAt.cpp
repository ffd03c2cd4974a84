// Folders held open and the restore target: what both sides share; each
// side's calls are in posix/ and win/.
#include "platform/PathAt.h"

#include <cerrno>
#include <utility>

#include "platform/FileLayer.h"
#include "platform/PathAtParts.h"

namespace tsr {

// Doubled, leading and trailing separators vanish, so "/a//b/" gives "a" and "b"; "." and ".." are
// kept as names.
std::vector<std::string> PathComponents(const std::string& Path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < Path.size()) {
    size_t j = Path.find_first_of(PathDelims, i);
    if (j == std::string::npos) j = Path.size();
    if (j > i) parts.push_back(Path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string JoinComponents(const std::vector<std::string>& Parts) {
  std::string out;
  for (const std::string& p : Parts) {
    if (!out.empty()) out += PathDelim;
    out += p;
  }
  return out;
}

// Folder and Name are filled even when the answer is false: "a/" gives folder "a" and an empty
// name.
bool SplitLeaf(const std::string& Rel, std::string& Folder, std::string& Name) {
  const size_t slash = Rel.find_last_of(PathDelims);
  Folder = slash == std::string::npos ? std::string() : Rel.substr(0, slash);
  Name = slash == std::string::npos ? Rel : Rel.substr(slash + 1);
  return !(Name.empty() || Name == "." || Name == "..");
}

TDirRef TTargetTree::OpenFolder(const std::string& Rel, bool Create, TTreeFailure& Failure) {
  if (!FRoot) {
    Failure = {ENOENT, FRootPath, false};
    return nullptr;
  }
  std::vector<std::string> parts = PathComponents(Rel);
  const std::string rel = JoinComponents(parts);
  if (rel.empty()) return FRoot;
  // Both sides are compared without stray separators, so a run of files in one folder reuses its
  // handle.
  if (FLast && SamePath(rel, FLastRel)) return FLast;
  // start from the longest prefix already open
  TDirRef cur = FRoot;
  size_t i = 0;
  // With "a/b" open, "a/b/c" starts at i = 2 and only "c" is left to open; "a/bc" starts from the
  // root, since a prefix must end at a delimiter.
  if (FLast && PathIsBelowOrSame(rel, FLastRel)) {
    cur = FLast;
    i = PathComponents(FLastRel).size();
  }
  return OpenBelow(std::move(cur), parts, i, rel, Create, Failure);
}

bool TTargetTree::PlaceBelow(const std::string& Path, const std::string& Rel, bool Create, TDestPlace& Out,
                             TTreeFailure& Failure) {
  std::string folder, name;
  if (!SplitLeaf(Rel, folder, name)) {
    Failure = {EINVAL, Path, false};
    return false;
  }
  TDirRef dir = OpenFolder(folder, Create, Failure);
  if (!dir) return false;
  // Out is written only once the folder is open, so a failure leaves it as it was.
  Out.Dir = std::move(dir);
  Out.Name = std::move(name);
  // (where the tree trusts no folder it made, Windows among them, this claims nothing)
  if (Create) ClaimFree(Out);
  return true;
}

// This drops only the tree's own references: a folder stays open while a TDestPlace still shares
// it. Clearing FLastMade makes ClaimFree and IsNewFolder answer false.
void TTargetTree::Close() {
  FRoot.reset();
  FLast.reset();
  FLastRel.clear();
  FRootPath.clear();
  FLastMade = false;
  FLastNames.clear();
}

}  // namespace tsr
