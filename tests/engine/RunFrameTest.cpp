// The frame of a run: overwrite decision, progress, start questions, paths.
#include <gtest/gtest.h>

#include <deque>
#include <thread>
#ifndef _WIN32
#include <sched.h>
#endif

#include "ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "support/TestSupport.h"
#include "platform/FileLayer.h"

namespace tsr::test {
namespace {

// Checks a restore run from outside: small rules are called directly and compared with tables of
// expected values, while whole runs go through TRestoreEngine::Run on real files. Engine tests
// build a fresh ScriptedHost and a TRestoreEngine on it for every case, so no answers, progress or
// failures carry over. Options, and any scripted answers, are set before the engine is called. The
// host then holds what the engine asked, showed and reported, in order, and the tests compare
// those records with the files left in a temporary folder.
constexpr int64_t kTargetTime = 1600000000;

struct OverwriteCase {
  TOverwriteMode Mode;
  // Tolerance in seconds: in OnlyOlder mode the source must be newer by more than this. With 2, a
  // difference of 2 is refused and 3 is accepted.
  int32_t Delta;
  // When set, a source that is newer by one hour, give or take Delta, counts as equal. With Delta
  // 2 that refuses 3598 to 3602, while 3597 and 3603 still overwrite.
  bool Dst;
  // Without a target there is nothing to protect, so the expected answer is yes in every mode,
  // even for a source 5000 seconds older.
  bool TargetExists;
  int64_t D;  // source time minus target time
  bool Expected;
};

class OverwriteRule : public ::testing::TestWithParam<OverwriteCase> {};

// Asks CheckOverwrite alone, without a run. The target gets a fixed time and the source time is
// passed as a number, so no source file is needed and the difference is exact to the second.
TEST_P(OverwriteRule, Decides) {
  const OverwriteCase& c = GetParam();
  TempDir dir;
  std::string target = dir / "t.txt";
  if (c.TargetExists) MakeFile(target, "old", kTargetTime);
  ScriptedHost host;
  TRestoreEngine engine(host);
  engine.Options.Overwrite = c.Mode;
  engine.Options.DeltaTime = c.Delta;
  engine.Options.DstIgnore = c.Dst;
  // The sum is formed in 64 bits and then narrowed. The table's differences run from -100000 to
  // 5000, so the result stays well inside 32 unsigned bits; a new row must keep it there.
  EXPECT_EQ(engine.CheckOverwrite(target, static_cast<uint32_t>(kTargetTime + c.D)), c.Expected)
      << "delta " << c.Delta << " dst " << c.Dst << " d " << c.D;
}

INSTANTIATE_TEST_SUITE_P(Table, OverwriteRule,
                         ::testing::Values(OverwriteCase{TOverwriteMode::Always, 2, false, true, -100, true},
                                           OverwriteCase{TOverwriteMode::Always, 2, false, false, 0, true},
                                           OverwriteCase{TOverwriteMode::Never, 2, false, true, 5000, false},
                                           OverwriteCase{TOverwriteMode::Never, 2, false, false, 0, true},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, false, false, -5000, true},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, false, true, 2, false},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, false, true, 3, true},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, false, true, 0, false},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, false, true, -1, false},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, false, true, -100000, false},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, false, true, 3600, true},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, true, true, 5, true},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, true, true, 2, false},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, true, true, 3597, true},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, true, true, 3598, false},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, true, true, 3599, false},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, true, true, 3600, false},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, true, true, 3601, false},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, true, true, 3602, false},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 2, true, true, 3603, true},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 0, false, true, 1, true},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 0, true, true, 3600, false},
                                           OverwriteCase{TOverwriteMode::OnlyOlder, 0, true, true, 3601, true}),
                         [](const auto& info) {
                           const OverwriteCase& c = info.param;
                           const char* mode = c.Mode == TOverwriteMode::Always  ? "Always"
                                              : c.Mode == TOverwriteMode::Never ? "Never"
                                                                                : "OnlyOlder";
                           // Test names may hold only letters, digits and underscores and must be
                           // unique, so the sign of D is spelled out and its absolute value
                           // appended. The row with tolerance 2, Dst and 3598 becomes
                           // OnlyOlder_Tolerance2_Dst_Target_Plus3598. A new row that differs in
                           // Expected alone would clash.
                           return std::string(mode) + "_Tolerance" + std::to_string(c.Delta) + (c.Dst ? "_Dst" : "") +
                                  (c.TargetExists ? "_Target" : "_NoTarget") + (c.D < 0 ? "_Minus" : "_Plus") +
                                  std::to_string(c.D < 0 ? -c.D : c.D);
                         });

