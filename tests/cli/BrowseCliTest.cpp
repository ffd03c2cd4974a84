// tsrestore versions and ls: what a scheduled backup holds, listed without
// restoring, as text and as JSON, with hostile names escaped.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/CliTestSupport.h"
#include "writers/GzWriter.h"

namespace tsr::test {
namespace {

// 2024-03-DD 12:00:00 UTC
time_t March(int Day) { return 1709251200 + (Day - 1) * 86400 + 12 * 3600; }

// The hex escape ends at '[', which is no hex digit, so the name holds a real ESC byte, the text
// "[31mil", a real newline and then "name.txt". Printed raw, it would colour a terminal and split
// a listing in two lines.
const std::string kEvil = "ev\x1b[31mil\nname.txt";

// The fixture is a backup of two runs, R1 of 1 March and R2 of 5 March 2024. docs/b.txt lies only
// in R1, so a listing for a day from 5 March on has to take it from the older run, while
// docs/a.txt exists in both and its newer version must win.
class CliBrowseTest : public CliBackupTest {
 protected:
  void SetUp() override {
    PutText(backup + "/R1/docs/a.txt", "one", March(1));
    // The listing must show 1000, the unpacked size. Random bytes do not shrink, so the stored .gz
    // is larger than that and a listing of the stored size would fail the tests.
    PutFile(backup + "/R1/docs/b.txt.gz", tools::GzipBytes(RandomBytes(1000, 9)), March(1));
    // Four bytes against the three of R1, so the size column alone tells which version a row
    // shows.
    PutText(backup + "/R2/docs/a.txt", "two!", March(5));
    PutText(backup + "/R2/docs/" + kEvil, "x", March(5));
  }
  // March() counts in UTC, and so do the expected times; without TZ=UTC the printed hours, and
  // near midnight the days, would follow the zone of the machine.
  TCliResult Tsr(std::vector<std::string> Args) { return RunTsrestore({std::move(Args), {"TZ=UTC"}, {}}); }
};

// "TIME SIZE KIND ENCRYPTED RUN PATH" lines without the time's two words and the padding.
std::vector<std::string> Columns(const std::string& Out) {
  // Splits at spaces and joins again with single ones, so the tests do not depend on column
  // widths: "2024-03-05 12:00:00    4 plain - R2 docs/a.txt" becomes "2024-03-05T12:00:00 4 plain
  // - R2 docs/a.txt". Runs of spaces inside a path would shrink too, so it suits only paths
  // without them.
  std::vector<std::string> rows;
  for (const std::string& line : SplitLines(Out)) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < line.size()) {
      size_t j = line.find(' ', i);
      if (j == std::string::npos) j = line.size();
      // With several spaces in a row, j equals i at the second one; that empty word is dropped and
      // i moves on by one.
      if (j > i) words.push_back(line.substr(i, j - i));
      i = j + 1;
    }
    std::string row;
    for (size_t k = 2; k < words.size(); ++k) row += (k > 2 ? " " : "") + words[k];
    // A line of fewer than two words has no time to join and is kept as it is, so an unexpected
    // message shows up in the comparison.
    rows.push_back(words.size() >= 2 ? words[0] + "T" + words[1] + " " + row : line);
  }
  return rows;
}

// The rows compare order as well as content: versions lists the newest first. docs/b.txt is asked
// for and listed without its .gz ending. For 3 March ls gives the state of 1 March, the last run
// up to that day.
TEST_F(CliBrowseTest, VersionsAndDaysAsText) {
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Rows;
  } cases[] = {
      {{"versions", backup, "docs/a.txt"},
       {"2024-03-05T12:00:00 4 plain - R2 docs/a.txt", "2024-03-01T12:00:00 3 plain - R1 docs/a.txt"}},
      {{"versions", "--mask", "R1", backup, "docs/a.txt"}, {"2024-03-01T12:00:00 3 plain - R1 docs/a.txt"}},
      {{"versions", backup, "docs/b.txt"}, {"2024-03-01T12:00:00 1000 gz - R1 docs/b.txt"}},
      {{"ls", backup, "--date", "2024-03-03"},
       {"2024-03-01T12:00:00 3 plain - R1 docs/a.txt", "2024-03-01T12:00:00 1000 gz - R1 docs/b.txt"}},
      {{"ls", "--date", "2024-03-05", backup, "docs/a.txt"}, {"2024-03-05T12:00:00 4 plain - R2 docs/a.txt"}},
      {{"ls", "--date", "2024-02-29", backup}, {}},  // before the first run: an empty day
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args.back());
    TCliResult r = Tsr(c.Args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    // Holds for the day before the first run as well: ls answers it with exit 0, no rows and no
    // message, whereas BadInput expects exit 1 for a folder that has no runs at all.
    EXPECT_EQ(r.Err, "");
    EXPECT_EQ(Columns(r.Out), c.Rows) << r.Out;
  }
}

