// Patterns over restored paths, for choosing what to list, find or restore.
//
//   *    any run of characters within one name
//   ?    one character (not a separator)
//   **   any run of characters across names; "a/**/b" also matches "a/b"
//
// Paths and patterns use "/" between names; a "\" counts as "/" too, so a
// Windows user may type either. A pattern without "/" matches a name at any
// depth ("*.tmp", "cache"); one with "/" matches from the top ("docs/*.txt";
// a leading "/" is allowed). A pattern matches a path when it matches the
// whole path or one of its folders, so "cache" also matches "a/cache/x".
// A trailing "/" restricts it to folders: "logs/" matches "logs/a.txt" but
// not a file named "logs". Matching is linear in the path for a given pattern.
#pragma once
#include <string>
#include <vector>

namespace tsr {

class TPathPattern {
 public:
  explicit TPathPattern(const std::string& Pattern, bool IgnoreCase = false);
  bool Matches(const std::string& Path) const;
  const std::string& Text() const { return FText; }

 private:
  enum class TTok : unsigned char { Byte, One, Star, AnyRun, AnyFolders };
  struct TToken {
    TTok Kind;
    unsigned char Byte;
  };
  std::string FText;
  std::vector<TToken> FTokens;
  bool FIgnoreCase;
  bool FFoldersOnly = false;
};

// Include and exclude rules in the order given: the last rule that matches a
// path decides. A path no rule matches is kept, unless the first rule is an
// include ("--include '*.doc'" alone keeps only the documents).
class TPathFilter {
 public:
  void Include(const std::string& Pattern, bool IgnoreCase = false);
  void Exclude(const std::string& Pattern, bool IgnoreCase = false);
  bool Empty() const { return FRules.empty(); }
  bool Wants(const std::string& Path) const;
  // A folder whose walk can be left out: the last rule that matches it is an
  // exclude and no include follows it (a later include could take a file below).
  bool SkipsFolder(const std::string& Folder) const;

 private:
  struct TRule {
    TPathPattern Pattern;
    bool Include;
  };
  std::vector<TRule> FRules;
};

// Path without its first Count names ("/" or "\\" between them), as tar's
// --strip-components; false when it has no name left.
bool StripComponents(std::string& Path, int Count);

}  // namespace tsr