// CheckOverwrite does more than answer: on a yes with ReleaseProtected set it also removes the
// target's read-only attribute. A no must leave the file untouched even when release is allowed.
TEST(OverwriteRelease, ClearsReadOnlyOnlyWhenAskedAndDecidedYes) {
  struct Case {
    TOverwriteMode Mode;
    bool Release;
    bool ReadOnlyAfter;
  } cases[] = {
      {TOverwriteMode::Always, true, false},
      {TOverwriteMode::Always, false, true},
      {TOverwriteMode::Never, true, true},  // decided no: left as it is
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string target = dir / "t.txt";
    MakeFile(target, "old");
    // The flag is added to the attributes already there, so the others survive. The assert stops
    // the test if the flag can't be set, since the later check would then prove nothing.
    ASSERT_EQ(FileSetAttrLong(target, FileGetAttrLong(target) | faReadOnly), 0);
    ScriptedHost host;
    TRestoreEngine engine(host);
    engine.Options.Overwrite = c.Mode;
    engine.Options.ReleaseProtected = c.Release;
    // The answer is ignored because only the attribute matters here. The source time of 1 has no
    // influence, as Always and Never decide without comparing times.
    engine.CheckOverwrite(target, 1);
    EXPECT_EQ((FileGetAttrLong(target) & faReadOnly) != 0, c.ReadOnlyAfter) << static_cast<int>(c.Mode) << c.Release;
  }
}

// Follows the same option through a full run. Always mode says yes both times, so the outcome
// depends only on whether the read-only flag was lifted before the target is written.
TEST(OverwriteRelease, ProtectedTargetFailsWithoutReleaseAndIsRestoredWithIt) {
  for (bool release : {false, true}) {
    TempDir dir;
    MakeFile(dir / "src/a.txt", "new");
    MakeFile(dir / "out/a.txt", "old");
    ASSERT_EQ(FileSetAttrLong(dir / "out/a.txt", FileGetAttrLong(dir / "out/a.txt") | faReadOnly), 0);
    ScriptedHost host;
    TRestoreEngine engine(host);
    engine.Options.Target = dir / "out";
    engine.Options.Overwrite = TOverwriteMode::Always;
    engine.Options.ReleaseProtected = release;
    engine.Options.Items = {{dir / "src/a.txt", true}};
    engine.Run();
    if (release) {
      EXPECT_EQ(ReadFileText(dir / "out/a.txt"), "new");
      EXPECT_TRUE(host.ErrorBoxes.empty());
    } else {
      // The failed attempt must leave the old content whole, neither emptied nor partly replaced.
      EXPECT_EQ(ReadFileText(dir / "out/a.txt"), "old");
      ASSERT_EQ(host.ErrorBoxes.size(), 1u);  // single selection: shown at once
      EXPECT_NE(host.ErrorBoxes[0].find("Could not create file"), std::string::npos) << host.ErrorBoxes[0];
      EXPECT_EQ(host.SummaryText(), "0 files copied");
    }
  }
}

