// ls of one source, find over every run and diff of two days, over the
// sample backup and small fixtures; what ls lists is what dir and files
// would restore.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "cli/CliTestSupport.h"
#include "writers/GzWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

// The words of each line after the time's two: "SIZE KIND ENC [RUN] PATH ..."
std::vector<std::string> Rows(const std::string& Out, size_t Skip = 2) {
  // Gives one row per output line, with the kept words joined by single spaces, so the expected
  // rows need not repeat the column padding.
  std::vector<std::string> rows;
  for (const std::string& line : SplitLines(Out)) {
    std::string row;
    size_t i = 0, n = 0;
    while (i < line.size()) {
      size_t j = line.find(' ', i);
      // The last word has no space after it; taking the line's end for j puts i one past the size,
      // which ends the loop.
      if (j == std::string::npos) j = line.size();
      // Padding yields empty words (j == i), and the order of the test keeps them out of n, so
      // Skip counts real words only. With Skip 2, "2024-02-01 12:00:00    76 plain - readme.txt"
      // becomes "76 plain - readme.txt".
      if (j > i && n++ >= Skip) row += (row.empty() ? "" : " ") + line.substr(i, j - i);
      i = j + 1;
    }
    // A line of Skip words or fewer still adds an empty row, so an unexpected short line makes the
    // comparison fail instead of vanishing.
    rows.push_back(row);
  }
  return rows;
}

class CliListTest : public CliBackupTest {
 protected:
  // The initialisers run in the order of declaration, and mirror and schedule are built from
  // sample, so sample has to stay first.
  std::string sample = dir / "sb";
  std::string mirror = sample + "/mirror";
  std::string schedule = sample + "/schedule";

  // Runs before each test of the fixture, also those that work on backup alone.
  void SetUp() override { MakeSample(sample); }
  static TCliResult Utc(std::vector<std::string> Args, std::vector<std::string> Env = {}) {
    // Fixes the zone for every run, so that the times and days written out in the expected results
    // do not depend on the machine's own setting.
    Env.push_back("TZ=UTC");
    return RunTsrestore({std::move(Args), std::move(Env), {}});
  }
};

