// Schedule mode: the search of the run folders and the restore of the newest versions.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "ScriptedHost.h"
#include "browse/BackupListing.h"
#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "util/ErrorCodes.h"
#include "util/TextFormat.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"

namespace tsr::test {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// 2024-03-DD 12:00:00 UTC
int64_t March(int Day, int64_t Plus = 0) { return 1709251200 + (Day - 1) * 86400LL + 12 * 3600 + Plus; }

// Fixture for one Schedule mode run: folders BDxx and the like go below dir/backup, and the
// restore is looked for in dir/out. The default date is 3 March 2024, so files stamped March(1) to
// March(3) count and March(4) is already too late, unless a test sets another date.
struct SchedRun : EngineRun {
  // Separate from the engine's own run: a test that uses it sets CutOff itself and calls
  // CollectRunFiles once per run folder, since the date in engine.Options does not reach it here.
  TRunSearch search;  // the search of Schedule mode on its own
  SchedRun() : EngineRun(TRestoreMode::Schedule) {
    engine.Options.SelectedFolder = dir / "backup";
    engine.Options.Date = {2024, 3, 3};
    MakeDir(dir / "backup");
    // Made up front because several tests expect an empty tree after a run that restores nothing,
    // and std::filesystem::is_empty throws on a folder that does not exist.
    MakeDir(dir / "out");
  }
  std::string B(const std::string& rel) { return dir / ("backup/" + rel); }
  // Lists the keys of the stand-alone search in the order its candidates are held; tests that only
  // care which keys exist sort the result first.
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (const auto& c : search.Candidates()) keys.push_back(c.Key);
    return keys;
  }
};

// The versions are stamped at noon of 1 and 5 March. Day 4 cuts off at 00:00 on 5 March, twelve
// hours before the second version, so "first" is restored; day 5 cuts off a day later and takes
// "second". Day 30 shows that the chosen day needs no backup of its own.
TEST(ScheduleMode, NewestVersionBeforeTheEndOfTheChosenDay) {
  struct Case {
    unsigned Day;
    std::string Expected;
  } cases[] = {{1, "first"}, {3, "first"}, {4, "first"}, {5, "second"}, {30, "second"}};
  for (const Case& c : cases) {
    SchedRun r;
    MakeFile(r.B("BD01/Docs/a.txt"), "first", March(1));
    MakeFile(r.B("BD02/Docs/a.txt"), "second", March(5));
    r.engine.Options.Date = {2024, 3, c.Day};
    EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
    EXPECT_EQ(ReadFileText(r.Out("Docs/a.txt")), c.Expected) << "day " << c.Day;
    EXPECT_EQ(r.host.Questions.back(), "1 file found - start restore?");
    // Both sizes are those of the chosen version alone, 5 bytes for "first" or 6 for "second": the
    // version passed over adds neither to the file count nor to the total.
    EXPECT_EQ(r.host.Infos, std::vector<std::string>{"1 of 1 file copied (" + SizeToStr(c.Expected.size()) + " of " +
                                                     SizeToStr(c.Expected.size()) + ")"});
  }
  SchedRun r;
  MakeFile(r.B("BD01/Docs/a.txt"), "first", March(1));
  // The cut-off is then 00:00 on 1 March, twelve hours before the only file. A search without
  // candidates ends with a message through ErrorsAt, and no summary follows.
  r.engine.Options.Date = {2024, 2, 29};
  EXPECT_EQ(r.engine.Run(), TRunEnd::NothingToDo);
  EXPECT_EQ(r.host.ErrorsAt, std::vector<std::string>{"No files found!"});
  EXPECT_TRUE(r.host.Infos.empty() && r.host.Summaries.empty());
}

TEST(ScheduleMode, CutOffIsMidnightUtcOfTheNextDay) {
  SchedRun r;
  const int64_t cutOff = CutOffTime({2024, 3, 3});
  // March(4) is noon of the 4th, so twelve hours less is the first second of that day. Checked
  // before the files are made, because their times are built from this value.
  ASSERT_EQ(cutOff, March(4) - 12 * 3600);
  MakeFile(r.B("R1/at_midnight.txt"), "m", cutOff);
  MakeFile(r.B("R1/second_before.txt"), "s", cutOff - 1);
  MakeFile(r.B("R1/later.txt"), "l", cutOff + 86400);
  r.engine.Options.Date = {2024, 3, 3};
  r.engine.Run();
  // The comparison is strict: a file stamped exactly at the cut-off belongs to the next day and
  // stays out, while one second earlier is still in.
  EXPECT_EQ(TreeFiles(r.dir / "out"), std::vector<std::string>{"second_before.txt"});
}