// Packing switched on before a third run, and a log beside the run folders:
// schedule, ls and versions agree on one version of the day and read no run
// from the log.
TEST_F(CliBrowseTest, ThePackedNewestVersionIsTheOneOfTheDayAndALogIsNoRun) {
  // The stored name changes from a.txt to a.txt.gz, yet both must count as versions of the one
  // path docs/a.txt.
  PutFile(backup + "/R3/docs/a.txt.gz", tools::GzipBytes(Bytes("three")), March(7));
  PutText(backup + "/backup.log", "log", March(7));
  // This log lies where the drive folders of R3 lie, so with --drive "*" it could be mistaken for
  // a drive, just as backup.log could be mistaken for a run.
  PutText(backup + "/R3/drives.log", "log", March(7));
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Rows;
  } cases[] = {
      {{"ls", "--date", "2024-03-06", backup, "docs/a.txt"}, {"2024-03-05T12:00:00 4 plain - R2 docs/a.txt"}},
      {{"ls", "--date", "2024-03-07", backup, "docs/a.txt"}, {"2024-03-07T12:00:00 5 gz - R3 docs/a.txt"}},
      {{"ls", "--drive", "*", "--date", "2024-03-07", backup, "a.txt"}, {"2024-03-07T12:00:00 5 gz - R3/docs a.txt"}},
      {{"versions", backup, "docs/a.txt"},
       {"2024-03-07T12:00:00 5 gz - R3 docs/a.txt", "2024-03-05T12:00:00 4 plain - R2 docs/a.txt",
        "2024-03-01T12:00:00 3 plain - R1 docs/a.txt"}},
      {{"versions", "--drive", "*", backup, "a.txt"},
       {"2024-03-07T12:00:00 5 gz - R3/docs a.txt", "2024-03-05T12:00:00 4 plain - R2/docs a.txt",
        "2024-03-01T12:00:00 3 plain - R1/docs a.txt"}},
  };
  for (const TCase& c : cases) {
    // Args[2] is read here, so each row needs at least three arguments.
    SCOPED_TRACE(c.Args[0] + " " + c.Args[2] + " " + c.Args.back());
    TCliResult r = Tsr(c.Args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    // Standard error need not be empty here; it just must not report either log as something that
    // failed to be read.
    EXPECT_EQ(r.Err.find("could not be read"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("cannot read"), std::string::npos) << r.Err;
    EXPECT_EQ(Columns(r.Out), c.Rows) << r.Out;
  }
  for (const char* drive : {"", "*"}) {
    SCOPED_TRACE(drive);
    // Each pass has its own target, so the second restore does not meet the files of the first.
    const std::string out = dir / (std::string("out") + (*drive ? "-drives" : ""));
    std::vector<std::string> args{"schedule", "--date", "2024-03-07", "-y", "-q", "-t", out, backup};
    // The option goes in behind the command word, giving "schedule --drive * --date ...".
    if (*drive) args.insert(args.begin() + 1, {"--drive", drive});
    TCliResult r = Tsr(args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Err, "");
    // The totals count unpacked bytes: 5 for "three", 1000 for b.txt and 1 for the evil name make
    // 1006. Without --drive the 3 bytes of drives.log come on top, making 1009.
    if (*drive) {
      // a.txt, b.txt and the evil name of the drive folder docs; drives.log is no drive
      EXPECT_EQ(r.Out, "3 of 3 files copied (1006 B of 1006 B)\n");
      // With docs as the drive folder it is the root of the run, so it does not appear in the
      // restored path.
      EXPECT_EQ(ReadFileText(out + "/a.txt"), "three");
    } else {
      // drives.log is a file of the run R3 here
      EXPECT_EQ(r.Out, "4 of 4 files copied (1009 B of 1009 B)\n");
      EXPECT_EQ(ReadFileText(out + "/docs/a.txt"), "three");
    }
  }
}

// The last second that fits an unsigned 32-bit time is 06:28:15 on 2106-02-07. That day starts at
// 4294944000 and ends at 4295030400, beyond 4294967295, so a day end held in 32 bits would wrap
// round and hide the late file. The rows of January 2038 do the same around the signed 32-bit
// limit.
TEST_F(CliBrowseTest, EveryDayUpTo2106_02_07IsAcceptedAndHoldsTheLast32BitTime) {
  const std::string late = "docs/late.txt";
  PutText(backup + "/R3/" + late, "late", 0xFFFFFFFF);  // 2106-02-07 06:28:15 UTC
  struct TCase {
    std::string Day;
    int Exit;    // 2: a usage error
    bool Early;  // the files of March 2024
    bool Late;
  } cases[] = {
      {"1970-01-01", 0, false, false}, {"2038-01-19", 0, true, false}, {"2038-01-20", 0, true, false},
      {"2106-02-06", 0, true, false},  {"2106-02-07", 0, true, true},  {"2106-02-08", 2, false, false},
      {"2200-01-01", 2, false, false},
  };
  const auto has = [](const std::string& Out, const std::string& Path) { return Out.find(Path) != std::string::npos; };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Day);
    const std::string usage = "--date takes days up to 2106-02-07, not '" + c.Day + "'";
    TCliResult ls = Tsr({"ls", "--date", c.Day, backup, "docs"});
    EXPECT_EQ(ls.Exit, c.Exit) << ls.Err;
    EXPECT_EQ(has(ls.Out, "docs/a.txt"), c.Early) << ls.Out;
    EXPECT_EQ(has(ls.Out, late), c.Late) << ls.Out;
    EXPECT_EQ(has(ls.Err, usage), c.Exit == 2) << ls.Err;
    // Both commands ask for the late file alone, so a valid day without it is a failed search with
    // exit 1, unlike ls on the folder, which gives 0.
    const std::vector<std::string> found[] = {{"versions", "--date", c.Day, backup, late},
                                              {"find", "--date", c.Day, backup, "late*"}};
    for (const std::vector<std::string>& args : found) {
      TCliResult r = Tsr(args);
      // For example 2106-02-06 gives 1, 2106-02-07 gives 0 and 2106-02-08 gives 2.
      EXPECT_EQ(r.Exit, c.Exit == 2 ? 2 : c.Late ? 0 : 1) << args[0] << ": " << r.Err;
      EXPECT_EQ(has(r.Out, late), c.Late) << args[0] << ": " << r.Out;
      EXPECT_EQ(has(r.Err, usage), c.Exit == 2) << args[0] << ": " << r.Err;
    }
    // A target for each day, so the two checks for existing files see what this day restored and
    // nothing from the day before.
    const std::string out = dir / ("out-" + c.Day);
    TCliResult s = Tsr({"schedule", "--date", c.Day, "-y", "-q", "-t", out, backup});
    EXPECT_EQ(s.Exit, c.Exit == 2 ? 2 : c.Early ? 0 : 1) << s.Err;  // 1: no files found
    EXPECT_EQ(std::filesystem::exists(out + "/docs/a.txt"), c.Early);
    EXPECT_EQ(std::filesystem::exists(out + "/" + late), c.Late);
  }
  TCliResult days = Tsr({"days", backup});
  // Days are listed newest first, so the day of the late file heads the list.
  EXPECT_EQ(SplitLines(days.Out).front(), "2106-02-07  1 run") << days.Err;
  TCliResult diff = Tsr({"diff", "--from", "2106-02-06", "--to", "2106-02-07", backup});
  EXPECT_EQ(diff.Exit, 0) << diff.Err;
  // The March files are the same on both days and do not show; the late file is the one
  // difference, marked "+" as added.
  ASSERT_EQ(SplitLines(diff.Out).size(), 1u) << diff.Out;
  EXPECT_EQ(diff.Out.substr(0, 1), "+");
  EXPECT_TRUE(has(diff.Out, late)) << diff.Out;
  // The message has to name the option that was wrong, here --from, and not --date.
  TCliResult after = Tsr({"diff", "--from", "2106-02-08", "--to", "2106-02-07", backup});
  EXPECT_EQ(after.Exit, 2);
  EXPECT_TRUE(has(after.Err, "--from takes days up to 2106-02-07, not '2106-02-08'")) << after.Err;
}

