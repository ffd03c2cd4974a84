// Ctrl-C, SIGTERM, SIGHUP and SIGQUIT during a restore: the file in progress
// ends with "Terminated by user", nothing further starts, the summary
// follows, the exit status is 128 + the signal (130 for Ctrl-C), no temporary
// file stays, and a target that stood there before is untouched.
//
// Standard error of the program is a pseudo-terminal whose output the test
// has stopped (XOFF), so the program's first status line, the first file's,
// blocks before that file's worker starts. The test sends the interrupt once
// the program waits there, so it always arrives while that file is pending;
// XON then lets the run go on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "cli/CliTestSupport.h"
#include "writers/EncWriter.h"

namespace tsr::test {
namespace {

// True once the process has a handler for Signal; false when it ended.
bool WaitForInterruptHandler(pid_t Pid, int Signal) {
  const std::string status = "/proc/" + std::to_string(Pid) + "/status";
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == Pid)
      return false;
    std::ifstream in(status);
    std::string line;
    while (std::getline(in, line)) {
      if (line.rfind("SigCgt:", 0) != 0) continue;
      unsigned long long mask = std::strtoull(line.c_str() + 7, nullptr, 16);
      if (mask & (1ull << (Signal - 1))) return true;
    }
    ::usleep(1000);
  }
}

