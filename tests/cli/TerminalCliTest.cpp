// tsrestore on a terminal: questions and password prompts answered by typing
// into a pseudo-terminal, as a user would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "cli/CliTestSupport.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

// A pseudo-terminal with the program on its other side.
class TPty {
 public:
  TPty() {
    FMaster = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (FMaster >= 0 && ::grantpt(FMaster) == 0 && ::unlockpt(FMaster) == 0) FSlave = ::ptsname(FMaster);
  }
  ~TPty() {
    if (FMaster >= 0) ::close(FMaster);
  }
  bool Ok() const { return !FSlave.empty(); }
  const std::string& Slave() const { return FSlave; }
  const std::string& Screen() const { return FScreen; }

  // Reads until Text appears after the previous match. The poll limit only
  // keeps a broken program from hanging the suite.
  bool WaitFor(const std::string& Text) {
    for (;;) {
      size_t at = FScreen.find(Text, FPos);
      if (at != std::string::npos) {
        FPos = at + Text.size();
        return true;
      }
      if (!ReadSome(60000)) return false;
    }
  }
  void Type(const std::string& Text) { ASSERT_EQ(::write(FMaster, Text.data(), Text.size()), (ssize_t)Text.size()); }
  // Everything until the program closes the terminal.
  void Drain() {
    while (ReadSome(60000)) {
    }
  }

