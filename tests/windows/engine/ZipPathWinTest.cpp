// Paths through a zip archive in their Windows forms: split at "\", the
// part inside the archive given back with the archive's "/".
#include <gtest/gtest.h>

#include "engine/RestoreMain.h"
#include "support/WinTestSupport.h"
#include "util/FileLayer.h"

namespace tsr {
namespace {

TEST(ZipPathWin, SplitAtBackslashesWithTheInnerPartInTheArchivesForm) {
  struct Case {
    std::string Path;
    bool Found;
    std::string Archive, Inner;
  } cases[] = {
      {"C:\\b\\data.zip\\docs\\a.txt", true, "C:\\b\\data.zip", "docs/a.txt"},
      {"C:\\b\\data.zip", true, "C:\\b\\data.zip", ""},
      {"C:\\b\\data.zip\\", true, "C:\\b\\data.zip", ""},
      {"C:\\b\\DATA.ZIP\\x", true, "C:\\b\\DATA.ZIP", "x"},
      {"C:\\b\\docs", false, "C:\\b\\docs", ""},
      {"C:\\b\\a.zip\\c.zip\\d", true, "C:\\b\\a.zip\\c.zip", "d"},
      {"C:\\b\\x.zipx\\a", false, "C:\\b\\x.zipx\\a", ""},
      {"rel.zip\\a\\b", true, "rel.zip", "a/b"},
  };
  for (const Case& c : cases) {
    std::string path = c.Path, inner = "junk";
    EXPECT_EQ(c.Found, SplitZipPath(path, inner)) << c.Path;
    EXPECT_EQ(c.Archive, path) << c.Path;
    EXPECT_EQ(c.Inner, inner) << c.Path;
  }
}

// A folder named like an archive is a folder; the archive below it is the one.
TEST(ZipPathWin, FolderNamedLikeAnArchiveIsPassedThrough) {
  wintest::TTempDir dir;
  ASSERT_TRUE(ForceDirectoriesLong(dir / "f.zip"));
  ASSERT_TRUE(wintest::WriteFile(dir / "f.zip\\real.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0')));
  std::string path = dir / "f.zip\\real.zip\\in\\x.txt", inner;
  ASSERT_TRUE(SplitZipPath(path, inner));
  EXPECT_EQ(dir / "f.zip\\real.zip", path);
  EXPECT_EQ("in/x.txt", inner);
}

}  // namespace
}  // namespace tsr
