/*
 * Compiles a pattern into a list of tokens and tests a path by carrying the set of reachable
 * positions through that list, so nothing is ever backtracked. Pattern and path pass through the
 * same normalization, which is what allows comparing them byte by byte. The filter stores compiled
 * patterns with an include or exclude mark and reads them from the newest back, stopping at the
 * first that decides. Stripping leading names stands apart and edits the path in place.
 */
#include "util/PathPattern.h"

#include "util/Utf8.h"

namespace tsr {

namespace {

std::string Normalized(const std::string& Text, bool IgnoreCase) {
  std::string s = IgnoreCase ? FoldUtf8(Text) : Text;
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Length of the character that starts at Text[I]; a stray byte counts as one.
size_t CharLength(const std::string& Text, size_t I) {
  char32_t cp;
  const size_t n = DecodeUtf8(Text, I, cp);
  return n ? n : 1;
}

}  // namespace

TPathPattern::TPathPattern(const std::string& Pattern, bool IgnoreCase) : FText(Pattern), FIgnoreCase(IgnoreCase) {
  std::string p = Normalized(Pattern, IgnoreCase);
  // Trailing slashes go before the search for "/" below, so "logs/" remains a name pattern that
  // may stand at any depth. A lone "/" is kept.
  while (p.size() > 1 && p.back() == '/') {
    p.pop_back();
    FFoldersOnly = true;
  }
  const bool anchored = p.find('/') != std::string::npos || p.find("**") != std::string::npos;
  size_t i = 0;
  if (!p.empty() && p[0] == '/') i = 1;
  // a name pattern may stand at any depth: as if written "**/name"
  if (!anchored) FTokens.push_back({TTok::AnyFolders, 0});
  while (i < p.size()) {
    if (p.compare(i, 3, "**/") == 0) {
      FTokens.push_back({TTok::AnyFolders, 0});
      i += 3;
    } else if (p.compare(i, 2, "**") == 0) {
      FTokens.push_back({TTok::AnyRun, 0});
      i += 2;
    } else if (p[i] == '*') {
      // "***" is "**" followed by "*": both allow any run
      if (FTokens.empty() || FTokens.back().Kind != TTok::Star) FTokens.push_back({TTok::Star, 0});
      ++i;
    } else if (p[i] == '?') {
      FTokens.push_back({TTok::One, 0});
      ++i;
    } else {
      FTokens.push_back({TTok::Byte, static_cast<unsigned char>(p[i])});
      ++i;
    }
  }
}

bool TPathPattern::Matches(const std::string& Path) const {
  std::string t = Normalized(Path, FIgnoreCase);
  size_t start = 0;
  while (start < t.size() && t[start] == '/') ++start;
  t.erase(0, start);
  const size_t n = t.size();
  // reach[j]: the tokens so far match t[0, j)
  std::vector<char> reach(n + 1, 0), next(n + 1, 0);
  reach[0] = 1;
  for (const TToken& tok : FTokens) {
    std::fill(next.begin(), next.end(), 0);
    bool any = false;
    switch (tok.Kind) {
      case TTok::Byte:
        for (size_t j = 0; j < n; ++j)
          if (reach[j] && static_cast<unsigned char>(t[j]) == tok.Byte) next[j + 1] = 1;
        break;
      case TTok::One:
        for (size_t j = 0; j < n; ++j)
          if (reach[j] && t[j] != '/') next[j + CharLength(t, j)] = 1;
        break;
      case TTok::Star: {
        bool run = false;
        for (size_t j = 0; j <= n; ++j) {
          // A star cannot take a "/", so a run begun earlier ends here; it starts again only if
          // the tokens before reached this very position.
          if (j > 0 && t[j - 1] == '/') run = false;
          run = run || reach[j];
          next[j] = run;
        }
        break;
      }
      case TTok::AnyRun:
        for (size_t j = 0; j <= n; ++j) {
          any = any || reach[j];
          next[j] = any;
        }
        break;
      case TTok::AnyFolders:
        // nothing, or whole names each followed by "/"
        for (size_t j = 0; j <= n; ++j) {
          // any is updated after its use, so it speaks of earlier positions only: a jump lands
          // just after a "/" that follows the place where the token began.
          next[j] = reach[j] || (any && j > 0 && t[j - 1] == '/');
          any = any || reach[j];
        }
        break;
    }
    reach.swap(next);
  }
  for (size_t j = 1; j <= n; ++j) {
    if (!reach[j]) continue;
    if (j < n && t[j] == '/') return true;  // one of its folders
    if (j == n && !FFoldersOnly) return true;
  }
  return n == 0 && reach[0] && !FFoldersOnly;
}

void TPathFilter::Include(const std::string& Pattern, bool IgnoreCase) {
  FRules.push_back({TPathPattern(Pattern, IgnoreCase), true});
}

void TPathFilter::Exclude(const std::string& Pattern, bool IgnoreCase) {
  FRules.push_back({TPathPattern(Pattern, IgnoreCase), false});
}

bool TPathFilter::Wants(const std::string& Path) const {
  for (auto it = FRules.rbegin(); it != FRules.rend(); ++it)
    if (it->Pattern.Matches(Path)) return it->Include;
  return FRules.empty() || !FRules.front().Include;
}

bool TPathFilter::SkipsFolder(const std::string& Folder) const {
  // "a/b/" matches only what takes the folder itself, never a file named so
  const std::string asFolder = Folder + "/";
  for (auto it = FRules.rbegin(); it != FRules.rend(); ++it) {
    if (it->Include) return false;
    if (it->Pattern.Matches(asFolder)) return true;
  }
  return false;
}

// Delimiters are skipped before each name and once more at the end, so doubled or leading ones
// never count as names: "/a//b/c" with Count 1 leaves "b/c". With too few names Path ends up
// empty.
bool StripComponents(std::string& Path, int Count) {
  size_t at = 0;
  const auto delim = [](char c) { return c == '/' || c == '\\'; };
  for (int k = 0; k < Count; ++k) {
    while (at < Path.size() && delim(Path[at])) ++at;
    while (at < Path.size() && !delim(Path[at])) ++at;
  }
  while (at < Path.size() && delim(Path[at])) ++at;
  Path.erase(0, at);
  return !Path.empty();
}

}  // namespace tsr
