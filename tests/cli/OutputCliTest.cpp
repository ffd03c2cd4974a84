// Standard output that cannot be written: a full disk is said on standard
// error and fails the command; a reader that went away ends it quietly.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "cli/CliTestSupport.h"

namespace tsr::test {
namespace {

class CliOutputTest : public CliBackupTest {
 protected:
  void SetUp() override {
    PutText(backup + "/R1/docs/a.txt", "one", 1709294400);
    PutText(backup + "/R1/docs/b.txt", "two", 1709294400);
  }

  // Every command of the table writes what it was asked for to standard output.
  std::vector<std::vector<std::string>> Commands() const {
    return {
        {"ls", "--json", "--date", "2024-03-05", backup},
        {"ls", "--date", "2024-03-05", backup},
        {"versions", backup, "docs/a.txt"},
        {"versions", "--json", backup, "docs/a.txt"},
        {"dir", "--json", "-y", "-q", "-t", target + "/json", backup + "/R1"},
        {"dir", "-n", "-y", "-t", target + "/plan", backup + "/R1"},
        {"--help"},
    };
  }

  static std::string Joined(const std::vector<std::string>& Args) {
    std::string s;
    for (const std::string& a : Args) s += a + " ";
    return s;
  }
};

TEST_F(CliOutputTest, FullDiskIsAnErrorOnStandardError) {
  for (const auto& args : Commands()) {
    SCOPED_TRACE(Joined(args));
    const int full = ::open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    TCliStreams streams;
    streams.StdoutFd = full;
    TCliResult r = RunTsrestore({args, {}, {}}, streams);
    ::close(full);
    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(r.Exit, 1) << r.Err;
    EXPECT_NE(r.Err.find("tsrestore: cannot write to standard output: No space left on device\n"), std::string::npos)
        << r.Err;
  }
}

TEST_F(CliOutputTest, ClosedPipeEndsQuietly) {
  for (const auto& args : Commands()) {
    SCOPED_TRACE(Joined(args));
    int pipeFds[2];
    ASSERT_EQ(::pipe2(pipeFds, O_CLOEXEC), 0);
    ::close(pipeFds[0]);  // the reader has gone, as "| head" does after its lines
    TCliStreams streams;
    streams.StdoutFd = pipeFds[1];
    TCliResult r = RunTsrestore({args, {}, {}}, streams);
    ::close(pipeFds[1]);
    // as a program that SIGPIPE ends: no line, the shell's status 141
    EXPECT_EQ(r.Signal, SIGPIPE) << "exit " << r.Exit;
    EXPECT_EQ(r.Err, "");
  }
}

TEST_F(CliOutputTest, WritableOutputKeepsTheCommandsStatus) {
  // the same commands into a file: everything arrives and the status is the command's own
  for (const auto& args : Commands()) {
    SCOPED_TRACE(Joined(args));
    TCliResult r = RunTsrestore({args, {}, {}});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    EXPECT_FALSE(r.Out.empty());
    EXPECT_EQ(r.Out.back(), '\n');
  }
}

}  // namespace
}  // namespace tsr::test
