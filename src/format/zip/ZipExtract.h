// Internal to the zip reader: the symbolic-link entries, which the public
// layer restores itself rather than through a worker.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Stream.h"
#include "format/zip/ZipFormat.h"

namespace tsr {

class TPkHeader;
class TZipFileList;

// The names of an archive as the restore leaves them on disk, for following
// a link text through the links the archive makes; the texts read on the way
// are kept.
class TZipLinks {
 public:
  explicit TZipLinks(const TZipFileList& List);
  enum class TKind {
    Absent,  // nothing of the archive at or below that path
    Plain,   // a file or folder (or a folder on the way to one)
    Link,    // a link entry and nothing else of that name
    Unsure,  // a link entry and another of that name, or differing in case
  };
  // What the archive puts at Path (parts joined by "/", no "." or empty part).
  TKind Lookup(const std::string& Path, const TPkHeader*& Link) const;
  // True unless Target, a relative link text read from the folder Base, leads
  // outside the target folder.
  bool StaysInside(TStream& Archive, int64_t Limit, std::vector<std::string> Base, const std::string& Target);

 private:
  // the text of another link entry; null when that link would not be made
  const std::string* LinkText(TStream& Archive, int64_t Limit, const TPkHeader& Link);
  struct TNode {
    const TPkHeader* Link = nullptr;  // the first link entry of this name
    std::string Name;                 // its path as written
    int Links = 0;
    bool Other = false;
  };
  std::unordered_map<std::string, TNode> FNodes;  // by folded path
  std::unordered_map<const TPkHeader*, std::optional<std::string>> FTexts;
};

// Reads the link text of Entry (its local header lies before Limit) and,
// when the text is relative and stays inside TargetRoot, makes the link at
// TargetRoot/EntryPath; Create false only checks.
TZipResult ExtractZipLink(TStream& Archive, int64_t Limit, const TPkHeader& Entry, TZipLinks& Links,
                          const std::string& TargetRoot, const std::string& EntryPath, bool Create);

}  // namespace tsr