// Five stored files leave two keys. The March 2 copy beats both files of March 1 that restore to
// the same name, and gives the key its spelling "Docs/a.txt"; the copy of March 20 lies past the
// cut-off and must not change the spelling either. b.txt.gz has no rival and its key keeps the
// ".gz".
TEST(ScheduleMode, KeysIgnoreLetterCaseAndFollowTheNewerVersion) {
  SchedRun r;
  MakeFile(r.B("BD01/docs/A.txt"), "old", March(1));
  MakeFile(r.B("BD02/Docs/a.txt"), "new", March(2));
  MakeFile(r.B("BD03/DOCS/A.TXT"), "future", March(20));
  MakeFile(r.B("BD01/docs/A.txt.gz"), "older, packed", March(1));  // restores to the same name
  MakeFile(r.B("BD01/Docs/b.txt.gz"), "packed", March(1));         // its own name
  // Has to be set before the first CollectRunFiles, as the files are judged against it while they
  // are collected.
  r.search.CutOff = CutOffTime({2024, 3, 3});
  r.engine.Options.Target = r.dir / "out";
  for (const char* run : {"BD01", "BD02", "BD03"}) r.search.CollectRunFiles(r.B(run), "");
  // Only the set of keys is of interest here; their order has its own test,
  // KeysKeepTheOrderOfFirstFinding.
  std::vector<std::string> keys = r.Keys();
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"Docs/a.txt", "Docs/b.txt.gz"}));
  for (const auto& c : r.search.Candidates()) {
    if (c.Key == "Docs/a.txt") {
      EXPECT_EQ(c.FullPath, r.B("BD02/Docs/a.txt"));
    }
  }
}

