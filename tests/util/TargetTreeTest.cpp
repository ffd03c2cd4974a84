#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "support/TestSupport.h"
#include "platform/PathAt.h"

namespace tsr {
namespace {

using test::TempDir;

// One request to the tree: a place for Path (made when Create), then
// whether its name counts as certainly free.
struct TAsk {
  std::string Path;  // below the root
  bool Create;
  bool Free;  // expected from ClaimFree
};

struct TClaimCase {
  const char* Name;
  std::vector<std::string> Existing;  // folders there before the tree opens
  std::vector<TAsk> Asks;
};

class ClaimFreeTest : public ::testing::TestWithParam<TClaimCase> {};

TEST_P(ClaimFreeTest, OnlyNewNamesInFoldersMadeJustNow) {
  const TClaimCase& c = GetParam();
  TempDir dir;
  for (const std::string& e : c.Existing) ASSERT_EQ(::mkdir((dir / e).c_str(), 0755), 0) << e;
  TTargetTree tree;
  ASSERT_TRUE(tree.Open(dir.Path()));
  if (!tree.ExactNames()) GTEST_SKIP() << "the temporary folder's file system is not one the tree trusts";
  for (const TAsk& a : c.Asks) {
    TDestPlace place;
    TTreeFailure failure;
    ASSERT_TRUE(tree.Place(dir / a.Path, a.Create, place, failure)) << a.Path << ": " << failure.Errno;
    EXPECT_EQ(tree.ClaimFree(place), a.Free) << a.Path;
  }
}

// A place asked for with Create is one about to be written: never free after.
const TClaimCase kClaimCases[] = {
    {"NewFolder",
     {},
     {{"d/a.txt", true, false}, {"d/b.txt", false, true}, {"d/b.txt", false, false}, {"d/a.txt", false, false}}},
    // a case-blind lookup would find the first name for the second
    {"FoldedAlike",
     {},
     {{"d/x", true, false},
      {"d/Read Me.TXT", false, true},
      {"d/read me.txt", false, false},
      {"d/ÄRGER", false, true},
      {"d/ärger", false, false}}},
    {"PlacedForWriting",
     {},
     {{"d/x", true, false}, {"d/X", false, false}, {"d/y", true, false}, {"d/Y", false, false}, {"d/z", false, true}}},
    {"FolderThereBefore", {"d"}, {{"d/a.txt", true, false}, {"d/b.txt", false, false}}},
    {"RootThereBefore", {}, {{"a.txt", true, false}, {"b.txt", false, false}}},
    // once another folder was reached, a return finds a folder that may hold anything
    {"LeftAndReturned",
     {},
     {{"d/a", true, false}, {"d/b", false, true}, {"e/a", true, false}, {"e/b", false, true}, {"d/c", false, false}}},
    // the parent of a folder made below it is no longer the folder reached last
    {"ParentOfMade",
     {},
     {{"d/a", true, false}, {"d/sub/a", true, false}, {"d/sub/b", false, true}, {"d/b", false, false}}},
};
INSTANTIATE_TEST_SUITE_P(TargetTree, ClaimFreeTest, ::testing::ValuesIn(kClaimCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// Only the folder reached last counts as new, and only when the tree made it.
TEST(TargetTree, IsNewFolderAnswersForTheFolderMadeLast) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "old").c_str(), 0755), 0);
  TTargetTree tree;
  ASSERT_TRUE(tree.Open(dir.Path()));
  if (!tree.ExactNames()) GTEST_SKIP() << "the temporary folder's file system is not one the tree trusts";
  TDestPlace place;
  TTreeFailure failure;
  ASSERT_TRUE(tree.Place(dir / "d/e/a", true, place, failure));
  EXPECT_TRUE(tree.IsNewFolder(dir / "d/e"));
  EXPECT_FALSE(tree.IsNewFolder(dir / "d"));  // made, but not the folder reached last
  EXPECT_FALSE(tree.IsNewFolder(dir / "d/e/a"));
  EXPECT_FALSE(tree.IsNewFolder(dir.Path()));  // the root is never new
  ASSERT_TRUE(tree.Place(dir / "old/a", true, place, failure));
  EXPECT_FALSE(tree.IsNewFolder(dir / "old"));
  EXPECT_FALSE(tree.IsNewFolder(dir / "d/e"));  // left: it may hold anything now
}

TEST(TargetTree, NothingIsFreeAfterTheTreeIsReopened) {
  TempDir dir;
  TTargetTree tree;
  ASSERT_TRUE(tree.Open(dir.Path()));
  if (!tree.ExactNames()) GTEST_SKIP() << "the temporary folder's file system is not one the tree trusts";
  TDestPlace place;
  TTreeFailure failure;
  ASSERT_TRUE(tree.Place(dir / "d/a", true, place, failure));
  ASSERT_TRUE(tree.ClaimFree(TDestPlace{place.Dir, "b"}));
  ASSERT_TRUE(tree.Open(dir.Path()));
  TDestPlace again;
  ASSERT_TRUE(tree.Place(dir / "d/c", false, again, failure));
  EXPECT_FALSE(tree.ClaimFree(again));
  // a place from before holds a folder the tree no longer vouches for
  EXPECT_FALSE(tree.ClaimFree(TDestPlace{place.Dir, "e"}));
}

// The key under which the run compares targets: folded below the root where
// folders ignore letter case, byte for byte where they keep it.
TEST(TargetTree, CompareKeyFoldsWhereTheFolderIgnoresCase) {
  TempDir dir;
  ASSERT_EQ(::mkdir((dir / "T").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((dir / "T/D2").c_str(), 0755), 0);
  TTargetTree tree;
  ASSERT_TRUE(tree.Open(dir / "T"));
  if (!tree.ExactNames()) GTEST_SKIP() << "the temporary folder's file system is not one the tree trusts";
  const std::string root = dir / "T";
  struct Case {
    std::string Path;    // below the root
    std::string Folded;  // its key where folders ignore case
  } cases[] = {{"A.txt", "a.txt"}, {"D2/X.BIN", "d2/x.bin"}, {"New/Sub/ÄB.txt", "new/sub/äb.txt"}, {"d2/X", "d2/x"}};
  for (bool blind : {false, true}) {
    TreatFoldersAsCaseBlind(blind);
    for (const Case& c : cases) {
      EXPECT_EQ(tree.CompareKey(root + "/" + c.Path), root + "/" + (blind ? c.Folded : c.Path)) << c.Path;
      // no tree (a dry run into a folder still to be made): the nearest folder there decides
      TTargetTree closed;
      const std::string missing = dir / "missing";
      EXPECT_EQ(closed.CompareKey(missing + "/" + c.Path),
                blind ? FoldUtf8(missing + "/" + c.Path) : missing + "/" + c.Path);
    }
  }
  TreatFoldersAsCaseBlind(false);
}

}  // namespace

TEST(TargetTree, ProbeTellsByTheNamesInTheFolder) {
  // here names are exact: a name looked up with its letters swapped is
  // missing, or another file; a folder of no name with a letter cannot tell
  struct Case {
    std::vector<std::string> Names;
    int Answer;
  } cases[] = {
      {{}, -1}, {{"123", "4-5"}, -1}, {{"A.txt"}, 0}, {{"9", "readme"}, 0}, {{"x", "X"}, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const std::string& n : c.Names) test::WriteFileText(dir / n, "data of " + n);
    TDirRef d = OpenFolderPath(dir.Path());
    ASSERT_TRUE(d);
    EXPECT_EQ(ProbeFoldsNames(d->Fd()), c.Answer) << ::testing::PrintToString(c.Names);
  }
}

}  // namespace tsr
