// The password command's words, split as a POSIX shell splits quoted words
// without expanding anything; the Windows quoting that gives them back; and
// running a program for its output.
#include <gtest/gtest.h>

#include <csignal>

#include "platform/Process.h"
#include "util/CommandWords.h"

namespace tsr {
namespace {

TEST(CommandWords, SplitLikeAShellWithoutExpansion) {
  struct TCase {
    const char* Text;
    std::vector<std::string> Words;
  } cases[] = {
      {"pass show backup", {"pass", "show", "backup"}},
      {"  a\t b \n c  ", {"a", "b", "c"}},
      {"printf '%s\\n' 'two words'", {"printf", "%s\\n", "two words"}},
      {"echo \"a \\\"quoted\\\" \\\\ \\$x \\n\"", {"echo", "a \"quoted\" \\ $x \\n"}},
      {"echo a\\ b c\\\\d \\'e", {"echo", "a b", "c\\d", "'e"}},
      {"echo '' \"\" x", {"echo", "", "", "x"}},
      {"echo ab'c d'\"e f\"g", {"echo", "abc de fg"}},
      {"echo $HOME ~ *.txt `id` a|b >out", {"echo", "$HOME", "~", "*.txt", "`id`", "a|b", ">out"}},
      {"echo a\\\nb", {"echo", "ab"}},
      {"", {}},
      {"   ", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    std::vector<std::string> words;
    std::string error;
    EXPECT_TRUE(SplitCommandWords(c.Text, words, error)) << error;
    EXPECT_EQ(words, c.Words);
  }
  for (const char* bad : {"echo 'open", "echo \"open", "echo \"a\\\"", "echo a\\"}) {
    std::vector<std::string> words;
    std::string error;
    EXPECT_FALSE(SplitCommandWords(bad, words, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(CommandWords, WindowsQuotingFollowsTheRuntimesRules) {
  struct TCase {
    const char* Arg;
    const char* Quoted;
  } cases[] = {
      {"plain", "plain"},
      {"", "\"\""},
      {"two words", "\"two words\""},
      {"C:\\Program Files\\pw.exe", "\"C:\\Program Files\\pw.exe\""},
      {"a\\b", "a\\b"},                      // backslashes alone stay
      {"say \"hi\"", "\"say \\\"hi\\\"\""},  // a quote is escaped
      {"end\\ ", "\"end\\ \""},
      {"tail\\", "tail\\"},
      {"tail \\", "\"tail \\\\\""},  // doubled before the closing quote
      {"q\\\"x", "\"q\\\\\\\"x\""},  // and before an escaped quote
  };
  for (const TCase& c : cases) EXPECT_EQ(QuoteWindowsArgument(c.Arg), c.Quoted) << c.Arg;
}

#ifndef _WIN32
TEST(Process, RunsWithoutAShellAndReportsHowItEnded) {
  TProgramResult r = RunProgram({"printf", "%s|", "a b", "$HOME"}, 1024);
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Output, "a b|$HOME|");
  EXPECT_FALSE(r.Cut);

  r = RunProgram({"sh", "-c", "echo out; exit 7"}, 1024);
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(r.ExitStatus, 7);
  EXPECT_EQ(r.Output, "out\n");

  r = RunProgram({"sh", "-c", "kill -TERM $$"}, 1024);
  EXPECT_EQ(r.ExitStatus, -1);
  EXPECT_EQ(r.Signal, SIGTERM);

  r = RunProgram({"no-such-program-of-tsrestore"}, 1024);
  EXPECT_FALSE(r.Started);
  EXPECT_EQ(r.Errno, ENOENT);

  // a program that never stops printing is cut at the limit and ends on its closed pipe
  r = RunProgram({"yes", "password"}, 100);
  EXPECT_TRUE(r.Started);
  EXPECT_TRUE(r.Cut);
  EXPECT_EQ(r.Output.size(), 100u);
  EXPECT_EQ(r.Output.substr(0, 9), "password\n");
  EXPECT_EQ(r.Signal, SIGPIPE);
}
#else
TEST(Process, RunsAProgramOverAQuotedCommandLine) {
  TProgramResult r = RunProgram({"cmd", "/c", "echo", "password"}, 1024);
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(r.ExitStatus, 0);
  EXPECT_EQ(r.Output, "password\r\n");

  r = RunProgram({"cmd", "/c", "exit", "7"}, 1024);
  EXPECT_TRUE(r.Started);
  EXPECT_EQ(r.ExitStatus, 7);

  r = RunProgram({"no-such-program-of-tsrestore"}, 1024);
  EXPECT_FALSE(r.Started);
  EXPECT_NE(r.Errno, 0);
}
#endif

}  // namespace
}  // namespace tsr