// True once the program's main thread waits in a write to standard error
// (the status line on the stopped terminal); false when it ended.
bool WaitForBlockedStatusLine(pid_t Pid) {
  const std::string file = "/proc/" + std::to_string(Pid) + "/syscall";
  for (;;) {
    siginfo_t info{};
    if (::waitid(P_PID, static_cast<id_t>(Pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == Pid)
      return false;
    std::ifstream in(file);
    long number = -1;
    std::string fd;
    if (in >> number >> fd && number == SYS_write && fd == "0x2") return true;
    ::usleep(1000);
  }
}

std::string DrainMaster(int Master) {
  std::string out;
  char buf[4096];
  for (;;) {
    pollfd p{Master, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) break;
    ssize_t n = ::read(Master, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

struct TSignalCase {
  const char* Name;
  int Signal;
  int Exit;
};

// What a run stopped by a signal left.
struct TStopped {
  bool Armed = false;  // the signal was sent while the program handled it
  int Status = 0;      // as waitpid gives it
  std::string Screen;  // standard error, on the terminal
  std::string Out;     // standard output
};

// Runs tsrestore with standard error on a pseudo-terminal whose output is
// stopped, sends Signal once the handler is in place, then lets it go on.
void RunStopped(const std::vector<std::string>& Args, int Signal, TStopped& R,
                const std::vector<std::string>& Env = {}) {
  // a pseudo-terminal with its output stopped
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const std::string slaveName = ::ptsname(master);
  int probe = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(probe, 0);
  termios tio{};
  ASSERT_EQ(::tcgetattr(probe, &tio), 0);
  tio.c_iflag |= IXON;
  tio.c_lflag &= ~static_cast<tcflag_t>(ECHO);
  ASSERT_EQ(::tcsetattr(probe, TCSANOW, &tio), 0);
  const char xoff = tio.c_cc[VSTOP], xon = tio.c_cc[VSTART];
  ASSERT_EQ(::write(master, &xoff, 1), 1);
  // the stop takes effect when the line discipline has read it: until then
  // a non-blocking write to the terminal still goes through
  for (int i = 0; i < 1000000 && ::write(probe, "", 1) == 1; ++i) ::usleep(100);
  ASSERT_EQ(::write(probe, "", 1), -1);
  ASSERT_EQ(errno, EAGAIN);

  // standard error on the terminal; the rest as usual
  TempDir io;
  TCliRun run{Args, Env, {}};
  std::string out = io / "out", err = io / "err";
  // SpawnTsrestore sends standard error to a file; point that file at the terminal
  ASSERT_EQ(::symlink(slaveName.c_str(), err.c_str()), 0);
  pid_t pid = SpawnTsrestore(run, out, err);
  ASSERT_GT(pid, 0);
  R.Armed = WaitForInterruptHandler(pid, Signal) && WaitForBlockedStatusLine(pid);
  if (R.Armed) {
    ASSERT_EQ(::kill(pid, Signal), 0);
  }
  ASSERT_EQ(::write(master, &xon, 1), 1);

  while (::waitpid(pid, &R.Status, WNOHANG) == 0) {
    R.Screen += DrainMaster(master);  // keep the terminal from filling up
    ::usleep(1000);
  }
  ::close(probe);
  R.Screen += DrainMaster(master);
  ::close(master);
  std::ifstream o(out);
  std::stringstream text;
  text << o.rdbuf();
  R.Out = text.str();
}

class CliInterruptTest : public ::testing::TestWithParam<TSignalCase> {};

// One file at a time, the small file has not started when the signal comes;
// with files at once it may be done already. Either way the big file's old
// target stays whole and no temporary file stays.
TEST_P(CliInterruptTest, SignalEndsTheFileInProgressAndKeepsTheOldTarget) {
  const TSignalCase& c = GetParam();
  for (const std::string jobs : {"1", "2"}) {
    SCOPED_TRACE("--jobs " + jobs);
    TempDir dir;
    const std::string big = dir / "src/big.bin", small = dir / "src/small.txt", target = dir / "target";
    PutFile(big, RandomBytes(16 << 20, 5));
    PutText(small, "small\n");
    PutText(target + "/big.bin", "the old big.bin\n");

    TStopped r;
    RunStopped({"files", "--jobs", jobs, "--overwrite", "always", "-y", "-t", target, big, small}, c.Signal, r);
    ASSERT_TRUE(r.Armed) << "tsrestore ended before it handled " << c.Name << ": " << r.Screen;
    ASSERT_TRUE(WIFEXITED(r.Status)) << "signal " << WTERMSIG(r.Status);
    EXPECT_EQ(WEXITSTATUS(r.Status), c.Exit) << r.Screen;

    const std::vector<std::string> tree = TreeOf(target);
    const bool smallDone = tree == std::vector<std::string>{"big.bin", "small.txt"};
    if (jobs == "1") {
      EXPECT_FALSE(smallDone);
    }
    EXPECT_TRUE(smallDone || tree == std::vector<std::string>{"big.bin"}) << "a temporary file stayed";
    EXPECT_EQ(r.Out, smallDone ? "1 file copied - 1 error\n" : "0 files copied, 1 not started - 1 error\n");
    if (smallDone) {
      EXPECT_EQ(ReadFileText(target + "/small.txt"), "small\n");
    }
    EXPECT_NE(r.Screen.find("Error restoring file: " + big), std::string::npos) << r.Screen;
    EXPECT_NE(r.Screen.find("Terminated by user"), std::string::npos) << r.Screen;
    const std::string kept = ReadFileText(target + "/big.bin");
    EXPECT_TRUE(kept == "the old big.bin\n") << "target now holds " << kept.size() << " bytes";
  }
}

// Small files wait for no worker: the signal still ends the run after the
// file in hand, and the summary counts what was written.
TEST_P(CliInterruptTest, SignalEndsARunOfSmallFilesAfterTheFileInHand) {
  const TSignalCase& c = GetParam();
  TempDir dir;
  for (int i = 0; i < 200; ++i) PutText(dir / ("src/f" + std::to_string(1000 + i)), "small\n");
  const std::string target = dir / "target";

  TStopped r;
  RunStopped({"dir", "-y", "-t", target, dir / "src"}, c.Signal, r);
  ASSERT_TRUE(r.Armed) << "tsrestore ended before it handled " << c.Name << ": " << r.Screen;
  ASSERT_TRUE(WIFEXITED(r.Status)) << "signal " << WTERMSIG(r.Status);
  EXPECT_EQ(WEXITSTATUS(r.Status), c.Exit) << r.Screen;
  EXPECT_EQ(r.Out, "1 file copied, the rest not started\n");
  EXPECT_EQ(TreeOf(target), std::vector<std::string>{"f1000"});
}

// A dry run waits for no worker; the signal still ends it after the file in
// hand, with its summary and the signal's exit status.
TEST_P(CliInterruptTest, SignalEndsADryRun) {
  const TSignalCase& c = GetParam();
  TempDir dir;
  const std::string one = dir / "src/one.txt", two = dir / "src/two.txt", target = dir / "target";
  PutText(one, "one\n");
  PutText(two, "two\n");

  TStopped r;
  RunStopped({"files", "--dry-run", "-t", target, one, two}, c.Signal, r);
  ASSERT_TRUE(r.Armed) << "tsrestore ended before it handled " << c.Name << ": " << r.Screen;
  ASSERT_TRUE(WIFEXITED(r.Status)) << "signal " << WTERMSIG(r.Status);
  EXPECT_EQ(WEXITSTATUS(r.Status), c.Exit) << r.Screen;
  EXPECT_EQ(r.Out, "create    " + one + " -> " + target + "/one.txt\n1 file would be restored\n");
  EXPECT_FALSE(Exists(target));
}

// The signal comes while the status line names the encrypted file, before
// its password is asked for: the question is never put, so the run ends as
// stopped (its summary, the signal's status), not as cancelled at a question.
TEST_P(CliInterruptTest, SignalBeforeAPasswordQuestionIsNoCancelledQuestion) {
  const TSignalCase& c = GetParam();
  TempDir dir;
  const std::string secret = dir / "src/secret.txt.enc", target = dir / "target";
  PutFile(secret, tools::EncryptStream("pw", 0, Bytes("secret\n")));
  TStopped r;
  RunStopped({"files", "-y", "-t", target, secret}, c.Signal, r, {"TSRESTORE_PASSWORD=pw"});
  ASSERT_TRUE(r.Armed) << "tsrestore ended before it handled " << c.Name << ": " << r.Screen;
  ASSERT_TRUE(WIFEXITED(r.Status)) << "signal " << WTERMSIG(r.Status);
  EXPECT_EQ(WEXITSTATUS(r.Status), c.Exit) << r.Screen;
  EXPECT_EQ(r.Screen.find("password question"), std::string::npos) << r.Screen;
  EXPECT_EQ(r.Out, "0 files copied, 1 not started\n");
  EXPECT_FALSE(Exists(target + "/secret.txt"));
}

INSTANTIATE_TEST_SUITE_P(Signals, CliInterruptTest,
                         ::testing::Values(TSignalCase{"SIGINT", SIGINT, 130}, TSignalCase{"SIGTERM", SIGTERM, 143},
                                           TSignalCase{"SIGHUP", SIGHUP, 129}, TSignalCase{"SIGQUIT", SIGQUIT, 131}),
                         [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tsr::test