// The cases compare whole lists, so order, missing rows and extra rows all count. With -R the
// folders themselves are not listed, which is why docs/empty/ shows only without it. An archive
// inside a listed folder stays one row even with -R; its entries show only when the source names
// the archive or a path within it.
TEST_F(CliListTest, LsListsWhatDirAndFilesWouldRestore) {
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Rows;  // size, kind, encryption, path, stored name
  } cases[] = {
      {{"ls", mirror},
       {"972 plain - archive.zip (zip archive)", "- folder - docs/", "- folder - photos/", "76 plain - readme.txt"}},
      {{"ls", "-R", mirror},
       {"972 plain - archive.zip (zip archive)", "~67 enc encrypted docs/letter.txt <- docs/letter.txt.enc",
        "8692 gz - docs/notes.txt <- docs/notes.txt.gz", "10692 gze encrypted docs/report.txt <- docs/report.txt.gze",
        "6000 plain - photos/pixels.bin", "76 plain - readme.txt"}},
      {{"ls", mirror + "/docs/"},
       {"- folder - empty/", "~67 enc encrypted letter.txt <- letter.txt.enc", "8692 gz - notes.txt <- notes.txt.gz",
        "10692 gze encrypted report.txt <- report.txt.gze"}},
      {{"ls", "--no-unpack", "-R", mirror + "/docs"},
       {"~67 enc encrypted letter.txt <- letter.txt.enc", "943 plain - notes.txt.gz", "836 plain - report.txt.gze"}},
      {{"ls", mirror + "/archive.zip"}, {"32 zip-entry - index.txt", "- folder - projects/"}},
      {{"ls", "--recursive", mirror + "/archive.zip"},
       {"32 zip-entry - index.txt", "28 zip-entry encrypted projects/budget.csv",
        "2412 zip-entry encrypted projects/plan.txt"}},
      {{"ls", mirror + "/archive.zip/projects"},
       {"28 zip-entry encrypted projects/budget.csv", "2412 zip-entry encrypted projects/plan.txt"}},
      {{"ls", mirror + "/archive.zip/projects/plan.txt"}, {"2412 zip-entry encrypted projects/plan.txt"}},
      {{"ls", mirror + "/docs/report.txt.gze"}, {"10692 gze encrypted report.txt <- report.txt.gze"}},
      {{"ls", mirror + "/readme.txt"}, {"76 plain - readme.txt"}},
      // --include and --exclude choose by the restored path, as for a restore
      {{"ls", "-R", "--exclude", "*.txt", mirror},
       {"972 plain - archive.zip (zip archive)", "6000 plain - photos/pixels.bin"}},
      {{"ls", "-R", "--include", "DOCS/", "--ignore-case", mirror},
       {"~67 enc encrypted docs/letter.txt <- docs/letter.txt.enc", "8692 gz - docs/notes.txt <- docs/notes.txt.gz",
        "10692 gze encrypted docs/report.txt <- docs/report.txt.gze"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.back());
    TCliResult r = Utc(c.Args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    // No case passes a password although several list encrypted files, so listing them has to work
    // without one and without a message.
    EXPECT_EQ(r.Err, "");
    // Rows cuts the date and time off, so they are checked on the raw lines afterwards.
    EXPECT_EQ(Rows(r.Out), c.Rows) << r.Out;
    // the stored files' time, as the sample gives them
    for (const std::string& line : SplitLines(r.Out)) EXPECT_EQ(line.rfind("2024-02-01 12:00:00 ", 0), 0u) << line;
  }
}

// The restored paths of ls -R are the targets of a dry run of dir (a folder
// or archive) or files (one stored file), in the same order.
TEST_F(CliListTest, LsRecursiveNamesTheTargetsOfADryRun) {
  // Expects three lines on standard input: the JSON of ls, the JSON of the plan, and the target
  // folder. Cutting len(target) + 1 characters also removes the slash: with target "/t/out",
  // "/t/out/docs/a.txt" becomes "docs/a.txt". Only the targets are sorted here, so equality also
  // shows that ls gives its paths in sorted order.
  const std::string script = R"(import json, sys
ls, plan, target = sys.stdin.read().split("\n")[:3]
paths = [i["path"] for i in json.loads(ls)]
targets = sorted(p["target"][len(target) + 1:] for p in json.loads(plan)["plan"])
print(paths == targets, len(paths))
if paths != targets: print(paths, targets)
)";
  // Count is the number of paths expected; without it two empty lists would compare equal and the
  // case would pass.
  struct TCase {
    std::string Command, Source;
    int Count;
  } cases[] = {
      {"dir", mirror, 6},
      {"dir", mirror + "/docs", 3},
      {"dir", mirror + "/archive.zip", 3},
      {"dir", mirror + "/archive.zip/projects", 2},
      {"files", mirror + "/docs/notes.txt.gz", 1},
      {"files", mirror + "/docs/letter.txt.enc", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Source);
    TCliResult ls = Utc({"ls", "-R", "--json", c.Source});
    // Stops the test here, since the script could not parse the output of a failed command and
    // would hide the real error.
    ASSERT_EQ(ls.Exit, 0) << ls.Err;
    TCliResult plan = Utc({c.Command, "--dry-run", "--json", "-t", target, c.Source}, {"TSRESTORE_PASSWORD=x"});
    ASSERT_EQ(plan.Exit, 0) << plan.Err;
    // Nothing is put between the two outputs, so each has to be a single line ending in its own
    // newline for the script's split to find them.
    EXPECT_EQ(Py(script, ls.Out + plan.Out + target + "\n"), "True " + std::to_string(c.Count) + "\n");
  }
}

