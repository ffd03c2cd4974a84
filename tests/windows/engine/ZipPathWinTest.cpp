// Paths through a zip archive in their Windows forms: split at "\", the
// part inside the archive given back with the archive's "/".
#include <gtest/gtest.h>

#include "../../engine/ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "support/WinTestSupport.h"
#include "platform/FileLayer.h"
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
  ASSERT_TRUE(tools::WriteZip(
      archive, {entry("docs/", ""), entry("docs/x.txt", "x"), entry("docs/empty/", ""), entry("docs/sub/", ""),
                entry("docs/sub/z.txt", "z"), entry("docs2/y.txt", "y"), entry("top.txt", "t")}));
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

// Windows holds Readme.txt and README.TXT as one file: of an archive's
// entries that differ only in letter case the first is restored and each
// other one fails as a target restored before, in every overwrite mode and
// with files at once, and the file holds the first entry's data.
TEST(ZipPathWin, EntriesThatDifferOnlyInCaseAreOneTarget) {
  wintest::TTempDir work;
  const std::string archive = work / "case.zip";
  auto entry = [](const std::string& Name) {
    const std::string text = "data of " + Name;
    return test::ZipEntry(Name, std::vector<uint8_t>(text.begin(), text.end()));
  };
  ASSERT_TRUE(tools::WriteZip(
      archive, {entry("Readme.txt"), entry("README.TXT"), entry("d/x.bin"), entry("D/X.BIN"), entry("readme.txt")}));
  for (TOverwriteMode mode : {TOverwriteMode::Always, TOverwriteMode::Never}) {
    for (int jobs : {1, 8}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(mode)) + " jobs " + std::to_string(jobs));
      test::TempDir out;
      test::ScriptedHost host;
      TRestoreEngine engine(host);
      engine.Options.Mode = TRestoreMode::Directory;
      engine.Options.Target = out / "t";
      engine.Options.SelectedFolder = archive;
      engine.Options.Overwrite = mode;
      engine.Options.Jobs = jobs;
      EXPECT_EQ(TRunEnd::Completed, engine.Run());
      std::vector<std::string> messages;
      for (const TFailure& f : engine.Stats().Failures) messages.push_back(f.Message);
      EXPECT_EQ(messages,
                (std::vector<std::string>{
                    archive + ":README.TXT has the same name as " + archive + ":Readme.txt restored before",
                    archive + ":D/X.BIN has the same name as " + archive + ":d/x.bin restored before",
                    archive + ":readme.txt has the same name as " + archive + ":Readme.txt restored before"}));
      EXPECT_EQ(engine.Stats().Failed, 3u);
      EXPECT_EQ(engine.Stats().Restored, 2u);
      EXPECT_EQ(engine.Stats().LeftAlone, 0u);
      EXPECT_EQ((std::vector<std::string>{"Readme.txt", "d/x.bin"}), test::TreeFiles(out / "t"));
      EXPECT_EQ("data of Readme.txt", test::ReadFileText(out / "t\\readme.txt"));
      EXPECT_EQ("data of d/x.bin", test::ReadFileText(out / "t\\d\\x.bin"));
    }
  }
}

}  // namespace
}  // namespace tsr