// When packing was switched on between runs, a.txt and a.txt.gz restore to
// one name: the version written last is the file of the day, whatever its
// run folder or storage, and the other is no candidate (no failure line).
// The day's listing and the versions agree with the restore.
TEST(ScheduleMode, NewestOfTheFilesThatRestoreToOneNameWins) {
  struct Stored {
    std::string Path;  // below the backup folder
    std::string Text;
    int Day;
  };
  struct Case {
    const char* Name;
    std::vector<Stored> Files;
    unsigned Date;
    bool Unpack;
    // The text is "*" for a file that stays packed, since its stored bytes are not compared.
    std::vector<std::string> Out;  // the restored tree: "name=text"
    std::string Run;               // the run of the restored a.txt
  } cases[] = {
      {"packed later", {{"BD01/a.txt", "plain", 1}, {"BD02/a.txt.gz", "packed", 5}}, 6, true, {"a.txt=packed"}, "BD02"},
      {"packed after the day",
       {{"BD01/a.txt", "plain", 1}, {"BD02/a.txt.gz", "packed", 5}},
       3,
       true,
       {"a.txt=plain"},
       "BD01"},
      {"unpacked later",
       {{"BD01/a.txt.gz", "packed", 1}, {"BD02/a.txt", "plain", 5}},
       6,
       true,
       {"a.txt=plain"},
       "BD02"},
      // the time decides, not the run folder's name
      {"older run, newer file",
       {{"BD01/a.txt", "plain", 5}, {"BD02/a.txt.gz", "packed", 1}},
       6,
       true,
       {"a.txt=plain"},
       "BD01"},
      {"one run folder",
       {{"BD01/a.txt", "plain", 1}, {"BD01/a.txt.gz", "packed", 2}},
       6,
       true,
       {"a.txt=packed"},
       "BD01"},
      {"same time: the first found",
       {{"BD01/a.txt", "plain", 1}, {"BD01/a.txt.gz", "packed", 1}},
       6,
       true,
       {"a.txt=plain"},
       "BD01"},
      {"letter case follows the newer",
       {{"BD01/A.TXT", "plain", 1}, {"BD02/a.txt.gz", "packed", 5}},
       6,
       true,
       {"a.txt=packed"},
       "BD02"},
      // kept packed, the two are two names
      {"no unpacking",
       {{"BD01/a.txt", "plain", 1}, {"BD02/a.txt.gz", "packed", 5}},
       6,
       false,
       {"a.txt=plain", "a.txt.gz=*"},
       "BD01"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SchedRun r;
    for (const Stored& f : c.Files) {
      const std::string path = r.B(f.Path);
      if (f.Path.ends_with(".gz")) {
        MakeFile(path, "", March(f.Day));  // its folders
        WriteFileBytes(path, tools::GzipBytes(Bytes(f.Text)));
        // Writing the packed bytes renews the file's time, so the day is set again afterwards;
        // without this each packed file would be stamped with the present and fall behind the
        // cut-off.
        SetMTime(path, March(f.Day));
      } else {
        MakeFile(path, f.Text, March(f.Day));
      }
    }
    r.engine.Options.Date = {2024, 3, c.Date};
    r.engine.Options.Unpack = c.Unpack;
    EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
    EXPECT_EQ(r.engine.Stats().Failed, 0u)
        << (r.engine.Stats().Failures.empty() ? std::string() : r.engine.Stats().Failures[0].Message);
    // Found counts restored names, not stored files: "packed later" has two files on disk and
    // Found is 1. The version that lost appears nowhere, neither as failed nor as left alone.
    EXPECT_EQ(r.engine.Stats().Found, c.Out.size());
    EXPECT_EQ(r.engine.Stats().Restored, c.Out.size());
    EXPECT_EQ(r.engine.Stats().LeftAlone, 0u);
    std::vector<std::string> out;
    for (const std::string& name : TreeFiles(r.dir / "out"))
      out.push_back(name + "=" + (name.ends_with(".gz") ? std::string("*") : ReadFileText(r.Out(name))));
    EXPECT_EQ(out, c.Out);

    // The listing gets the same folder, unpack choice and cut-off as the engine; with any of them
    // different the two could rightly disagree.
    TListingOptions o;
    o.Backup = r.dir / "backup";
    o.Unpack = c.Unpack;
    o.CutOff = CutOffTime(r.engine.Options.Date);
    const TListing day = ListDay(o, "");
    ASSERT_EQ(day.Items.size(), c.Out.size());
    // Folded because the listed name carries the letter case of the winning file. With unpacking
    // off there are two items, and a.txt is expected as the first.
    EXPECT_EQ(FoldCase(day.Items[0].Name), "a.txt");
    EXPECT_EQ(day.Items[0].Run, c.Run);
    // the versions of the name, newest first: the first is the one of the day
    const TListing versions = ListVersions(o, "a.txt");
    ASSERT_FALSE(versions.Items.empty());
    EXPECT_EQ(versions.Items[0].Run, c.Run);
    EXPECT_EQ(versions.Items[0].Source, day.Items[0].Source);
  }
}

// A file beside the run folders (a log of the backup program), or beside the
// drive folders, is no run: no candidates from it, no failure.
TEST(ScheduleMode, AFileBesideTheRunFoldersIsNoRun) {
  // With "" the folders below a run stay part of the restored path, so drives.log is an ordinary
  // file of run BD01. With "*" that level is matched as drive folders and dropped from the path,
  // so LwE/a.txt becomes a.txt and drives.log lies beside the drives.
  for (const char* drive : {"", "*"}) {
    SCOPED_TRACE(drive);
    SchedRun r;
    MakeFile(r.B("backup.log"), "log", March(1));
    MakeFile(r.B("BD01/LwE/a.txt"), "a", March(1));
    MakeFile(r.B("BD01/drives.log"), "log", March(1));
    MakeFile(r.B("BD02/LwE/b.txt"), "b", March(1));
    r.engine.Options.DriveId = drive;
    EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
    EXPECT_EQ(r.engine.Stats().Failed, 0u)
        << (r.engine.Stats().Failures.empty() ? std::string() : r.engine.Stats().Failures[0].Message);
    if (*drive)
      EXPECT_EQ(TreeFiles(r.dir / "out"), (std::vector<std::string>{"a.txt", "b.txt"}));
    else
      EXPECT_EQ(TreeFiles(r.dir / "out"), (std::vector<std::string>{"LwE/a.txt", "LwE/b.txt", "drives.log"}));
    // A run reports its end once, as an info or as a summary. The next check wants the info, so a
    // failure over one of the log files would show up here.
    ASSERT_EQ(r.host.Summaries.size() + r.host.Infos.size(), 1u);
    // The streamed text is evaluated only when the check fails, and then Summaries has a first
    // element.
    EXPECT_EQ(r.host.Summaries.size(), 0u) << r.host.Summaries[0].Text;

    TListingOptions o;
    o.Backup = r.dir / "backup";
    o.DriveId = drive;
    for (const TListing& l : {ListDay(o, ""), ListVersions(o, "a.txt")}) {
      // BD01 and BD02; backup.log is not counted as a run, whether or not a drive is given.
      EXPECT_EQ(l.Runs, 2u);
      EXPECT_TRUE(l.FolderFailures.empty()) << l.FolderFailures[0].first;
    }
    // Without a drive the day holds a.txt, b.txt and drives.log; with "*" the log drops out.
    EXPECT_EQ(ListDay(o, "").Items.size(), *drive ? 2u : 3u);
  }
}

TEST(ScheduleMode, OfTwoVersionsWithTheSameTimeTheFirstFoundStays) {
  SchedRun r;
  MakeFile(r.B("BD01/a.txt"), "one", March(1));
  MakeFile(r.B("BD02/a.txt"), "two", March(1));
  r.engine.Run();
  // run folders are searched in name order, whatever the file system's order
  EXPECT_EQ(ReadFileText(r.Out("a.txt")), "one");
  // and in an explicit order both ways
  for (auto order : {std::vector<std::string>{"BD01", "BD02"}, std::vector<std::string>{"BD02", "BD01"}}) {
    // Without Clear the winner of the first order would remain: BD01/a.txt has the same time as
    // BD02/a.txt, so the second round could never replace it. The cut-off is set again after it,
    // so the loop does not depend on what Clear does to it.
    r.search.Clear();
    r.search.CutOff = CutOffTime({2024, 3, 3});
    for (const auto& run : order) r.search.CollectRunFiles(r.B(run), "");
    ASSERT_EQ(r.search.Candidates().size(), 1u);
    EXPECT_EQ(r.search.Candidates()[0].FullPath, r.B(order[0] + "/a.txt"));
  }
}

TEST(ScheduleMode, KeysKeepTheOrderOfFirstFinding) {
  SchedRun r;
  r.search.CutOff = CutOffTime({2024, 3, 3});
  MakeFile(r.B("R1/b.txt"), "b", March(1));
  MakeFile(r.B("R2/a.txt"), "a", March(1));
  MakeFile(r.B("R3/B.TXT"), "B", March(2));
  for (const char* run : {"R1", "R2", "R3"}) r.search.CollectRunFiles(r.B(run), "");
  // R3/B.TXT is newer than R1/b.txt and takes over its place and spelling, so it stands before
  // a.txt although it was found last.
  EXPECT_EQ(r.Keys(), (std::vector<std::string>{"B.TXT", "a.txt"}));
}

TEST(ScheduleMode, DriveIdentifierAndRunMask) {
  struct Case {
    // An empty Drive keeps the folder below the run in the restored path. A given one is matched
    // as a mask without regard to letter case and is removed from the path, so x.txt of BD01 and
    // z.txt of XX01 end up side by side.
    std::string Mask, Drive;
    std::vector<std::string> Files;
  } cases[] = {
      // hidden run and drive folders are not searched; below a run every entry is
      {"*.*", "", {".hidden/LwE/h.txt", "LwE/x.txt", "LwE/z.txt", "Other/y.txt"}},
      {"*.*", "LwE", {"x.txt", "z.txt"}},
      {"*.*", "lwe", {"x.txt", "z.txt"}},
      {"*.*", "L?E", {"x.txt", "z.txt"}},
      {"BD*", "", {"LwE/x.txt", "Other/y.txt"}},
      {"bd*", "LwE", {"x.txt"}},
  };
  for (const Case& c : cases) {
    SchedRun r;
    MakeFile(r.B("BD01/LwE/x.txt"), "x", March(1));
    MakeFile(r.B("BD01/Other/y.txt"), "y", March(1));
    MakeFile(r.B("XX01/LwE/z.txt"), "z", March(1));
    MakeFile(r.B("XX01/.hidden/LwE/h.txt"), "h", March(1));
    // The mask "*.*" would match this name, so only the rule about hidden run folders keeps its
    // file out.
    MakeFile(r.B(".hiddenrun/LwE/h.txt"), "h", March(1));
    r.engine.Options.RunMask = c.Mask;
    r.engine.Options.DriveId = c.Drive;
    r.engine.Run();
    EXPECT_EQ(TreeFiles(r.dir / "out"), c.Files) << c.Mask << " " << c.Drive;
  }
}

// A mask knows "*" and "?" alone; brackets and backslashes are characters
// of the name, as in the backup program's own masks.
TEST(ScheduleMode, MasksKnowOnlyStarAndQuestionMark) {
  struct Case {
    const char* Name;
    const char* Mask;
    bool Matches;
  } cases[] = {
      {"BD[1]", "BD[1]", true},     {"BD1", "BD[1]", false},  {"BD[1]", "BD[?]", true}, {"BD[12]", "BD[?]", false},
      {"BD[12]", "BD[*]", true},    {"BD!", "BD[!a]", false}, {"a\\b", "a\\b", true},   {"ab", "a\\b", false},
      {"a*b", "a\\*b", false},      {"a\\xb", "a\\*b", true}, {"BD01", "bd??", true},   {"BD001", "BD??", false},
      {"Ärger", "ä*", true},        {"Ärger", "?rger", true}, {"BD01", "*", true},      {"run", "*.*", true},
      {"run", "r*.*", true},        {"run.1", "r*.*", true},  {"run", "x*.*", false},   {"abcabd", "*abd", true},
      {"abcab", "*a*b*c*d", false}, {"", "?", false},         {"x", "", true},
  };
  // A "?" needs exactly one character, so "BD[?]" takes "BD[1]" but not "BD[12]", and "Ä" counts
  // as one although UTF-8 stores it in two bytes. "*.*" also matches names without a dot, and an
  // empty mask matches "x".
  for (const Case& c : cases)
    EXPECT_EQ(engine::MatchMask(c.Name, c.Mask), c.Matches) << c.Name << " against " << c.Mask;

#ifdef _WIN32
  // "\" separates folders there
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs{{"BD[1]", {"a.txt"}}, {"BD?1?", {"a.txt"}}};
#else
  // Length tells the folders apart: "BD?1" needs four characters and takes only "BD\1", "BD?1?"
  // needs five and takes only "BD[1]".
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs{
      {"BD[1]", {"a.txt"}}, {"BD\\1", {"c.txt"}}, {"BD?1", {"c.txt"}}, {"BD?1?", {"a.txt"}}};
#endif
  for (const auto& [mask, files] : runs) {
    SchedRun t;
    MakeFile(t.B("BD[1]/a.txt"), "a", March(1));
    // No mask in the list may reach this folder; b.txt would be restored if "[1]" were read as a
    // set of characters.
    MakeFile(t.B("BD1/b.txt"), "b", March(1));
#ifndef _WIN32
    MakeFile(t.B("BD\\1/c.txt"), "c", March(1));
#endif
    t.engine.Options.RunMask = mask;
    t.engine.Run();
    EXPECT_EQ(TreeFiles(t.dir / "out"), files) << mask;
  }
}

TEST(ScheduleMode, EncSizeAllowanceEntersTheTotals) {
  struct Case {
    size_t Size;
    // The search counts an .enc file as 30 bytes less than its stored size: 1030 gives 1000. The
    // result is not held at zero, so 20 gives -10.
    int64_t Total;
  } cases[] = {{1030, 1000}, {20, -10}};
  for (const Case& c : cases) {
    SchedRun r;
    MakeDir(r.B("BD01"));
    WriteFileBytes(r.B("BD01/f.enc"), RandomBytes(c.Size, 5));
    SetMTime(r.B("BD01/f.enc"), March(1));
    // One answer for the one encrypted file. Skipping means the random content never has to
    // decrypt, and the file still counts in the total while its restored bytes stay 0.
    r.host.Passwords = {{TPasswordAnswer::Skip, ""}};
    r.engine.Run();
    EXPECT_EQ(r.engine.Stats().TotalBytes, c.Total);
    EXPECT_EQ(r.engine.Stats().RestoredBytes, 0);
    EXPECT_EQ(r.host.Infos, std::vector<std::string>{"0 of 1 file copied (" + SizeToStr(0) + " of " +
                                                     SizeToStr(c.Total) + "), 1 skipped"});
    ASSERT_EQ(r.host.PasswordRequests.size(), 1u);
    EXPECT_NE(r.host.PasswordRequests[0].Prompt.find("f.enc"), std::string::npos);
  }
}

TEST(ScheduleMode, EncCandidateIsDecryptedUnderItsKeyWithoutEnc) {
  SchedRun r;
  MakeDir(r.B("BD01/d"));
  WriteFileBytes(r.B("BD01/d/f.txt.enc"), tools::EncryptStream("pw", 0, {'o', 'k'}));
  // Set after the write, which would otherwise leave the present as the file's time and put it
  // past the cut-off.
  SetMTime(r.B("BD01/d/f.txt.enc"), March(1));
  r.host.Passwords = {{TPasswordAnswer::Ok, "pw"}};
  r.engine.Run();
  EXPECT_EQ(ReadFileText(r.Out("d/f.txt")), "ok");
  EXPECT_EQ(r.engine.Stats().Restored, 1u);
}

TEST(ScheduleMode, ProgressCountsCandidatesAndEndsFull) {
  SchedRun r;
  for (const char* n : {"a", "b", "c"}) MakeFile(r.B(std::string("R/") + n), n, March(1));
  r.engine.Run();
  // The marquee runs while the number of files is unknown and is switched off once the search is
  // over.
  EXPECT_EQ(r.host.Marquee, (std::vector<bool>{true, false}));
  // The values fit i * 101 / 3 - 1 in whole numbers for i = 0, 1, 2: 0 - 1, 33 - 1 and 67 - 1. The
  // last one, 101, marks the full bar.
  EXPECT_EQ(r.host.Progress, (std::vector<int>{-1, 32, 66, 101}));
  EXPECT_EQ(r.host.Files.front(), "Searching for files");
  EXPECT_EQ(r.engine.Stats().Restored, 3u);
}

TEST(ScheduleMode, DecliningTheFoundFilesRestoresNothing) {
  SchedRun r;
  for (const char* n : {"a", "b", "c"}) MakeFile(r.B(std::string("R/") + n), n, March(1));
  r.host.Answers = {false};
  EXPECT_EQ(r.engine.Run(), TRunEnd::Declined);
  EXPECT_EQ(r.host.Questions, std::vector<std::string>{"3 files found - start restore?"});
  EXPECT_FALSE(Exists(r.dir / "out/a"));
  EXPECT_TRUE(r.host.Infos.empty() && r.host.Summaries.empty());
  // A declined run must still report that it is over, or the host would go on showing it as
  // running.
  EXPECT_EQ(r.host.Status.back(), false);
}

TEST(ScheduleMode, StopDuringTheSearchEndsWithoutQuestionOrSummary) {
  SchedRun r;
  for (const char* n : {"R1/a", "R2/b", "R3/c"}) MakeFile(r.B(n), n, March(1));
  r.host.OnMarquee = [&](bool on) {
    if (on) r.engine.RequestPause(true);  // the search waits while paused; Stop arrives there
  };
  // The marquee comes on and asks for the pause; the first look that finds the engine paused then
  // asks for Stop. This shows that a paused search still reacts to Stop instead of waiting to be
  // resumed.
  AtEveryLook(r.engine, [&] {
    if (!r.engine.Paused()) return true;
    r.engine.RequestStop();
    return false;
  });
  EXPECT_EQ(r.engine.Run(), TRunEnd::Stopped);
  EXPECT_TRUE(r.host.Questions.empty());
  // ErrorsAt is checked too, because a search that was stopped with no candidates must not be
  // reported as "No files found!".
  EXPECT_TRUE(r.host.Infos.empty() && r.host.Summaries.empty() && r.host.ErrorsAt.empty());
  EXPECT_TRUE(TreeFiles(r.dir / "out").empty());
  EXPECT_EQ(r.host.Status, (std::vector<bool>{true, false}));
}

TEST(ScheduleMode, UnreadableGzipHeaderIsAFailureWithTheGzipReadCode) {
  SchedRun r;
  MakeFile(r.B("R/bad.txt.gz"), "no member", March(1));
  MakeFile(r.B("R/good.txt"), "good", March(1));
  r.engine.Run();
  ASSERT_EQ(r.host.Summaries.size(), 1u);
  // Both sizes are the 4 bytes of good.txt: the file whose header cannot be read counts among the
  // 2 files but adds nothing to the total.
  EXPECT_EQ(r.host.Summaries[0].Text, "1 of 2 files copied (" + SizeToStr(4) + " of " + SizeToStr(4) + ") - 1 error");
  EXPECT_EQ(r.host.Summaries[0].Details,
            (std::vector<std::string>{"Error restoring file: " + r.B("R/bad.txt.gz"),
                                      "   " + GetErrorText(TErrorCode::Of(opGzip, errRead))}));
  EXPECT_EQ(TreeFiles(r.dir / "out"), std::vector<std::string>{"good.txt"});
}

TEST(ScheduleMode, LinkedFoldersBelowARunAreNotSearched) {
  SchedRun r;
  MakeFile(r.B("R/a.txt"), "a", March(1));
  MakeFile(r.dir / "elsewhere/x.txt", "x", March(1));
  // The target lies outside the backup folder, so following the link would restore a file that no
  // run contains.
  ASSERT_TRUE(MakeSymlink(r.dir / "elsewhere", r.B("R/link")));
  r.engine.Run();
  EXPECT_EQ(TreeFiles(r.dir / "out"), std::vector<std::string>{"a.txt"});
}

}  // namespace
}  // namespace tsr::test