 private:
  bool ReadSome(int TimeoutMs) {
    pollfd p{FMaster, POLLIN, 0};
    if (::poll(&p, 1, TimeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(FMaster, buf, sizeof buf);
    if (n <= 0) return false;  // EIO: the other side is closed
    FScreen.append(buf, static_cast<size_t>(n));
    return true;
  }
  int FMaster = -1;
  std::string FSlave, FScreen;
  size_t FPos = 0;
};

constexpr time_t kTime = 1685613600;

class CliTerminalTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string backup = dir / "backup";
  std::string target = dir / "target";
  TPty pty;

  void SetUp() override { ASSERT_TRUE(pty.Ok()); }

  pid_t Start(std::vector<std::string> Args) {
    TCliRun run{std::move(Args), {}, pty.Slave()};
    return SpawnTsrestore(run, dir / "out", dir / "err");
  }
  TCliResult Finish(pid_t Pid) {
    pty.Drain();
    return WaitTsrestore(Pid, dir / "out", dir / "err");
  }
};

TEST_F(CliTerminalTest, QuestionAnsweredNoEndsTheRun) {
  PutText(backup + "/a.txt", "a\n", kTime);
  pid_t pid = Start({"dir", "-t", target, backup});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(pty.WaitFor("Destination directory not found - create? [Y/n] ")) << pty.Screen();
  pty.Type("n\n");
  TCliResult r = Finish(pid);
  EXPECT_EQ(r.Exit, 2) << pty.Screen();
  EXPECT_EQ(r.Out, "");
  EXPECT_NE(pty.Screen().find("answered No"), std::string::npos) << pty.Screen();
  EXPECT_FALSE(Exists(target));
}

TEST_F(CliTerminalTest, PasswordPromptRetrySkipKeepAndRight) {
  const std::string right = "right one";
  for (const char* name : {"one", "two", "three", "four"})
    PutFile(backup + "/" + name + ".txt.enc", tools::EncryptStream(right, 0, Bytes(std::string(name) + "\n")), kTime);
  pid_t pid = Start({"files", "-t", target, backup + "/one.txt.enc", backup + "/two.txt.enc",
                     backup + "/three.txt.enc", backup + "/four.txt.enc"});
  ASSERT_GT(pid, 0);
  const std::string prompt = "Password (Enter alone for other choices): ";
  const std::string choices = "[p] type a password: ";
  ASSERT_TRUE(pty.WaitFor("Destination directory not found - create? [Y/n] ")) << pty.Screen();
  pty.Type("\n");  // Yes is the default
  // one: a wrong password, the question again, then skip
  ASSERT_TRUE(pty.WaitFor("requires a password!")) << pty.Screen();
  ASSERT_TRUE(pty.WaitFor(prompt)) << pty.Screen();
  pty.Type("wrong\n");
  ASSERT_TRUE(pty.WaitFor("is invalid! Please try again!")) << pty.Screen();
  ASSERT_TRUE(pty.WaitFor(prompt)) << pty.Screen();
  pty.Type("\n");
  ASSERT_TRUE(pty.WaitFor(choices)) << pty.Screen();
  pty.Type("s\n");
  // two: no password, kept encrypted
  ASSERT_TRUE(pty.WaitFor("requires a password!")) << pty.Screen();
  ASSERT_TRUE(pty.WaitFor(prompt)) << pty.Screen();
  pty.Type("\n");
  ASSERT_TRUE(pty.WaitFor(choices)) << pty.Screen();
  pty.Type("k\n");
  // three: the right password, which four then uses without asking
  ASSERT_TRUE(pty.WaitFor("requires a password!")) << pty.Screen();
  ASSERT_TRUE(pty.WaitFor(prompt)) << pty.Screen();
  pty.Type(right + "\n");
  TCliResult r = Finish(pid);
  EXPECT_EQ(r.Exit, 0) << pty.Screen();
  EXPECT_EQ(r.Out, "3 files copied\n");
  EXPECT_EQ(TreeOf(target), (std::vector<std::string>{"four.txt", "three.txt", "two.txt.enc"}));
  EXPECT_EQ(ReadFileText(target + "/three.txt"), "three\n");
  EXPECT_EQ(ReadFileText(target + "/four.txt"), "four\n");
  EXPECT_EQ(ReadFileBytes(target + "/two.txt.enc"), ReadFileBytes(backup + "/two.txt.enc"));
  // passwords are not echoed
  EXPECT_EQ(pty.Screen().find(right), std::string::npos);
  EXPECT_EQ(pty.Screen().find("wrong"), std::string::npos);
}

TEST_F(CliTerminalTest, CancelAtThePasswordEndsTheRun) {
  for (const char* name : {"one", "two"})
    PutFile(backup + "/" + name + ".txt.enc", tools::EncryptStream("pw", 0, Bytes("x\n")), kTime);
  fs::create_directories(target);
  pid_t pid = Start({"files", "-t", target, backup + "/one.txt.enc", backup + "/two.txt.enc"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(pty.WaitFor("Password (Enter alone for other choices): ")) << pty.Screen();
  pty.Type("\n");
  ASSERT_TRUE(pty.WaitFor("[p] type a password: ")) << pty.Screen();
  pty.Type("c\n");
  TCliResult r = Finish(pid);
  EXPECT_EQ(r.Exit, 2) << pty.Screen();
  EXPECT_EQ(r.Out, "0 files copied\n");
  EXPECT_EQ(pty.Screen().find("requires a password!", pty.Screen().find("[p] type a password: ")),
            std::string::npos)
      << "a second question came after Cancel: " << pty.Screen();
  EXPECT_EQ(TreeOf(target), std::vector<std::string>{});
}

TEST_F(CliTerminalTest, GzeIsNotOfferedToStayEncryptedAndItsNameIsEscaped) {
  // an encrypted gzip member cannot be restored still encrypted; its name
  // would recolour the terminal if it were shown as it is
  tools::TGzOptions gze;
  gze.Password = "pw";
  const std::string name = "red\x1b[31mname.txt.gze";
  PutFile(backup + "/" + name, tools::GzipBytes(Bytes("packed\n"), gze), kTime);
  fs::create_directories(target);
  pid_t pid = Start({"files", "-t", target, backup + "/" + name});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(pty.WaitFor("To restore encrypted file:")) << pty.Screen();
  ASSERT_TRUE(pty.WaitFor(backup + "/red\\x1b[31mname.txt.gze")) << pty.Screen();
  ASSERT_TRUE(pty.WaitFor("Password (Enter alone for other choices): ")) << pty.Screen();
  pty.Type("\n");
  const std::string choices = "[s] skip this file, [c] cancel the run, [p] type a password: ";
  ASSERT_TRUE(pty.WaitFor(choices)) << pty.Screen();
  pty.Type("k\n");  // not a choice here: the question again
  ASSERT_TRUE(pty.WaitFor("Password (Enter alone for other choices): ")) << pty.Screen();
  pty.Type("\n");
  ASSERT_TRUE(pty.WaitFor(choices)) << pty.Screen();
  pty.Type("s\n");
  TCliResult r = Finish(pid);
  EXPECT_EQ(r.Exit, 0) << pty.Screen();
  EXPECT_EQ(r.Out, "0 files copied\n");
  EXPECT_EQ(pty.Screen().find("[k]"), std::string::npos) << pty.Screen();
  EXPECT_EQ(pty.Screen().find("\x1b[31m"), std::string::npos) << pty.Screen();
  EXPECT_EQ(TreeOf(target), std::vector<std::string>{});
}

}  // namespace
}  // namespace tsr::test
