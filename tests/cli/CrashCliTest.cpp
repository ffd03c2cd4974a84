// A restore killed outright (kill -9, a power loss) leaves no temporary file:
// the file in progress has no name until it is complete.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "cli/CliTestSupport.h"

namespace tsr::test {
namespace {

// True once Pid holds a descriptor of a file inside Dir that is being written.
bool WritesInto(pid_t Pid, const std::string& Dir) {
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(Pid) + "/fd", ec)) {
    std::string link = std::filesystem::read_symlink(e.path(), ec).string();
    if (!ec && link.rfind(Dir + "/", 0) == 0) return true;
  }
  return false;
}

TEST(CliCrashTest, KillDuringAFileLeavesNothingInTheTarget) {
  TempDir dir;
  const std::string src = dir / "src", target = dir / "target";
  std::filesystem::create_directories(src);
  std::filesystem::create_directories(target);
  {
    // a large file that costs no disk to make: the copy writes its zeros
    int fd = ::open((src + "/big.bin").c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, 4ll << 30), 0);
    ::close(fd);
  }
  TCliRun run;
  run.Args = {"files", "-t", target, src + "/big.bin"};
  const pid_t pid = SpawnTsrestore(run, dir / "out.txt", dir / "err.txt");
  ASSERT_GT(pid, 0);
  bool seen = false;
  for (int i = 0; i < 20000 && !seen; ++i) {
    seen = WritesInto(pid, target);
    if (!seen) ::usleep(500);
  }
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  const TCliResult r = WaitTsrestore(pid, dir / "out.txt", dir / "err.txt");
  ASSERT_TRUE(seen) << "the copy never started";
  EXPECT_EQ(r.Signal, SIGKILL);
  EXPECT_EQ(TreeOf(target), std::vector<std::string>{});
}

}  // namespace
}  // namespace tsr::test