// A negative number announces the total of a phase and a positive one reports the amount done,
// from which a percentage is formed. Announcing the total already yields position 0. After -1000,
// 500 gives 50; a following -10 replaces the base, so 5 is again 50.
TEST(ShowProgress, PositionFromTotalAndCount) {
  struct Case {
    std::vector<int64_t> Counts;
    // Percentage after the last call. Halves go to the even neighbour: 3 of 200 is 1.5 and gives
    // 2, and 5 of 200 is 2.5 and also gives 2.
    int Expected;
  } cases[] = {
      {{-1000, 500}, 50},   {{-1000}, 0},   {{-1000, 0}, 0},
      {{-1000, 1000}, 100}, {{-200, 1}, 0},                              // 0.5 rounds to even
      {{-200, 3}, 2},                                                    // 1.5 rounds to even
      {{-200, 5}, 2},                                                    // 2.5 rounds to even
      {{-3, 1}, 33},        {{-3, 2}, 67},  {{-1000, 500, -10, 5}, 50},  // a new phase announces a new base
  };
  for (const Case& c : cases) {
    ScriptedHost host;
    TRestoreEngine engine(host);
    for (int64_t n : c.Counts) engine.ShowProgress(n);
    // Must stop here when nothing was recorded, because back() on an empty vector is undefined.
    ASSERT_FALSE(host.Progress.empty());
    EXPECT_EQ(host.Progress.back(), c.Expected) << c.Counts.size() << " " << c.Counts.back();
  }
}

// The split falls after the last path component ending in .zip, whatever its case:
// /b/a.zip/c.zip/d gives /b/a.zip/c.zip and d. The extension must end the component, so x.zipx and
// a folder called zip don't count. A trailing slash is dropped after an archive but kept on a
// plain folder.
TEST(SplitZipPathTest, Table) {
  struct Case {
    std::string Path;
    bool Found;
    std::string Archive, Inner;
  } cases[] = {
      {"/b/data.zip/docs/a.txt", true, "/b/data.zip", "docs/a.txt"},
      {"/b/data.zip", true, "/b/data.zip", ""},
      {"/b/data.zip/", true, "/b/data.zip", ""},
      {"/b/DATA.ZIP/x", true, "/b/DATA.ZIP", "x"},
      {"/b/docs", false, "/b/docs", ""},
      {"/b/docs/", false, "/b/docs/", ""},
      {"/b/a.zip/c.zip/d", true, "/b/a.zip/c.zip", "d"},
      {"/b/zip/a.txt", false, "/b/zip/a.txt", ""},
      {"/b/x.zipx/a", false, "/b/x.zipx/a", ""},
      {"rel.zip/a/b", true, "rel.zip", "a/b"},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    // SplitZipPath changes path in place and writes inner. Starting with junk shows that inner is
    // also cleared when no archive is found.
    std::string path = c.Path, inner = "junk";
    EXPECT_EQ(SplitZipPath(path, inner), c.Found) << c.Path;
    EXPECT_EQ(path, c.Archive) << c.Path;
    EXPECT_EQ(inner, c.Inner) << c.Path;
  }
}

// The chosen day counts in full, so the cut-off is the midnight after it: 1970-01-01 gives 86400,
// one day past the epoch. Dates whose next midnight is at or before the epoch give 0.
TEST(CutOff, StartOfTheNextDayInUtc) {
  struct Case {
    TRestoreDate Date;
    // Needs 64 bits, since the midnight after 2106-02-07 is 4295030400, above the 32-bit maximum
    // of 4294967295.
    uint64_t Expected;
  } cases[] = {
      {{1970, 1, 1}, 86400},        {{2024, 2, 28}, 1709164800},  // 2024-02-29 00:00 UTC
      {{2024, 2, 29}, 1709251200},                                // 2024-03-01
      {{2023, 12, 31}, 1704067200},                               // 2024-01-01
      {{2038, 1, 19}, 2147558400},                                // past 31 bits
      {{2106, 2, 6}, 4294944000},                                 // 2106-02-07, the last midnight of 32 bits
      {{2106, 2, 7}, 4295030400},                                 // 2106-02-08: beyond 32 bits
      {{2200, 1, 1}, 7258204800},   {{1969, 12, 31}, 0},
      {{1899, 12, 30}, 0},  // the window's first day: before every file, not wrapped around
  };
  for (const Case& c : cases)
    EXPECT_EQ(CutOffTime(c.Date), c.Expected) << c.Date.Year << "-" << c.Date.Month << "-" << c.Date.Day;
  // every 32-bit file time is before the cut-off of 2106-02-07, the latest after that of the day before
  EXPECT_LT(uint64_t{0xFFFFFFFF}, CutOffTime({2106, 2, 7}));
  // The midnight after 2106-02-06 is 4294944000, which is 23295 seconds below the largest 32-bit
  // time, so files from that last partial day must fall outside.
  EXPECT_GE(uint64_t{0xFFFFFFFF}, CutOffTime({2106, 2, 6}));
}

