// Many small zip entries restored with more files at once than there are
// cores, over and over: every run must end, whatever order the workers
// finish in. The program runs on two cores, where a worker ending between two
// looks of the engine is most likely; a run that does not end in time is
// killed and fails the test.
#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/CliTestSupport.h"

namespace tsr::test {
namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// the same shape at the pace of an instrumented build, where one run of
// 20,000 entries takes over a minute on two cores
constexpr int kRuns = 3;
constexpr int kEntries = 3000;
#else
constexpr int kRuns = 50;
constexpr int kEntries = 20000;
#endif
constexpr auto kRunLimit = std::chrono::seconds(120);

// Pins this process (and so the programs it starts) to two of its CPUs for
// the life of the object.
class TTwoCores {
 public:
  TTwoCores() {
    if (::sched_getaffinity(0, sizeof FOld, &FOld) != 0) return;
    cpu_set_t two;
    CPU_ZERO(&two);
    int n = 0;
    for (int c = 0; c < CPU_SETSIZE && n < 2; ++c)
      if (CPU_ISSET(c, &FOld)) {
        CPU_SET(c, &two);
        ++n;
      }
    FPinned = ::sched_setaffinity(0, sizeof two, &two) == 0;
  }
  ~TTwoCores() {
    if (FPinned) ::sched_setaffinity(0, sizeof FOld, &FOld);
  }

 private:
  cpu_set_t FOld;
  bool FPinned = false;
};

// Runs tsrestore; a run still going after kRunLimit is killed and answers
// with Signal SIGKILL and Exit -1.
TCliResult RunBounded(const std::vector<std::string>& Args, const std::string& Dir) {
  const std::string out = Dir + "/stdout", err = Dir + "/stderr";
  const pid_t pid = SpawnTsrestore(TCliRun{Args, {}, {}}, out, err);
  const auto deadline = std::chrono::steady_clock::now() + kRunLimit;
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WaitTsrestore(pid, out, err);
}

TEST(CliStressTest, ManySmallEntriesWithMoreJobsThanCoresEndEveryRun) {
  TempDir dir;
  const std::string zip = dir / "many.zip";
  int status = -1;
  // the archive's path comes in on standard input, so no quoting is needed
  const std::string made = Python(
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.stdin.read(), 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    for i in range(" +
          std::to_string(kEntries) +
          "):\n"
          "        z.writestr('d%03d/f%05d.txt' % (i // 500, i), ('entry %d ' % i) * (i % 7 + 1))\n",
      zip, status);
  ASSERT_EQ(status, 0) << made;
  const std::string target = dir / "T";
  const std::string expected = std::to_string(kEntries) + " files copied\n";
  TTwoCores pin;
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    std::filesystem::remove_all(target);
    const TCliResult restored = RunBounded({"dir", "-y", "-q", "--jobs", "8", "-t", target, zip}, dir.Path());
    ASSERT_NE(restored.Signal, SIGKILL) << "the restore did not end";
    ASSERT_EQ(restored.Exit, 0) << restored.Err;
    ASSERT_EQ(restored.Out, expected);
    const TCliResult verified = RunBounded({"dir", "-y", "-q", "--verify", "--jobs", "8", zip}, dir.Path());
    ASSERT_NE(verified.Signal, SIGKILL) << "the verify run did not end";
    ASSERT_EQ(verified.Exit, 0) << verified.Err;
    size_t files = 0;
    for (const auto& e : std::filesystem::recursive_directory_iterator(target)) files += e.is_regular_file() ? 1 : 0;
    ASSERT_EQ(files, static_cast<size_t>(kEntries));
  }
  // a sample of the contents, as written
  for (int i : {0, kEntries / 3, kEntries - 1}) {
    char name[32];
    std::snprintf(name, sizeof name, "/d%03d/f%05d.txt", i / 500, i);
    std::string text;
    for (int n = 0; n < i % 7 + 1; ++n) text += "entry " + std::to_string(i) + " ";
    EXPECT_EQ(ReadFileText(target + name), text) << name;
  }
}

}  // namespace
}  // namespace tsr::test