// Exit status 1 stands for a source that is not there, 2 for a command line that makes no sense.
// For a path inside a missing archive the message names the archive, not the entry.
TEST_F(CliListTest, LsOfWhatIsNoSourceOrWithDayOptions) {
  struct TCase {
    std::vector<std::string> Args;
    int Exit;
    std::string Err;
  } cases[] = {
      {{"ls", dir / "missing"}, 1, "missing: no such file or folder"},
      {{"ls", dir / "missing.zip/a.txt"}, 1, "missing.zip: no such zip archive"},
      {{"ls", "--mask", "BD*", schedule}, 2, "--mask and --drive need --date"},
      {{"ls", mirror, mirror}, 2, "without --date give one SOURCE"},
      {{"versions", "-R", schedule, "docs"}, 2, "-R belongs to the ls command"},
      {{"dir", "-R", "-t", target, mirror}, 2, "belong to ls, find and diff"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.back());
    TCliResult r = Utc(c.Args);
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    // A refused command leaves standard output empty, so a caller that reads it gets no partial
    // listing.
    EXPECT_EQ(r.Out, "");
  }
  // the day's listing takes the include and exclude rules too
  TCliResult some = Utc({"ls", "--date", "2024-03-06", "--exclude", "c.txt", schedule});
  EXPECT_EQ(some.Exit, 0) << some.Err;
  // No run was made on 2024-03-06, so each file comes from the newest run up to that day that
  // holds it: a.txt from BD20240305, b.txt from BD20240301, because the later run has no b.txt.
  EXPECT_EQ(Rows(some.Out),
            (std::vector<std::string>{"26 plain - BD20240305 docs/a.txt", "1541 gz - BD20240301 docs/b.txt"}));
  // the day's listing stays as it was
  TCliResult day = Utc({"ls", "--date", "2024-03-06", schedule});
  EXPECT_EQ(day.Exit, 0) << day.Err;
  EXPECT_EQ(Rows(day.Out),
            (std::vector<std::string>{"26 plain - BD20240305 docs/a.txt", "1541 gz - BD20240301 docs/b.txt",
                                      "~55 enc encrypted BD20240305 docs/c.txt"}));
}

