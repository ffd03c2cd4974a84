// tsrestore on a terminal: questions and password prompts answered by typing
// into a pseudo-terminal, as a user would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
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
  // Each step depends on the one before: the slave side can be opened only after grantpt and
  // unlockpt. A failure anywhere leaves FSlave empty, which is what Ok() tests. O_NOCTTY keeps the
  // new terminal from becoming the controlling terminal of the test process.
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
      // The search starts behind the previous match, so waiting twice for the same prompt needs
      // the prompt on the screen twice. It runs again over all unread text after each read, so a
      // text that arrives split over two reads is still found.
      size_t at = FScreen.find(Text, FPos);
      if (at != std::string::npos) {
        FPos = at + Text.size();
        return true;
      }
      if (!ReadSome(60000)) return false;
    }
  }
  // Sets the window size, as a terminal emulator does when it is resized.
  bool Resize(unsigned short Columns) {
    // The size is set through the master side. When it changes, the kernel signals SIGWINCH to the
    // foreground process group of the terminal, which is how a running program can notice it.
    winsize ws{};
    ws.ws_row = 24;
    ws.ws_col = Columns;
    return ::ioctl(FMaster, TIOCSWINSZ, &ws) == 0;
  }
  // The caller supplies the newline that ends an answer. A short write fails the test, but ASSERT
  // in a helper returns from the helper only, so the test body goes on.
  void Type(const std::string& Text) { ASSERT_EQ(::write(FMaster, Text.data(), Text.size()), (ssize_t)Text.size()); }
  // Everything until the program closes the terminal.
  void Drain() {
    // Also ends after a minute without output, so a program that hangs does not keep the loop
    // going.
    while (ReadSome(60000)) {
    }
  }

 private:
  bool ReadSome(int TimeoutMs) {
    pollfd p{FMaster, POLLIN, 0};
    // A hangup makes poll return above zero too, so the closed terminal is noticed by the read
    // below. Zero is the timeout and a negative value an error.
    if (::poll(&p, 1, TimeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(FMaster, buf, sizeof buf);
    if (n <= 0) return false;  // EIO: the other side is closed
    FScreen.append(buf, static_cast<size_t>(n));
    return true;
  }
  int FMaster = -1;
  std::string FSlave, FScreen;
  // End of the last match in FScreen. WaitFor alone moves it; Type and Drain leave it where it is.
  size_t FPos = 0;
};

// The progress lines drawn from Text on: what follows each "erase line".
std::vector<std::string> DrawnLines(const std::string& Text) {
  std::vector<std::string> lines;
  const std::string erase = "\r\033[K";
  // A drawn line ends where the next carriage return or newline begins. For example "\r\033[Kfile
  // 1\r\033[K" gives "file 1" and then "", the empty entry standing for a line that was erased and
  // not drawn again.
  for (size_t at = Text.find(erase); at != std::string::npos; at = Text.find(erase, at + 1)) {
    size_t from = at + erase.size();
    size_t end = Text.find_first_of("\r\n", from);
    lines.push_back(Text.substr(from, end == std::string::npos ? std::string::npos : end - from));
  }
  return lines;
}

// Gives every test its own pseudo-terminal. Start hands the slave's name to the program and sends
// its standard output to a file, so r.Out holds the results while pty.Screen() holds what was
// written to the terminal. A test waits for a question before it types the answer, and calls
// Finish last.
class CliTerminalTest : public CliBackupTest {
 protected:
  TPty pty;

  void SetUp() override { ASSERT_TRUE(pty.Ok()); }

  pid_t Start(std::vector<std::string> Args) {
    TCliRun run{std::move(Args), {}, pty.Slave()};
    return SpawnTsrestore(run, dir / "out", dir / "err");
  }
  // The terminal is drained before the wait: a program that writes more than the terminal buffers
  // would block if nobody read it, and would not exit.
  TCliResult Finish(pid_t Pid) {
    pty.Drain();
    return WaitTsrestore(Pid, dir / "out", dir / "err");
  }
};

// The target does not exist, which is what raises the question. After No the run ends with exit
// code 2, prints nothing on standard output and leaves the directory uncreated.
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

// Takes four files encrypted under one password through the different answers in a single run. The
// order of the waits follows the order of the files on the command line.
TEST_F(CliTerminalTest, PasswordPromptRetrySkipKeepAndRight) {
  const std::string right = "right one";
  for (const char* name : {"one", "two", "three", "four"})
    PutFile(backup + "/" + name + ".txt.enc", tools::EncryptStream(right, 0, Bytes(std::string(name) + "\n")), kTime);
  pid_t pid = Start({"files", "-t", target, backup + "/one.txt.enc", backup + "/two.txt.enc", backup + "/three.txt.enc",
                     backup + "/four.txt.enc"});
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
  // An empty password is not tried as a password; it opens the list of choices.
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
  // No further prompt is awaited: four.txt.enc has to open with the password typed for three.
  TCliResult r = Finish(pid);
  EXPECT_EQ(r.Exit, 0) << pty.Screen();
  // The 3 copied files are three and four, decrypted, and two, which was copied as it is. Two is
  // also the 1 still encrypted, and one is the 1 skipped.
  EXPECT_EQ(r.Out, "3 files copied, 1 still encrypted, 1 skipped\n");
  EXPECT_EQ(TreeOf(target), (std::vector<std::string>{"four.txt", "three.txt", "two.txt.enc"}));
  EXPECT_EQ(ReadFileText(target + "/three.txt"), "three\n");
  EXPECT_EQ(ReadFileText(target + "/four.txt"), "four\n");
  // A file kept encrypted retains its .enc name and is the same byte for byte.
  EXPECT_EQ(ReadFileBytes(target + "/two.txt.enc"), ReadFileBytes(backup + "/two.txt.enc"));
  // passwords are not echoed
  EXPECT_EQ(pty.Screen().find(right), std::string::npos);
  EXPECT_EQ(pty.Screen().find("wrong"), std::string::npos);
}

// The questions go to the terminal and the decrypted text to standard output, so r.Out must be
// exactly the file's contents with no prompt mixed in.
TEST_F(CliTerminalTest, CatAsksThePasswordAsARestoreDoes) {
  const std::string right = "right one";
  PutFile(backup + "/s.txt.enc", tools::EncryptStream(right, 0, Bytes("secret\n")), kTime);
  pid_t pid = Start({"cat", backup + "/s.txt.enc"});
  ASSERT_GT(pid, 0);
  const std::string prompt = "Password (Enter alone for other choices): ";
  ASSERT_TRUE(pty.WaitFor("requires a password!")) << pty.Screen();
  ASSERT_TRUE(pty.WaitFor(prompt)) << pty.Screen();
  pty.Type("wrong\n");
  ASSERT_TRUE(pty.WaitFor("is invalid! Please try again!")) << pty.Screen();
  ASSERT_TRUE(pty.WaitFor(prompt)) << pty.Screen();
  pty.Type(right + "\n");
  TCliResult r = Finish(pid);
  EXPECT_EQ(r.Exit, 0) << pty.Screen() << r.Err;
  EXPECT_EQ(r.Out, "secret\n");
  EXPECT_EQ(pty.Screen().find(right), std::string::npos);
}

TEST_F(CliTerminalTest, CancelAtThePasswordEndsTheRun) {
  for (const char* name : {"one", "two"})
    PutFile(backup + "/" + name + ".txt.enc", tools::EncryptStream("pw", 0, Bytes("x\n")), kTime);
  // The target is made beforehand, so the first question is the one for the password.
  fs::create_directories(target);
  pid_t pid = Start({"files", "-t", target, backup + "/one.txt.enc", backup + "/two.txt.enc"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(pty.WaitFor("Password (Enter alone for other choices): ")) << pty.Screen();
  pty.Type("\n");
  ASSERT_TRUE(pty.WaitFor("[p] type a password: ")) << pty.Screen();
  pty.Type("c\n");
  TCliResult r = Finish(pid);
  EXPECT_EQ(r.Exit, 2) << pty.Screen();
  // The file whose question was cancelled counts as skipped, the one after it as not started.
  EXPECT_EQ(r.Out, "0 files copied, 1 skipped, 1 not started\n");
  // The inner find gives the place of the choices, which the test has already waited for, so the
  // outer search covers just what came after them.
  EXPECT_EQ(pty.Screen().find("requires a password!", pty.Screen().find("[p] type a password: ")), std::string::npos)
      << "a second question came after Cancel: " << pty.Screen();
  EXPECT_EQ(TreeOf(target), std::vector<std::string>{});
}

TEST_F(CliTerminalTest, GzeIsNotOfferedToStayEncryptedAndItsNameIsEscaped) {
  // an encrypted gzip member cannot be restored still encrypted; its name
  // would recolour the terminal if it were shown as it is
  tools::TGzOptions gze;
  gze.Password = "pw";
  // The bracket is no hex digit, so the escape \x1b ends there and the name holds a real ESC byte.
  // On the screen the same byte must appear as the four characters \x1b.
  const std::string name = "red\x1b[31mname.txt.gze";
  PutFile(backup + "/" + name, tools::GzipBytes(Bytes("packed\n"), gze), kTime);
  fs::create_directories(target);
  pid_t pid = Start({"files", "-t", target, backup + "/" + name});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(pty.WaitFor("To restore encrypted file:")) << pty.Screen();
  ASSERT_TRUE(pty.WaitFor(backup + "/red\\x1b[31mname.txt.gze")) << pty.Screen();
  ASSERT_TRUE(pty.WaitFor("Password (Enter alone for other choices): ")) << pty.Screen();
  pty.Type("\n");
  // WaitFor would also match this text with another choice printed in front of it, which is why
  // the test looks for "[k]" separately at the end.
  const std::string choices = "[s] skip this file, [c] cancel the run, [p] type a password: ";
  ASSERT_TRUE(pty.WaitFor(choices)) << pty.Screen();
  pty.Type("k\n");  // not a choice here: the question again
  ASSERT_TRUE(pty.WaitFor("Password (Enter alone for other choices): ")) << pty.Screen();
  pty.Type("\n");
  ASSERT_TRUE(pty.WaitFor(choices)) << pty.Screen();
  pty.Type("s\n");
  TCliResult r = Finish(pid);
  EXPECT_EQ(r.Exit, 0) << pty.Screen();
  EXPECT_EQ(r.Out, "0 files copied, 1 skipped\n");
  EXPECT_EQ(pty.Screen().find("[k]"), std::string::npos) << pty.Screen();
  EXPECT_EQ(pty.Screen().find("\x1b[31m"), std::string::npos) << pty.Screen();
  EXPECT_EQ(TreeOf(target), std::vector<std::string>{});
}

TEST_F(CliTerminalTest, QuestionsInGermanTakeGermanAnswers) {
  PutText(backup + "/a.txt", "a\n", kTime);
  // Start passes no environment, so the run is put together here to set the language.
  TCliRun run{{"dir", "-t", target, backup}, {"LANGUAGE=de", "LC_ALL=C.UTF-8"}, pty.Slave()};
  pid_t pid = SpawnTsrestore(run, dir / "out", dir / "err");
  ASSERT_GT(pid, 0);
  const std::string question = "Zielverzeichnis nicht gefunden - anlegen? [J/n] ";
  ASSERT_TRUE(pty.WaitFor(question)) << pty.Screen();
  pty.Type("vielleicht\n");  // no answer: the question again
  ASSERT_TRUE(pty.WaitFor(question)) << pty.Screen();
  // The whole word is accepted as well as the letter offered in the brackets. The exit code is 2,
  // as for the English No.
  pty.Type("Nein\n");
  TCliResult r = Finish(pid);
  EXPECT_EQ(r.Exit, 2) << pty.Screen();
  EXPECT_NE(
      pty.Screen().find("tsrestore: Lauf beendet: Zielverzeichnis nicht gefunden - anlegen? - mit Nein beantwortet"),
      std::string::npos)
      << pty.Screen();
  EXPECT_FALSE(Exists(target));
}

TEST_F(CliTerminalTest, ProgressLineFitsTheTerminalAndIsClearedAtTheEnd) {
  const std::string folder = backup + "/a folder with a name long enough/to be shortened on a narrow terminal";
  for (const char* name : {"one.txt", "two.txt", "three.txt"}) PutText(folder + "/" + name, name, kTime);
  fs::create_directories(target);
  // The width is set before the program starts, so that the first line drawn is already measured
  // against it.
  ASSERT_TRUE(pty.Resize(60));
  pid_t pid = Start({"files", "-t", target, folder + "/one.txt", folder + "/two.txt", folder + "/three.txt"});
  ASSERT_GT(pid, 0);
  TCliResult r = Finish(pid);
  EXPECT_EQ(r.Exit, 0) << pty.Screen();
  EXPECT_EQ(r.Out, "3 files copied\n");
  const std::vector<std::string> lines = DrawnLines(pty.Screen());
  ASSERT_FALSE(lines.empty()) << pty.Screen();
  // rfind with position 0 can match at the start only, so this tests for a prefix.
  EXPECT_EQ(lines.front().rfind("file 1 of 3:  ", 0), 0u) << lines.front();
  // The path is shortened in the middle and the file's own name stays readable.
  EXPECT_NE(lines.front().find("/.../one.txt"), std::string::npos) << lines.front();
  // One column stays free: 60 columns allow 59 characters. The names are plain ASCII, so bytes and
  // columns are the same here.
  for (const std::string& l : lines) EXPECT_LE(l.size(), 59u) << l;
  // the last thing on the terminal is the line taken away again
  EXPECT_EQ(lines.back(), "") << pty.Screen();
  const std::string end = "\r\033[K";
  ASSERT_GE(pty.Screen().size(), end.size());
  EXPECT_EQ(pty.Screen().substr(pty.Screen().size() - end.size()), end);
}

// The password question holds the program at a known point. What was drawn up to there belongs to
// 100 columns, what follows to 40, and the screen is cut at that size to check the two parts
// separately.
TEST_F(CliTerminalTest, ProgressLineFollowsAResizedTerminal) {
  const std::string right = "pw";
  const std::string folder = backup + "/a folder with a name that is long enough/for both widths";
  PutFile(folder + "/one.txt.enc", tools::EncryptStream(right, 0, Bytes("one\n")), kTime);
  PutText(folder + "/two.txt", "two\n", kTime);
  fs::create_directories(target);
  ASSERT_TRUE(pty.Resize(100));
  pid_t pid = Start({"files", "-t", target, folder + "/one.txt.enc", folder + "/two.txt"});
  ASSERT_GT(pid, 0);
  ASSERT_TRUE(pty.WaitFor("Password (Enter alone for other choices): ")) << pty.Screen();
  const size_t before = pty.Screen().size();
  // the window narrows while the question waits
  ASSERT_TRUE(pty.Resize(40));
  pty.Type(right + "\n");
  TCliResult r = Finish(pid);
  EXPECT_EQ(r.Exit, 0) << pty.Screen();
  EXPECT_EQ(r.Out, "2 files copied\n");
  std::vector<std::string> wide = DrawnLines(pty.Screen().substr(0, before));
  ASSERT_FALSE(wide.empty());
  // Longer than the 39 characters allowed later, which proves that the narrow part was really
  // shortened and that the line was not simply short.
  EXPECT_GT(wide.front().size(), 39u) << wide.front();
  std::vector<std::string> narrow = DrawnLines(pty.Screen().substr(before));
  size_t drawn = 0;
  for (const std::string& l : narrow) {
    EXPECT_LE(l.size(), 39u) << l;
    // Erased lines come out empty and would pass the length check by themselves, so the drawn ones
    // are counted and at least one is required.
    drawn += l.empty() ? 0 : 1;
  }
  EXPECT_GE(drawn, 1u) << pty.Screen();
}

TEST_F(CliTerminalTest, NoProgressLineWithQuietOrJson) {
  PutText(backup + "/a.txt", "a\n", kTime);
  fs::create_directories(target);
  for (const char* option : {"-q", "--json"}) {
    SCOPED_TRACE(option);
    // A terminal for each option: draining lasts until the program has closed it, and a fresh
    // screen cannot hold text from the run before.
    TPty own;
    ASSERT_TRUE(own.Ok());
    // The second round finds a.txt already restored by the first, so overwriting is settled on the
    // command line and no question comes up.
    TCliRun run{{"files", option, "--overwrite=always", "-t", target, backup + "/a.txt"}, {}, own.Slave()};
    pid_t pid = SpawnTsrestore(run, dir / "out", dir / "err");
    ASSERT_GT(pid, 0);
    own.Drain();
    TCliResult r = WaitTsrestore(pid, dir / "out", dir / "err");
    EXPECT_EQ(r.Exit, 0) << own.Screen();
    EXPECT_EQ(own.Screen().find("\033[K"), std::string::npos) << own.Screen();
    EXPECT_EQ(own.Screen().find("file 1"), std::string::npos) << own.Screen();
  }
}

}  // namespace
}  // namespace tsr::test