// 9 March lies after both runs, so the day holds three files: a.txt and the evil name from R2,
// b.txt still from R1.
TEST_F(CliBrowseTest, HostileNamesAreEscapedInTextAndWholeInJson) {
  TCliResult r = Tsr({"ls", backup, "--date", "2024-03-09"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out.find('\x1b'), std::string::npos);
  // The doubled backslashes look for the visible characters \x1b and \n in the output; the last \n
  // is the real end of the line.
  EXPECT_NE(r.Out.find("R2  docs/ev\\x1b[31mil\\nname.txt\n"), std::string::npos) << r.Out;
  // A newline printed raw out of the evil name would make this four lines.
  EXPECT_EQ(SplitLines(r.Out).size(), 3u);

  r = Tsr({"ls", "--json", backup, "--date", "2024-03-09"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  // Here the \x1b and \n in the expected text come from Python's repr, so they prove that the
  // parsed JSON holds the real bytes of the name. For b.txt, path and stored differ by the .gz
  // ending.
  EXPECT_EQ(
      Py("import json, sys\n"
         "for o in json.load(sys.stdin):\n"
         "  print(repr(o['path']), o['run'], o['kind'], o['size'], o['encrypted'], o['time_utc'], repr(o['stored']))\n",
         r.Out),
      "'docs/a.txt' R2 plain 4 False 2024-03-05T12:00:00Z 'docs/a.txt'\n"
      "'docs/b.txt' R1 gz 1000 False 2024-03-01T12:00:00Z 'docs/b.txt.gz'\n"
      "'docs/ev\\x1b[31mil\\nname.txt' R2 plain 1 False 2024-03-05T12:00:00Z 'docs/ev\\x1b[31mil\\nname.txt'\n");
  // Given a folder, versions lists the versions of the files below it. The expected times are
  // March(5) = 1709251200 + 4 * 86400 + 43200 = 1709640000 and March(1) = 1709294400.
  r = Tsr({"versions", "--json", backup, "docs"});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  // newest first; the evil name and a.txt share a time and run and go by name
  EXPECT_EQ(
      Py("import json, sys\nprint([(o['run'], o['path'][:7], o['unix_time']) for o in json.load(sys.stdin)])\n", r.Out),
      "[('R2', 'docs/a.', 1709640000), ('R2', 'docs/ev', 1709640000), ('R1', 'docs/a.', 1709294400), "
      "('R1', 'docs/b.', 1709294400)]\n");
}

// Exit 1 means that nothing was found, exit 2 that the command line was wrong. In both cases
// standard output stays empty, so a script cannot take a failure for a listing.
TEST_F(CliBrowseTest, BadInput) {
  std::filesystem::create_directories(dir / "empty");
  struct TCase {
    std::vector<std::string> Args;
    int Exit;
    std::string Err;  // a piece of standard error
  } cases[] = {
      {{"ls", dir / "empty", "--date", "2024-03-01"}, 1, "No files found!"},
      {{"versions", dir / "empty", "a.txt"}, 1, "No files found!"},
      {{"/lang:de", "versions", dir / "empty", "a.txt"}, 1, "Keine Dateien gefunden!"},
      {{"ls", "--mask", "X*", backup, "--date", "2024-03-01"}, 1, "No files found!"},
      {{"ls", dir / "missing", "--date", "2024-03-01"}, 1, "missing: no such folder"},
      // runs there, but no version of the path: no empty success
      {{"versions", backup, "docs/none.txt"}, 1, "tsrestore: No version of docs/none.txt found\n"},
      {{"versions", "--date", "2024-02-29", backup, "docs/a.txt"}, 1, "No version of docs/a.txt found"},
      {{"/lang:de", "versions", backup, "docs/none.txt"}, 1, "Keine Version von docs/none.txt gefunden"},
      {{"ls", backup, "docs"}, 2, "ls: without --date give one SOURCE"},
      {{"versions", backup}, 2, "versions: give a BACKUP folder and a PATH"},
      {{"versions", "-t", dir / "t", backup, "a"}, 2, "belong to the restoring commands"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args[0] + " " + c.Args[1]);
    TCliResult r = Tsr(c.Args);
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
  // With --json the failure goes to standard output as an object with the message and the exit
  // code, so a reader of JSON gets valid input here too.
  TCliResult r = Tsr({"ls", "--json", dir / "empty", "--date", "2024-03-01"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(Py("import json, sys\no = json.load(sys.stdin)\nprint(o['error'], o['exit'])\n", r.Out),
            "No files found! 1\n");
  // The message in the object lacks the "tsrestore: " prefix that the text form puts before it.
  r = Tsr({"versions", "--json", backup, "docs/none.txt"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(Py("import json, sys\no = json.load(sys.stdin)\nprint(o['error'], o['exit'])\n", r.Out),
            "No version of docs/none.txt found 1\n");
}

}  // namespace
}  // namespace tsr::test
