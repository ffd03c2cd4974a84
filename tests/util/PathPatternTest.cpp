#include "util/PathPattern.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tsr {
namespace {

struct TMatchCase {
  const char* Pattern;
  const char* Path;
  bool IgnoreCase;
  bool Matches;
};

class PathPatternMatch : public ::testing::TestWithParam<TMatchCase> {};

TEST_P(PathPatternMatch, AsTheRulesSay) {
  const TMatchCase& c = GetParam();
  EXPECT_EQ(TPathPattern(c.Pattern, c.IgnoreCase).Matches(c.Path), c.Matches) << c.Pattern << " against " << c.Path;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PathPatternMatch,
    ::testing::Values(
        // a name at any depth
        TMatchCase{"*.txt", "a.txt", false, true}, TMatchCase{"*.txt", "docs/deep/a.txt", false, true},
        TMatchCase{"*.txt", "a.txt.gz", false, false}, TMatchCase{"*.txt", "a.TXT", false, false},
        TMatchCase{"*.txt", "a.TXT", true, true}, TMatchCase{"ÄRGER*", "docs/ärger.doc", true, true},
        TMatchCase{"ÄRGER*", "docs/ärger.doc", false, false},
        // a folder's name takes what is below it
        TMatchCase{"cache", "a/cache/x.bin", false, true}, TMatchCase{"cache", "a/cached/x.bin", false, false},
        TMatchCase{"logs/", "logs/a.txt", false, true}, TMatchCase{"logs/", "logs", false, false},
        TMatchCase{"logs", "logs", false, true},
        // "*" stays in one name, "**" crosses them
        TMatchCase{"docs/*.txt", "docs/a.txt", false, true}, TMatchCase{"docs/*.txt", "docs/sub/a.txt", false, false},
        TMatchCase{"docs/*.txt", "x/docs/a.txt", false, false}, TMatchCase{"/docs/*.txt", "docs/a.txt", false, true},
        TMatchCase{"docs/**/a.txt", "docs/a.txt", false, true},
        TMatchCase{"docs/**/a.txt", "docs/1/2/3/a.txt", false, true},
        TMatchCase{"docs/**/a.txt", "docs/1/xa.txt", false, false}, TMatchCase{"**/a.txt", "a.txt", false, true},
        TMatchCase{"**.txt", "x/y/z.txt", false, true}, TMatchCase{"**", "anything/at/all", false, true},
        TMatchCase{"d*s", "docs/a", false, true},
        // "?" is one character, also outside ASCII, never a separator
        TMatchCase{"?.txt", "é.txt", false, true}, TMatchCase{"?.txt", "ab.txt", false, false},
        TMatchCase{"a?b", "a/b", false, false},
        // either separator
        TMatchCase{"docs\\*.txt", "docs/a.txt", false, true}, TMatchCase{"docs/*.txt", "docs\\a.txt", false, true},
        // many stars stay linear and exact
        TMatchCase{"*a*a*a*a*a*a*a*a*b", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, false},
        TMatchCase{"*a*a*a*a*b", "xaxaxaxaxb", false, true}));

TEST(PathFilter, TheLastMatchingRuleDecides) {
  TPathFilter f;
  f.Exclude("tmp");
  f.Include("tmp/keep.txt");
  EXPECT_TRUE(f.Wants("a.txt"));  // no rule: kept, the first rule is an exclude
  EXPECT_FALSE(f.Wants("tmp/x.txt"));
  EXPECT_TRUE(f.Wants("tmp/keep.txt"));

  TPathFilter only;
  only.Include("*.doc");
  only.Exclude("old/");
  EXPECT_TRUE(only.Wants("a/b.doc"));
  EXPECT_FALSE(only.Wants("a/b.txt"));  // no rule: left out, the first rule is an include
  EXPECT_FALSE(only.Wants("old/b.doc"));

  TPathFilter none;
  EXPECT_TRUE(none.Empty());
  EXPECT_TRUE(none.Wants("anything"));
}

TEST(PathFilter, AFolderIsLeftUnwalkedOnlyWhenNothingBelowItCanBeWanted) {
  struct TCase {
    std::vector<std::pair<bool, const char*>> Rules;  // true: include
    const char* Folder;
    bool Skips;
  };
  const std::vector<TCase> cases = {
      {{{false, "cache"}}, "a/cache", true},
      {{{false, "cache/"}}, "cache", true},
      {{{false, "cache"}}, "cached", false},
      {{{false, "*.txt"}}, "docs", false},
      // a later include may want a file below it
      {{{false, "cache"}, {true, "*.txt"}}, "cache", false},
      // an earlier include does not
      {{{true, "*.txt"}, {false, "cache"}}, "cache", true},
      // an include alone leaves every folder to be walked
      {{{true, "docs/**"}}, "other", false},
      {{{false, "docs/*"}}, "docs/sub", true},
      {{}, "anything", false},
  };
  for (const TCase& c : cases) {
    TPathFilter f;
    for (const auto& [include, pattern] : c.Rules) {
      if (include)
        f.Include(pattern);
      else
        f.Exclude(pattern);
    }
    EXPECT_EQ(f.SkipsFolder(c.Folder), c.Skips) << c.Folder;
    // what it skips holds nothing the filter wants
    if (c.Skips) {
      EXPECT_FALSE(f.Wants(std::string(c.Folder) + "/x.txt")) << c.Folder;
    }
  }
}

TEST(PathPattern, StripComponentsLeavesOutLeadingNames) {
  struct TCase {
    const char* Path;
    int Count;
    const char* Left;  // nullptr: no name left
  };
  const TCase cases[] = {
      {"a/b/c.txt", 0, "a/b/c.txt"}, {"a/b/c.txt", 1, "b/c.txt"}, {"a/b/c.txt", 2, "c.txt"},
      {"a/b/c.txt", 3, nullptr},     {"a/b/c.txt", 9, nullptr},   {"a\\b\\c.txt", 1, "b\\c.txt"},
      {"/a//b/c.txt", 1, "b/c.txt"}, {"c.txt", 1, nullptr},       {"", 0, nullptr},
  };
  for (const TCase& c : cases) {
    std::string p = c.Path;
    EXPECT_EQ(StripComponents(p, c.Count), c.Left != nullptr) << c.Path << " " << c.Count;
    if (c.Left) {
      EXPECT_EQ(p, c.Left) << c.Path << " " << c.Count;
    }
  }
}

}  // namespace
}  // namespace tsr