TEST(FoldCaseTest, FoldsLettersOfCommonScripts) {
  EXPECT_EQ(FoldCase("Docs/A.TXT"), "docs/a.txt");
  // The sharp s is already lower case and stays one letter; it isn't expanded to ss.
  EXPECT_EQ(FoldCase("ÄÖÜ Straße"), "äöü straße");
  EXPECT_EQ(FoldCase("ΑΒΓ ДОК"), "αβγ док");
  // The literal is split because B is a hex digit and would otherwise be read as part of the \xff
  // escape. The invalid byte passes through unchanged, and the B after it is still folded.
  EXPECT_EQ(FoldCase(std::string("a\xff"
                                 "B")),
            std::string("a\xff"
                        "b"));  // not UTF-8: byte kept
}

#ifndef _WIN32
TEST(DefaultJobs, OnePerProcessorTheProcessMayUse) {
  // as under "taskset -c 0": bound to one processor, one file at a time
  int jobs = 0;
  // On Linux, process id 0 means the calling thread for these calls, so the restriction is put on
  // a helper thread and ends with it. Done on the main thread, it would also bind the tests that
  // follow.
  std::thread t([&] {
    cpu_set_t mine;
    ASSERT_EQ(::sched_getaffinity(0, sizeof mine, &mine), 0);
    // Looks for the first processor in the current mask instead of assuming number 0, which a
    // container or an outer taskset may have excluded; binding to an excluded one would fail.
    int first = 0;
    while (!CPU_ISSET(first, &mine)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    jobs = DefaultJobs();
  });
  // Joining first makes the read of jobs safe. If an assert inside the lambda fails, only the
  // lambda returns, jobs stays 0 and the next check fails too.
  t.join();
  EXPECT_EQ(jobs, 1);
  // The main thread still has its full mask, so only the bounds can be checked, not an exact
  // number.
  EXPECT_GE(DefaultJobs(), 1);
  EXPECT_LE(DefaultJobs(), kMaxJobs);
}
#endif

TEST(StartOfRun, MissingTargetAsksAndNoEndsTheRunUntouched) {
  TempDir dir;
  MakeFile(dir / "src/a.txt", "a");
  ScriptedHost host;
  host.Answers = {false};
  TRestoreEngine engine(host);
  engine.Options.Target = dir / "out/deeper";
  engine.Options.Items = {{dir / "src/a.txt", true}};
  EXPECT_EQ(engine.Run(), TRunEnd::Declined);
  EXPECT_EQ(host.Questions, std::vector<std::string>{"Destination directory not found - create?"});
  // Checks the parent, not just the deepest folder, so a run that created part of the path before
  // asking would be caught.
  EXPECT_FALSE(Exists(dir / "out"));
  EXPECT_TRUE(host.Infos.empty());
  EXPECT_TRUE(host.Summaries.empty());
  EXPECT_TRUE(host.Status.empty());  // the status area never appeared
}

// No answer is scripted, so the test relies on the host's default reply letting the run go on.
TEST(StartOfRun, MissingTargetIsCreatedWithItsParentsOnYes) {
  TempDir dir;
  MakeFile(dir / "src/a.txt", "a");
  ScriptedHost host;
  TRestoreEngine engine(host);
  engine.Options.Target = dir / "out/deeper";
  engine.Options.Items = {{dir / "src/a.txt", true}};
  EXPECT_EQ(engine.Run(), TRunEnd::Completed);
  EXPECT_EQ(ReadFileText(dir / "out/deeper/a.txt"), "a");
  EXPECT_EQ(host.Infos, std::vector<std::string>{"1 file copied"});
  // The status area is shown once and hidden once, in that order; the restoring flag follows the
  // same pattern.
  EXPECT_EQ(host.Status, (std::vector<bool>{true, false}));
  EXPECT_EQ(host.Restoring, (std::vector<bool>{true, false}));
}

// All three modes get the same non-empty target and a scripted no. Files mode must finish without
// using that answer, while the other two must ask and then stop before copying.
TEST(StartOfRun, NotEmptyQuestionOnlyInDirectoryAndScheduleModes) {
  for (TRestoreMode mode : {TRestoreMode::Files, TRestoreMode::Directory, TRestoreMode::Schedule}) {
    TempDir dir;
    MakeFile(dir / "src/a.txt", "a");
    MakeFile(dir / "out/existing.txt", "x");
    ScriptedHost host;
    host.Answers = {false};
    TRestoreEngine engine(host);
    engine.Options.Mode = mode;
    engine.Options.Target = dir / "out";
    // Set next to Items so that the same setup serves the modes that work from a folder as well as
    // the one that works from the selection.
    engine.Options.SelectedFolder = dir / "src";
    engine.Options.Items = {{dir / "src/a.txt", true}};
    TRunEnd end = engine.Run();
    if (mode == TRestoreMode::Files) {
      EXPECT_TRUE(host.Questions.empty());
      EXPECT_EQ(end, TRunEnd::Completed);
    } else {
      EXPECT_EQ(host.Questions, std::vector<std::string>{"Destination directory not empty - start restore anyway?"});
      EXPECT_EQ(end, TRunEnd::Declined);
      EXPECT_FALSE(Exists(dir / "out/a.txt"));
      EXPECT_TRUE(host.Infos.empty() && host.Summaries.empty() && host.ErrorsAt.empty());
    }
  }
}

// The end of a run reaches the host once, as data, while the status area is
// still shown; a run that ended at its first question sends none.
TEST(EndOfRun, OneReportWithTheNoteOfEachEnding) {
  struct Case {
    const char* Name;
    TRestoreMode Mode;
    bool Select;      // Files mode: the item is selected
    bool Candidate;   // Schedule mode: the file is before the chosen day
    bool MakeTarget;  // the target folder exists
    // Replies handed to the host before the run; rows that leave it empty rely on the host's
    // default.
    std::deque<bool> Answers;
    TRunEnd End;
    // Is 0 only for the row that is declined at the missing target; the Note of that row is then
    // never compared.
    size_t Reports;
    TRunNote Note;
  } cases[] = {
      {"restored", TRestoreMode::Files, true, true, true, {}, TRunEnd::Completed, 1, TRunNote::Summary},
      {"nothing selected",
       TRestoreMode::Files,
       false,
       true,
       true,
       {},
       TRunEnd::NothingToDo,
       1,
       TRunNote::NoFilesSelected},
      {"nothing found",
       TRestoreMode::Schedule,
       true,
       false,
       false,
       {},
       TRunEnd::NothingToDo,
       1,
       TRunNote::NoFilesFound},
      {"found, answered No", TRestoreMode::Schedule, true, true, true, {false}, TRunEnd::Declined, 1, TRunNote::None},
      {"no target, answered No", TRestoreMode::Files, true, true, false, {false}, TRunEnd::Declined, 0, TRunNote::None},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TempDir dir;
    // 2024-03-01 12:00 UTC in a run folder; the chosen day is the 2nd, or February's last
    MakeFile(dir / "backup/BD01/a.txt", "a", 1709294400);
    // The folder is created empty, so the not-empty question can't arise. The No in the schedule
    // row therefore answers a later question, which is why that run still sends a report.
    if (c.MakeTarget) MakeDir(dir / "out");
    ScriptedHost host;
    host.Answers = c.Answers;
    std::vector<bool> statusAtReport;
    // Copies the status history at the moment the report arrives. A copy of just true proves the
    // area was still shown, which the final history of true, false couldn't tell.
    host.OnReport = [&](const TRunReport&) { statusAtReport = host.Status; };
    TRestoreEngine engine(host);
    engine.Options.Mode = c.Mode;
    engine.Options.Target = dir / "out";
    engine.Options.SelectedFolder = dir / "backup";
    engine.Options.Items = {{dir / "backup/BD01/a.txt", c.Select}};
    // The cut-off is the midnight after the chosen day. March 2 gives March 3 00:00, so the file
    // from March 1 12:00 is included; February 29 gives March 1 00:00, twelve hours before the
    // file, so it is left out.
    engine.Options.Date = c.Candidate ? TRestoreDate{2024, 3, 2} : TRestoreDate{2024, 2, 29};
    EXPECT_EQ(engine.Run(), c.End);
    ASSERT_EQ(host.Reports.size(), c.Reports);
    // Leaves before Reports[0] is read, which would be out of range for a run without a report.
    if (c.Reports == 0) continue;
    const TRunReport& r = host.Reports[0];
    EXPECT_EQ(r.Note, c.Note);
    EXPECT_EQ(r.Stats.End, c.End);
    EXPECT_EQ(r.Stats.Restored, c.End == TRunEnd::Completed ? 1u : 0u);
    EXPECT_EQ(r.Title, "Restore files from backup");
    EXPECT_EQ(statusAtReport, std::vector<bool>{true});
    EXPECT_EQ(host.Status, (std::vector<bool>{true, false}));
  }
}

// A failure is an event with its source, code and message; with one file
// selected it is shown at once and left out of the count and the failure list.
TEST(EndOfRun, FailuresArriveStructured) {
  for (bool two : {false, true}) {
    SCOPED_TRACE(two);
    TempDir dir;
    // The name promises gzip but the content has no gzip header, so this file fails in a
    // predictable way while b.txt can be copied.
    MakeFile(dir / "src/a.txt.gz", "not gzip");
    MakeFile(dir / "src/b.txt", "b");
    ScriptedHost host;
    TRestoreEngine engine(host);
    engine.Options.Target = dir / "out";
    // With the target in place the run asks nothing about creating it.
    MakeDir(dir / "out");
    // Both files are listed each time; only the selection flag of b.txt changes. It is the number
    // of selected items, not of listed ones, that makes a run a single selection.
    engine.Options.Items = {{dir / "src/a.txt.gz", true}, {dir / "src/b.txt", two}};
    engine.Run();
    const TRunStats& s = engine.Stats();
    // The failure is kept in the statistics in both cases, even when it isn't counted.
    ASSERT_EQ(s.Failures.size(), 1u);
    const TFailure& f = s.Failures[0];
    EXPECT_EQ(f.Source, dir / "src/a.txt.gz");
    EXPECT_NE(f.Code, TErrorCode{});
    EXPECT_EQ(f.Message, "Error reading gz-header: " + f.Source);
    EXPECT_EQ(f.Counted, two);
    // Counted, Failed, the error list and the summary must agree. With two files selected the
    // failure is counted, listed and summed up without a box; with one it appears only as a box
    // and the summary says 0 files copied.
    EXPECT_EQ(s.Failed, two ? 1u : 0u);
    EXPECT_EQ(host.ErrorBoxes, two ? std::vector<std::string>{} : std::vector<std::string>{f.Message});
    const std::vector<std::string> lines = {"Error restoring file: " + f.Source, "   " + f.Message};
    // FailureLines gives the same two lines whether or not the failure was counted; leaving it out
    // is decided by ErrorList.
    EXPECT_EQ(FailureLines(f), lines);
    EXPECT_EQ(engine.ErrorList(), two ? lines : std::vector<std::string>{});
    EXPECT_EQ(host.SummaryText(), two ? "1 file copied - 1 error" : "0 files copied");
  }
}

}  // namespace
}  // namespace tsr::test