// Rows are ordered by run, newest first, then by path. A pattern without a slash matches the name
// at any depth, and one that names a folder matches what lies below it. --newest and --oldest keep
// one row per path: c.txt comes from BD20240305 under both, as no other run holds it.
TEST_F(CliListTest, FindMatchesRestoredPathsAcrossRunsNewestFirst) {
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Rows;  // run and restored path
  } cases[] = {
      {{"find", schedule, "docs/a.txt"}, {"BD20240309 docs/a.txt", "BD20240305 docs/a.txt", "BD20240301 docs/a.txt"}},
      {{"find", schedule, "*.txt"},
       {"BD20240309 docs/a.txt", "BD20240309 docs/b.txt", "BD20240305 docs/a.txt", "BD20240305 docs/c.txt",
        "BD20240301 docs/a.txt", "BD20240301 docs/b.txt"}},
      {{"find", "--newest", schedule, "*.txt"},
       {"BD20240309 docs/a.txt", "BD20240309 docs/b.txt", "BD20240305 docs/c.txt"}},
      {{"find", "--oldest", schedule, "**/*.txt"},
       {"BD20240305 docs/c.txt", "BD20240301 docs/a.txt", "BD20240301 docs/b.txt"}},
      {{"find", schedule, "b.txt", "c.txt"},
       {"BD20240309 docs/b.txt", "BD20240305 docs/c.txt", "BD20240301 docs/b.txt"}},
      {{"find", "--ignore-case", "--newest", schedule, "DOCS/?.TXT"},
       {"BD20240309 docs/a.txt", "BD20240309 docs/b.txt", "BD20240305 docs/c.txt"}},
      {{"find", "--date", "2024-03-04", schedule, "docs"}, {"BD20240301 docs/a.txt", "BD20240301 docs/b.txt"}},
      {{"find", "--newest", "--exclude", "b.txt", schedule, "*.txt"},
       {"BD20240309 docs/a.txt", "BD20240305 docs/c.txt"}},
      // the stored name is no restored path: c.txt.enc restores as c.txt
      {{"find", "--no-unpack", schedule, "*.gz"}, {"BD20240309 docs/b.txt.gz", "BD20240301 docs/b.txt.gz"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.back());
    TCliResult r = Utc(c.Args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    // Skipping five words drops the date, time, size, kind and encryption, which leaves the run
    // and the path.
    EXPECT_EQ(Rows(r.Out, 5), c.Rows) << r.Out;
  }
  // A search that finds nothing, or has no folder to search, ends with 1, wrong usage with 2.
  // A.TXT fails because case counts without --ignore-case, and *.enc because c.txt.enc is matched
  // under its restored name c.txt.
  struct TBad {
    std::vector<std::string> Args;
    int Exit;
    std::string Err;
  } bad[] = {
      {{"find", schedule, "A.TXT"}, 1, "no stored file matches"},
      {{"find", schedule, "*.enc"}, 1, "no stored file matches"},
      {{"find", schedule}, 2, "at least one PATTERN"},
      {{"find", "--newest", "--oldest", schedule, "*"}, 2, "exclude each other"},
      {{"find", dir / "missing", "*"}, 1, "no such folder"},
      {{"ls", "--newest", mirror}, 2, "belong to the find command"},
  };
  for (const TBad& c : bad) {
    SCOPED_TRACE(c.Args.back());
    TCliResult r = Utc(c.Args);
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
  }
}

// The entries of zip archives are restored paths too, below the archive's.
TEST_F(CliListTest, FindLooksInsideArchives) {
  PutText(backup + "/R1/docs/a.txt", "a", kTime);
  // The / binds tighter than the +, so the full path lands between the Python quotes. ZipInfo sets
  // each entry's time; writestr with a bare name would stamp the current time. The times matter
  // for the order of the rows: b.log of 11:00 is expected first and inner/a.txt of 10:00 last.
  Py("import zipfile\n"
     "with zipfile.ZipFile('" +
         dir / "pack.zip" +
         "', 'w') as z:\n"
         "    z.writestr(zipfile.ZipInfo('inner/a.txt', (2023, 6, 2, 10, 0, 0)), 'entry')\n"
         "    z.writestr(zipfile.ZipInfo('b.log', (2023, 6, 2, 11, 0, 0)), 'log')\n",
     "");
  std::ifstream in(dir / "pack.zip", std::ios::binary);
  // The extra parentheses around the first argument keep this from being parsed as the declaration
  // of a function.
  const std::vector<uint8_t> zip((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A stream that failed to open reads as no bytes and raises no error, so a failed Python step
  // would show up only here.
  ASSERT_FALSE(zip.empty());
  // The archive is built outside the backup and stored through PutFile to give it a set time, one
  // day after R1, which makes R2 the newer run.
  PutFile(backup + "/R2/docs/pack.zip", zip, kTime + 86400);
  struct TCase {
    std::vector<std::string> Args;
    std::vector<std::string> Rows;  // kind, run and restored path
  } cases[] = {
      {{"find", backup, "a.txt"}, {"zip-entry - R2 docs/pack.zip/inner/a.txt", "plain - R1 docs/a.txt"}},
      {{"find", backup, "*.log"}, {"zip-entry - R2 docs/pack.zip/b.log"}},
      // a pattern that names a folder or archive matches what lies below it too
      {{"find", backup, "docs/pack.zip"},
       {"zip-entry - R2 docs/pack.zip/b.log", "plain - R2 docs/pack.zip (zip archive)",
        "zip-entry - R2 docs/pack.zip/inner/a.txt"}},
      {{"find", backup, "docs/*/inner/*"}, {"zip-entry - R2 docs/pack.zip/inner/a.txt"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Args.back());
    TCliResult r = Utc(c.Args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    // Skips the size as well as the date and time, so the rows start at the kind.
    EXPECT_EQ(Rows(r.Out, 3), c.Rows) << r.Out;
  }
}

// Each day stands for the newest version of every file up to then, not for that day's run alone.
// From 2024-03-05 to 2024-03-09 c.txt is no change, although the last run lacks it, because the
// version of BD20240305 still counts. Two days with no run between them give no rows, and a day
// before the first run is an empty tree, so everything is added.
TEST_F(CliListTest, DiffComparesTheTreesOfTwoDays) {
  struct TCase {
    std::string From, To;
    std::vector<std::string> Rows;  // mark and path
  } cases[] = {
      {"2024-03-01", "2024-03-05", {"~ docs/a.txt", "+ docs/c.txt"}},
      {"2024-03-05", "2024-03-09", {"~ docs/a.txt", "~ docs/b.txt"}},
      {"2024-03-09", "2024-03-01", {"~ docs/a.txt", "~ docs/b.txt", "- docs/c.txt"}},
      {"2024-03-06", "2024-03-08", {}},
      {"2024-02-01", "2024-03-01", {"+ docs/a.txt", "+ docs/b.txt"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.From + " " + c.To);
    TCliResult r = Utc({"diff", schedule, "--from", c.From, "--to", c.To});
    // The status is 0 whether or not the days differ, unlike that of the diff tool.
    EXPECT_EQ(r.Exit, 0) << r.Err;
    std::vector<std::string> rows;
    // Keeps the mark in the first column and the last word of the line, which is the whole path
    // only because the sample's paths hold no spaces.
    for (const std::string& line : SplitLines(r.Out))
      rows.push_back(line.substr(0, 1) + " " + line.substr(line.rfind(' ') + 1));
    EXPECT_EQ(rows, c.Rows) << r.Out;
  }
  // the sizes are the restored ones: a gzip member's from its header; a path in both days alike is no change
  PutText(backup + "/R1/same.txt", "one", kTime);
  PutText(backup + "/R1/size.txt", "one", kTime);
  // "three" has 5 bytes unpacked, and that is the size expected below, not the length of the
  // packed file. The path is still size.txt, so this is a change of one file and not a removal and
  // an addition.
  PutFile(backup + "/R2/size.txt.gz", tools::GzipBytes(Bytes("three")), kTime + 86400);
  TCliResult r = Utc({"diff", "--json", backup, "--from", "2023-06-01", "--to", "2023-06-02"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  // Prints one line per change, so the single expected line also shows that same.txt, stored only
  // in R1 and thus alike on both days, is left out.
  EXPECT_EQ(Py("import json, sys\nfor c in json.load(sys.stdin): print(c['change'], c['path'], c['from']['size'], "
               "c['to']['size'], c['to']['kind'])\n",
               r.Out),
            "changed size.txt 3 5 gz\n");
  // Every case here is a usage error, so the status 2 is checked in the loop and not kept per
  // case.
  struct TBad {
    std::vector<std::string> Args;
    std::string Err;
  } bad[] = {
      {{"diff", schedule, "--from", "2024-03-01"}, "--from YYYY-MM-DD and --to YYYY-MM-DD are required"},
      {{"diff", schedule, "--from", "2024-03-01", "--to", "March"}, "--to takes a day as YYYY-MM-DD, not 'March'"},
      {{"diff", "--date", "2024-03-01", schedule, "--from", "2024-03-01", "--to", "2024-03-02"},
       "--date does not apply"},
      {{"ls", "--from", "2024-03-01", mirror}, "belong to the diff command"},
  };
  for (const TBad& c : bad) {
    SCOPED_TRACE(c.Err);
    TCliResult b = Utc(c.Args);
    EXPECT_EQ(b.Exit, 2) << b.Err;
    EXPECT_NE(b.Err.find(c.Err), std::string::npos) << b.Err;
  }
}

TEST_F(CliListTest, DaysListsTheDaysWithRunsNewestFirst) {
  TCliResult r = Utc({"days", schedule});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "2024-03-09  1 run\n2024-03-05  1 run\n2024-03-01  1 run\n");
  // a run counts on the day of its newest file; two runs of one day are one line
  PutText(backup + "/R1/a.txt", "a", kTime);
  // One minute after R1's file and so on the same day: R1 and R2 together give the count of 2 for
  // 2023-06-01.
  PutText(backup + "/R2/b.txt", "b", kTime + 60);
  PutText(backup + "/R3/old.txt", "c", kTime - 5 * 86400);
  // R3's files lie eight days apart. Only the newer one decides, so the run counts on 2023-06-04
  // and its older file adds no day of its own.
  PutText(backup + "/R3/new.txt", "c", kTime + 3 * 86400);
  r = Utc({"days", "--json", backup});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "[{\"day\":\"2023-06-04\",\"runs\":1},{\"day\":\"2023-06-01\",\"runs\":2}]\n");
  // The mask picks runs by their folder name, so R2 drops out and 2023-06-01 goes from two runs to
  // one.
  r = Utc({"days", "--mask", "R1", backup});
  EXPECT_EQ(r.Out, "2023-06-01  1 run\n") << r.Err;
  // The folder exists but holds nothing, so the error is about finding no files and not about a
  // missing folder.
  std::filesystem::create_directories(dir / "empty");
  TCliResult none = Utc({"days", dir / "empty"});
  EXPECT_EQ(none.Exit, 1);
  EXPECT_NE(none.Err.find("No files found!"), std::string::npos) << none.Err;
  TCliResult dated = Utc({"days", "--date", "2024-03-01", schedule});
  EXPECT_EQ(dated.Exit, 2);
  EXPECT_NE(dated.Err.find("--date does not apply"), std::string::npos) << dated.Err;
}

}  // namespace
}  // namespace tsr::test
