/*
 * Runs the file-tree helpers and system queries against real files, permissions and links in
 * temporary folders. The deletion tests check both what disappears and what must survive.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/TestSupport.h"
#include "util/FileLayer.h"
#include "util/SystemInfo.h"

namespace tsr {
namespace {

// Only files count, not the folders sub and deeper: a and b make 2, and c, d and e below them
// bring it to 5. A missing folder counts as 0.
TEST(SystemInfo, CountFiles) {
  test::TempDir dir;
  EXPECT_EQ(CountFiles(dir / "missing", true), 0);
  test::WriteFileText(dir / "a", "1");
  test::WriteFileText(dir / "b", "2");
  ForceDirectoriesLong(dir / "sub/deeper");
  test::WriteFileText(dir / "sub/c", "3");
  test::WriteFileText(dir / "sub/d", "4");
  test::WriteFileText(dir / "sub/deeper/e", "5");
  EXPECT_EQ(CountFiles(dir.Path(), false), 2);
  EXPECT_EQ(CountFiles(dir.Path(), true), 5);
}

TEST(SystemInfo, DeleteDirectoryRemovesReadOnlyFilesToo) {
  test::TempDir dir;
  ForceDirectoriesLong(dir / "t/sub");
  test::WriteFileText(dir / "t/sub/ro", "x");
  FileSetAttrLong(dir / "t/sub/ro", faReadOnly);
  test::WriteFileText(dir / "t/f", "y");
  EXPECT_TRUE(DeleteDirectory(dir / "t"));
  EXPECT_FALSE(DirectoryExistsLong(dir / "t"));
}

TEST(SystemInfo, DeleteDirectoryKeepsTheFoldersOfAFileThatCannotGo) {
  // Permission bits do not hold root back, so the locked folder would be emptied and the test
  // would fail.
  if (test::IsRoot()) GTEST_SKIP() << "root may delete from any folder";
  test::TempDir dir;
  ForceDirectoriesLong(dir / "t/locked");
  ForceDirectoriesLong(dir / "t/free");
  test::WriteFileText(dir / "t/locked/keep", "x");
  test::WriteFileText(dir / "t/free/go", "y");
  ::chmod((dir / "t/locked").c_str(), 0555);  // its entries cannot be removed
  // One file left behind makes the whole call fail, yet the sibling folder must still go,
  // whichever of the two is visited first.
  EXPECT_FALSE(DeleteDirectory(dir / "t"));
  ::chmod((dir / "t/locked").c_str(), 0755);
  EXPECT_TRUE(FileExistsLong(dir / "t/locked/keep"));
  EXPECT_FALSE(DirectoryExistsLong(dir / "t/free"));
}

TEST(SystemInfo, DeleteDirectoryOfALinkRemovesTheLinkOnly) {
  test::TempDir dir;
  ForceDirectoriesLong(dir / "real/sub");
  test::WriteFileText(dir / "real/keep", "x");
  test::WriteFileText(dir / "real/sub/keep2", "y");
  // With a trailing slash the system resolves the link to its folder, so a deletion that used the
  // name as given could empty the real one. The second round can create its link only if the first
  // removed it.
  for (const char* name : {"link", "link/"}) {
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(DeleteDirectory(dir / name)) << name;
    struct stat st;
    // lstat looks at the link itself, so a failure means that the link is gone, not merely that
    // its target is.
    EXPECT_NE(::lstat((dir / "link").c_str(), &st), 0) << name;
    EXPECT_TRUE(FileExistsLong(dir / "real/keep")) << name;
    EXPECT_TRUE(FileExistsLong(dir / "real/sub/keep2")) << name;
  }
}

TEST(SystemInfo, FactsAboutTheSystem) {
  EXPECT_FALSE(GetUserLoginName().empty());
  EXPECT_FALSE(GetComputerNetName().empty());
  EXPECT_FALSE(GetUserProfileDir().empty());
  EXPECT_EQ(Is64BitProcess(), sizeof(void*) == 8);
  TVersionInfo info;
  EXPECT_FALSE(ReadVersionInfo("/bin/sh", info));
  // The running program is the positive case: it must report the version it was built with, while
  // the shell above yields none.
  ASSERT_TRUE(ReadVersionInfo(ExecutablePath(), info));
  EXPECT_EQ(info.Version, TSR_VERSION);
}

TEST(SystemInfo, ShellLinksAreSymbolicLinks) {
  test::TempDir dir;
  ForceDirectoriesLong(dir / "target");
  ::symlink((dir / "target").c_str(), (dir / "link").c_str());
  std::string target, args, work, desc;
  EXPECT_TRUE(ReadShellLink(dir / "link", target, args, work, desc));
  EXPECT_EQ(target, GetLinkTarget(dir / "link"));
  // An ordinary folder is no link, so the call must answer false even though the path exists.
  EXPECT_FALSE(ReadShellLink(dir / "target", target, args, work, desc));
}

}  // namespace
}  // namespace tsr
