// Paths through a zip archive in their Windows forms: split at "\", the
// part inside the archive given back with the archive's "/".
#include <gtest/gtest.h>

#include "../../engine/ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "support/WinTestSupport.h"
#include "util/FileLayer.h"
#include "writers/ZipWriter.h"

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

// Directory mode on a folder inside an archive, named with "\" as the
// command line passes it: only the entries below it, with their folders.
TEST(ZipPathWin, DirectoryModeTakesTheEntriesBelowAFolderOfTheArchive) {
  struct Case {
    std::string Inner;
    std::vector<std::string> Files, Dirs;
  } cases[] = {
      {"docs", {"docs/sub/z.txt", "docs/x.txt"}, {"docs", "docs/empty", "docs/sub"}},
      {"DOCS\\", {"docs/sub/z.txt", "docs/x.txt"}, {"docs", "docs/empty", "docs/sub"}},
      {"docs\\sub", {"docs/sub/z.txt"}, {"docs", "docs/sub"}},
  };
  wintest::TTempDir work;
  const std::string archive = work / "data.zip";
  auto entry = [](const std::string& Name, const std::string& Text) {
    return test::ZipEntry(Name, std::vector<uint8_t>(Text.begin(), Text.end()));
  };
  ASSERT_TRUE(tools::WriteZip(archive, {entry("docs/", ""), entry("docs/x.txt", "x"), entry("docs/empty/", ""),
                                        entry("docs/sub/", ""), entry("docs/sub/z.txt", "z"),
                                        entry("docs2/y.txt", "y"), entry("top.txt", "t")}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Inner);
    test::TempDir out;
    test::ScriptedHost host;
    TRestoreEngine engine(host);
    engine.Options.Mode = TRestoreMode::Directory;
    engine.Options.Target = out / "t";
    engine.Options.SelectedFolder = archive + "\\" + c.Inner;
    EXPECT_EQ(TRunEnd::Completed, engine.Run());
    EXPECT_EQ(c.Files, test::TreeFiles(out / "t"));
    EXPECT_EQ(c.Dirs, test::TreeDirs(out / "t"));
    EXPECT_EQ("z", test::ReadFileText(out / "t\\docs\\sub\\z.txt"));
  }
}

}  // namespace
}  // namespace tsr
