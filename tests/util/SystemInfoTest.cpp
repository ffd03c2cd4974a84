/*
 * Exercises the processor count, file counting, folder deletion and the facts read about the
 * machine, mostly against real files in temporary folders. The processor tests go from the inside
 * out: the text of one cpu.max, then the least limit along a cgroup path in a made-up tree, then
 * the count as the affinity mask narrows it. The deletion tests look at what is left on disk as
 * well as at the returned value, since a delete that fails may still remove part of the tree.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "platform/FileLayer.h"
#include "platform/SystemInfo.h"

namespace tsr {
namespace {

// The quota divided by the period is rounded up, so 150000 over 100000 gives 2 and 1 over 100000
// gives 1. The answer 0 means no limit, and text that is malformed or has a zero or negative quota
// gives it too.
TEST(SystemInfo, ProcessorsOfCpuMax) {
  struct Case {
    const char* Text;
    int Processors;
  } cases[] = {
      {"max 100000\n", 0},    {"max 100000", 0},     {"150000 100000\n", 2}, {"50000 100000\n", 1},
      {"200000 100000\n", 2}, {"100000 100000", 1},  {"1 100000", 1},        {"", 0},
      {"0 100000", 0},        {"-5 100000", 0},      {"100000", 0},          {"100000 0", 0},
      {"100000 100000x", 0},  {"400000 50000\n", 8},
  };
  for (const Case& c : cases) EXPECT_EQ(ProcessorsOfCpuMax(c.Text), c.Processors) << c.Text;
}

// For /a/b/c the files say 5, then "max", then 3 on the way up; "max" sets no bound, so 3 is the
// least. A path with no cpu.max along it gives 0.
TEST(SystemInfo, CgroupLimitIsTheLeastOfTheCgroupAndTheOnesAboveIt) {
  test::TempDir root;
  ForceDirectoriesLong(root / "a/b/c");
  test::WriteFileText(root / "a/cpu.max", "300000 100000\n");
  test::WriteFileText(root / "a/b/cpu.max", "max 100000\n");
  test::WriteFileText(root / "a/b/c/cpu.max", "500000 100000\n");
  struct Case {
    const char* ProcSelfCgroup;
    int Limit;
  } cases[] = {
      {"0::/a/b/c\n", 3},  // its own 5, the 3 above
      {"0::/a/b\n", 3},
      {"0::/a\n", 3},
      {"0::/\n", 0},
      {"0::/other\n", 0},
      // cgroup v1 lines beside it say nothing of cpu.max
      {"12:cpu,cpuacct:/a\n0::/a/b/c\n", 3},
      {"12:cpu,cpuacct:/a\n", 0},
      {"", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CgroupProcessorLimit(root.Path(), c.ProcSelfCgroup), c.Limit) << c.ProcSelfCgroup;
  // Half a processor rounds up to 1, which is now less than the 3 further up, so the cgroup's own
  // limit decides.
  test::WriteFileText(root / "a/b/c/cpu.max", "50000 100000\n");
  EXPECT_EQ(CgroupProcessorLimit(root.Path(), "0::/a/b/c\n"), 1);
}

TEST(SystemInfo, UsableProcessorsFollowTheAffinityMask) {
  // the mask is a thread's: a thread of its own, bound to one processor and then to two
  cpu_set_t all;
  ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> allowed;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &all)) allowed.push_back(i);
  ASSERT_FALSE(allowed.empty());
  // The mask is just an upper bound here, because the count may come out lower than the number of
  // processors allowed.
  const int whole = UsableProcessors();
  EXPECT_GE(whole, 1);
  EXPECT_LE(whole, static_cast<int>(allowed.size()));
  for (size_t count : {size_t{1}, size_t{2}}) {
    if (count > allowed.size()) break;
    // Stays -1 when the mask cannot be set, so that failure shows up in the comparison after the
    // join.
    int seen = -1;
    std::thread t([&] {
      cpu_set_t one;
      CPU_ZERO(&one);
      for (size_t i = 0; i < count; ++i) CPU_SET(allowed[i], &one);
      // Process id 0 means the calling thread, so the test's main thread keeps its full mask for
      // the next round.
      if (::sched_setaffinity(0, sizeof one, &one) == 0) seen = UsableProcessors();
    });
    t.join();
    // The smaller of the two is expected: with whole at 1, a mask of two processors must still
    // give 1.
    EXPECT_EQ(seen, std::min<int>(static_cast<int>(count), whole)) << count;
  }
}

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
  // Folders themselves are not counted: two files at the top, two in sub and one in deeper make 5.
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
  // Root is not held back by the folder's mode bits, so the delete would succeed and there would
  // be nothing to check.
  if (test::IsRoot()) GTEST_SKIP() << "root may delete from any folder";
  test::TempDir dir;
  ForceDirectoriesLong(dir / "t/locked");
  ForceDirectoriesLong(dir / "t/free");
  test::WriteFileText(dir / "t/locked/keep", "x");
  test::WriteFileText(dir / "t/free/go", "y");
  ::chmod((dir / "t/locked").c_str(), 0555);  // its entries cannot be removed
  // One entry that cannot go makes the result false but does not stop the work: the sibling folder
  // "free" is still removed.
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
  // A trailing slash makes the system resolve the link to its folder, so "link/" is the spelling
  // that could empty the real one. Each round makes the link anew, as the round before deleted it.
  for (const char* name : {"link", "link/"}) {
    ASSERT_EQ(::symlink((dir / "real").c_str(), (dir / "link").c_str()), 0);
    EXPECT_TRUE(DeleteDirectory(dir / name)) << name;
    struct stat st;
    // lstat looks at the link itself; stat would follow it and could not tell a removed link from
    // a dangling one.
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
  // A program that is not this one yields no version; the running executable must report the
  // version it was built with.
  EXPECT_FALSE(ReadVersionInfo("/bin/sh", info));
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
  // A real folder is no link, so reading it as one must fail.
  EXPECT_FALSE(ReadShellLink(dir / "target", target, args, work, desc));
}

}  // namespace
}  // namespace tsr