namespace tsr::test {
namespace {

// One run folder of many files is no single step: Stop while it is read
// (here at the search's second look at its events, which comes from inside
// the folder) ends the search there.
TEST(ScheduleMode, StopWhileOneLargeFolderIsReadEndsTheSearch) {
  SchedRun r;
  MakeDir(r.B("BD01"));
  for (int i = 0; i < 5000; ++i) MakeFile(r.B("BD01/f" + std::to_string(i)), "", March(1));
  // True only between the marquee's start and end, so looks before or after the search are not
  // counted.
  bool searching = false;
  int rounds = 0;
  r.host.OnMarquee = [&](bool on) { searching = on; };
  AtEveryLook(r.engine, [&] {
    // The && leaves rounds alone outside the search. The second look is meant to fall among the
    // 5000 files, as there is only one run folder to read.
    if (searching && ++rounds == 2) r.engine.RequestStop();
    return rounds < 2;
  });
  EXPECT_EQ(r.engine.Run(), TRunEnd::Stopped);
  // A count above 2 would mean the search went on looking at events after the Stop.
  EXPECT_EQ(rounds, 2);
  EXPECT_TRUE(r.host.Questions.empty());
  EXPECT_TRUE(r.host.Summaries.empty() && r.host.Infos.empty() && r.host.ErrorsAt.empty());
  EXPECT_TRUE(std::filesystem::is_empty(r.dir / "out"));
  EXPECT_EQ(r.engine.Stats().Failed, 0u);  // a listing cut short by Stop is no folder failure
}

TEST(ScheduleMode, StopDuringTheSearchEndsItWithoutQuestionOrSummary) {
  SchedRun r;
  for (int run = 1; run <= 3; ++run)
    for (int d = 0; d < 5; ++d)
      MakeFile(r.B("BD0" + std::to_string(run) + "/d" + std::to_string(d) + "/f.txt"), "x", March(1));
  int rounds = 0;
  AtEveryLook(r.engine, [&] {
    // Unlike the test above, this counts every look, whether the search is running or not. The
    // Stop comes at the third, and the run may look at most six more times to stay below 10.
    if (++rounds == 3) r.engine.RequestStop();
    return true;
  });
  EXPECT_EQ(r.engine.Run(), TRunEnd::Stopped);
  EXPECT_LT(rounds, 10);  // the search ended soon after the Stop
  EXPECT_TRUE(r.host.Questions.empty());
  EXPECT_TRUE(r.host.Summaries.empty() && r.host.Infos.empty());
  EXPECT_TRUE(std::filesystem::is_empty(r.dir / "out"));
}

}  // namespace
}  // namespace tsr::test
