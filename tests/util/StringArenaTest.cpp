#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/StringArena.h"

namespace tsr {
namespace {

TEST(StringArena, EveryStringComesBackAsAdded) {
  // folders shared and not, the empty string, a path without a folder, a
  // string longer than a block, and folders that come back after another
  const std::vector<std::string> texts = {
      "",
      "plain",
      "/target/some folder/a.txt",
      "/target/some folder/b.txt",
      "/target/other/b.txt",
      "/target/some folder/c.txt",
      "archive.zip:inner/entry",
      "C:\\dir\\name.txt",
      "ab/c",
      "trailing/",
      std::string(3 << 20, 'x') + "/long leaf",
      "after/the long one",
  };
  TStringArena arena;
  std::vector<TStringArena::TRef> plain, paths;
  for (const std::string& t : texts) {
    plain.push_back(arena.Add(t));
    paths.push_back(arena.AddPath(t));
  }
  for (size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(texts[i], arena.Get(plain[i])) << i;
    EXPECT_EQ(texts[i], arena.Get(paths[i])) << i;
  }
}

TEST(StringArena, PathsOfOneFolderCostTheirLeafAndFewBlocks) {
  TStringArena arena;
  std::vector<TStringArena::TRef> refs;
  const std::string folder = "/a/target/folder/of/some/length/";
  for (int i = 0; i < 100000; ++i) refs.push_back(arena.AddPath(folder + "f" + std::to_string(i)));
  // the folder once, each leaf with its length and the folder's place: far
  // below the 100,000 * 40 bytes of the paths
  EXPECT_LE(arena.Reserved(), size_t{2} << 20);
  for (int i : {0, 1, 4095, 99999})
    EXPECT_EQ(folder + "f" + std::to_string(i), arena.Get(refs[static_cast<size_t>(i)]));
  arena.Clear();
  EXPECT_EQ(0u, arena.Reserved());
  EXPECT_EQ("x/y", arena.Get(arena.AddPath("x/y")));
}

}  // namespace
}  // namespace tsr
