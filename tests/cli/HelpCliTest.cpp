// Per-command help: tsrestore help, help COMMAND and COMMAND --help print
// that command's usage and the options it takes; an unknown command names
// every command.
#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"

namespace tsr::test {
namespace {

#ifdef TSR_HAVE_FUSE
// Goes into error texts that are compared whole, so the order of the names counts as well as the
// names; mount belongs only to builds with FUSE.
const std::string kCommands = "files, dir, schedule, versions, ls, find, diff, days, cat, mount, help";
#else
const std::string kCommands = "files, dir, schedule, versions, ls, find, diff, days, cat, help";
#endif

// A plain substring test: hiding "--date" also rules out "--date DAY", and a match anywhere in the
// text counts, not just in an option row.
bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// The output of "help COMMAND" is checked in detail and then serves as the reference that the
// other ways of asking must reproduce exactly.
TEST(CliHelpTest, EachCommandShowsItsUsageAndItsOptions) {
  struct TCase {
    std::string Command;
    std::vector<std::string> Shows, Hides;  // option rows
  } cases[] = {
      {"files", {"-t, --target DIR", "--password-command CMD", "--jobs N", "--dry-run"}, {"--recursive", "--date"}},
      {"dir", {"-t, --target DIR", "--overwrite MODE", "--verify"}, {"--newest", "--from", "--force"}},
      {"schedule", {"--target", "--date DAY", "--mask PATTERN", "--drive PATTERN"}, {"--recursive", "--to DAY"}},
      {"versions", {"--json", "--date DAY", "--mask"}, {"--target", "--recursive", "--password-file"}},
      {"ls", {"-R, --recursive", "--no-unpack", "--json", "--date DAY"}, {"--target", "--jobs", "--newest"}},
      {"find", {"--newest", "--oldest", "--ignore-case", "--date DAY"}, {"--target", "--recursive", "--from"}},
      {"diff", {"--from DAY", "--to DAY", "--mask"}, {"--target", "--date DAY", "--newest"}},
      {"cat", {"--password-file FILE", "--password-command CMD", "--force"}, {"--target", "--json"}},
      {"help", {"-h, --help"}, {"--target", "--json"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    TCliResult help = RunTsrestore({{"help", c.Command}, {}, {}});
    EXPECT_EQ(help.Exit, 0) << help.Err;
    EXPECT_EQ(help.Err, "");
    // rfind from position 0 succeeds only at the very start, so nothing may be printed before the
    // usage.
    EXPECT_EQ(help.Out.rfind("Usage:\n  tsrestore " + c.Command + " ", 0), 0u) << help.Out;
    // The usage line cannot satisfy this, since "tsrestore" stands between its indent and the
    // command.
    EXPECT_TRUE(Has(help.Out, "\n  " + c.Command + " ")) << help.Out;  // its description
    EXPECT_TRUE(Has(help.Out, "\nOptions:\n")) << help.Out;
    for (const std::string& o : c.Shows) EXPECT_TRUE(Has(help.Out, o)) << o << "\n" << help.Out;
    for (const std::string& o : c.Hides) EXPECT_FALSE(Has(help.Out, o)) << o << "\n" << help.Out;
    // no other command's usage
    for (const char* other : {"files", "dir", "schedule", "versions", "ls", "find", "diff", "cat"}) {
      // Checks both ways: the command's own usage must be there and the others absent. help is not
      // in this list, so its text must show none of them.
      const bool shown = Has(help.Out, std::string("tsrestore ") + other + " ");
      EXPECT_EQ(shown, other == c.Command) << other;
    }
    // Counts bytes without the line end: 79 pass, 80 fail.
    for (const std::string& line : SplitLines(help.Out)) EXPECT_LE(line.size(), 79u) << line;
    // the same text after the command, also with other words around it
    TCliResult asked = RunTsrestore({{c.Command, "--help"}, {}, {}});
    EXPECT_EQ(asked.Exit, 0);
    EXPECT_EQ(asked.Out, help.Out);
    if (c.Command == "help") continue;  // its operand is a command
    // some-source does not have to exist: the request for help must win over the operand before
    // it.
    TCliResult later = RunTsrestore({{c.Command, "some-source", "-h"}, {}, {}});
    EXPECT_EQ(later.Out, help.Out);
  }
  // a restoring command's prefix names it there too
  TCliResult d = RunTsrestore({{"d", "--help"}, {}, {}});
  // diff and days begin with "d" as well, yet the expected answer is the help of dir.
  EXPECT_EQ(d.Out, RunTsrestore({{"help", "dir"}, {}, {}}).Out);
  // without a command: the whole text
  TCliResult all = RunTsrestore({{"help"}, {}, {}});
  EXPECT_EQ(all.Exit, 0);
  EXPECT_EQ(all.Out, RunTsrestore({{"--help"}, {}, {}}).Out);
  // The line break and indent tie each match to the start of a usage row, so a mention inside a
  // sentence does not count.
  for (const char* c : {"files", "dir", "schedule", "versions", "ls", "find", "diff", "cat", "help"})
    EXPECT_TRUE(Has(all.Out, std::string("\n  tsrestore ") + c + " ")) << c;
}

TEST(CliHelpTest, AnUnknownCommandNamesEveryCommand) {
  struct TCase {
    std::vector<std::string> Args;
    // Holds only the part that differs; the hint shared by all cases is appended in the comparison
    // below.
    std::string Err;
  } cases[] = {
      {{"bogus", "x"}, "tsrestore: unknown command 'bogus' (" + kCommands + ")\n"},
      {{"help", "bogus"}, "tsrestore: unknown command 'bogus' (" + kCommands + ")\n"},
      {{"-y"}, "tsrestore: no command given (" + kCommands + ")\n"},
      {{"help", "ls", "find"}, "tsrestore: help: give at most one COMMAND\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    TCliResult r = RunTsrestore({c.Args, {}, {}});
    // Each of these mistakes gives status 2 and leaves standard output empty, so a script reading
    // it gets no stray text.
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(r.Err, c.Err + "Try 'tsrestore --help' for more information.\n");
    EXPECT_EQ(r.Out, "");
  }
}

}  // namespace
}  // namespace tsr::test
