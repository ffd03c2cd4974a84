// Directory mode: the walk of a folder tree and of a zip archive.
#include <gtest/gtest.h>
#include <unistd.h>

#include "ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

// Runs the engine in Directory mode on small trees and archives built on the spot, then compares
// the restored tree with what the scripted host recorded: files started, password requests, infos
// and summaries. A run without errors reports its count through Infos, one with errors through
// Summaries with detail lines. Pause and stop are driven from callbacks, OnDone or OnFile for a
// file event and AtEveryLook for the engine's own polling, so these have to be set before Run is
// called.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct DirRun : EngineRun {
  DirRun() : EngineRun(TRestoreMode::Directory) {}
};

TEST(DirectoryMode, RebuildsTheTreeWithEmptyFolders) {
  DirRun r;
  MakeFile(r.dir / "Docs/a.txt", "a");
  MakeFile(r.dir / "Docs/Sub/b.txt", "b");
  MakeDir(r.dir / "Docs/Empty");
  MakeDir(r.dir / "Docs/Sub/Deeper/Deepest");
  r.engine.Options.SelectedFolder = r.dir / "Docs";
  EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
  // The expected lists are in byte order, where "Sub" comes before "a.txt". They say nothing about
  // the order of the walk, which is checked through host.Files below.
  EXPECT_EQ(TreeFiles(r.Out()), (std::vector<std::string>{"Sub/b.txt", "a.txt"}));
  EXPECT_EQ(TreeDirs(r.Out()), (std::vector<std::string>{"Empty", "Sub", "Sub/Deeper", "Sub/Deeper/Deepest"}));
  EXPECT_EQ(ReadFileText(r.Out() + "/Sub/b.txt"), "b");
  EXPECT_EQ(r.host.Infos, std::vector<std::string>{"2 files copied"});
  // each level handles its own files before its sub-folders
  ASSERT_EQ(r.host.Files.size(), 2u);
  EXPECT_EQ(r.host.Files[0], r.dir / "Docs/a.txt");
}

TEST(DirectoryMode, LinkedFolderIsLeftOutWithAllItHolds) {
  DirRun r;
  MakeFile(r.dir / "Docs/a.txt", "a");
  // The link's target lies outside the selected folder, so its file can reach the output only if
  // the walk follows the link.
  MakeFile(r.dir / "Elsewhere/secret.txt", "s");
  ASSERT_TRUE(MakeSymlink(r.dir / "Elsewhere", r.dir / "Docs/Link"));
  r.engine.Options.SelectedFolder = r.dir / "Docs";
  r.engine.Run();
  EXPECT_EQ(TreeFiles(r.Out()), std::vector<std::string>{"a.txt"});
  EXPECT_FALSE(Exists(r.Out() + "/Link"));
  // Leaving out a link is not an error: no summary with failures may appear.
  EXPECT_TRUE(r.host.Summaries.empty());
}

TEST(DirectoryMode, DamagedGzipHeaderIsOneLineAndOneFailure) {
  DirRun r;
  MakeFile(r.dir / "Docs/a.txt", "a");
  // The first byte is that of a gzip member, the second is 0x8a instead of 0x8b, so reading the
  // header fails. The space also ends the hex escape.
  MakeFile(r.dir / "Docs/bad.txt.gz", "\x1f\x8a not a member");
  ASSERT_TRUE(tools::GzipToFile(Bytes("good"), r.dir / "Docs/good.txt.gz"));
  r.engine.Options.SelectedFolder = r.dir / "Docs";
  r.engine.Run();
  ASSERT_EQ(r.host.Summaries.size(), 1u);
  EXPECT_EQ(r.host.Summaries[0].Text, "2 files copied - 1 error");
  // The / binds tighter than the +, so the path is joined first and then appended to the message.
  EXPECT_EQ(r.host.Summaries[0].Details,
            std::vector<std::string>{"Error reading gz-header: " + r.dir / "Docs/bad.txt.gz"});
  EXPECT_EQ(r.engine.Stats().Failed, 1u);
  EXPECT_EQ(TreeFiles(r.Out()), (std::vector<std::string>{"a.txt", "good.txt"}));
}

TEST(DirectoryMode, CancelAtThePasswordInASubFolderEndsTheWholeWalk) {
  DirRun r;
  MakeFile(r.dir / "Docs/a.txt", "a");
  MakeDir(r.dir / "Docs/Sub");
  WriteFileBytes(r.dir / "Docs/Sub/x.enc", tools::EncryptStream("pw", 0, Bytes("x")));
  // The sibling folders give the walk something to go on with after the cancel. The order in which
  // it enters them is not assumed, so the checks below count from host.Files instead of using
  // fixed numbers.
  for (const char* n : {"Docs/Sub2/y.txt", "Docs/Sub3/z.txt", "Docs/Sub4/w.txt"}) MakeFile(r.dir / n, n);
  r.engine.Options.SelectedFolder = r.dir / "Docs";
  r.host.Passwords = {{TPasswordAnswer::Cancel, ""}};
  EXPECT_EQ(r.engine.Run(), TRunEnd::Cancelled);
  ASSERT_FALSE(r.host.Files.empty());
  EXPECT_EQ(r.host.Files.back(), r.dir / "Docs/Sub/x.enc");  // nothing was started after it
  // The file at which the password was cancelled is in host.Files but was not restored, hence one
  // less.
  EXPECT_EQ(r.engine.Stats().Restored, r.host.Files.size() - 1);
  EXPECT_EQ(TreeFiles(r.Out()).size(), r.host.Files.size() - 1);
  EXPECT_EQ(r.host.Infos.size(), 1u);  // the summary follows
}

TEST(DirectoryMode, PauseHoldsTheWalkBeforeTheNextFile) {
  DirRun r;
  for (int i = 0; i < 4; ++i) MakeFile(r.dir / ("Docs/f" + std::to_string(i)), "x");
  r.engine.Options.SelectedFolder = r.dir / "Docs";
  size_t filesAtPause = 0;
  int pausedRounds = 0;
  bool startedWhilePaused = false;
  r.host.OnDone = [&](const ScriptedHost::Done&) {
    // PauseStates is empty just until the first pause, so the files done after the release do not
    // pause the run again.
    if (r.host.PauseStates.empty()) {
      r.engine.TogglePause();
      filesAtPause = r.host.Files.size();
    }
  };
  AtEveryLook(r.engine, [&] {
    if (!r.engine.Paused()) return true;
    // The |= keeps a violation seen in an early round even if later rounds look right.
    startedWhilePaused |= r.host.Files.size() != filesAtPause;
    // Rounds one and two leave the engine paused and the third releases it, so the walk gets
    // several chances to start a file wrongly.
    if (++pausedRounds < 3) return true;
    r.engine.RequestPause(false);
    return false;
  });
  r.engine.Run();
  EXPECT_EQ(pausedRounds, 3);
  EXPECT_FALSE(startedWhilePaused);
  EXPECT_EQ(filesAtPause, 1u);
  EXPECT_EQ(TreeFiles(r.Out()).size(), 4u);
}

TEST(DirectoryMode, StopWhilePausedBetweenFilesStartsNothingMore) {
  DirRun r;
  for (int i = 0; i < 4; ++i) MakeFile(r.dir / ("Docs/f" + std::to_string(i)), "x");
  r.engine.Options.SelectedFolder = r.dir / "Docs";
  r.host.OnDone = [&](const ScriptedHost::Done&) {
    if (r.host.PauseStates.empty()) r.engine.TogglePause();
  };
  AtEveryLook(r.engine, [&] {
    if (!r.engine.Paused()) return true;
    // The pause is not released first: the stop has to take effect while the engine is still
    // waiting.
    r.engine.RequestStop();
    return false;
  });
  EXPECT_EQ(r.engine.Run(), TRunEnd::Stopped);
  EXPECT_EQ(r.host.Files.size(), 1u);
  EXPECT_EQ(TreeFiles(r.Out()).size(), 1u);
  // the folder's other files were never started, and the summary says so
  EXPECT_EQ(r.host.Infos, std::vector<std::string>{"1 file copied, the rest not started"});
}

// ---------------------------------------------------------------- zip archives

// An archive with folder entries, made by a real zip program.
bool MakeZipWith(const std::string& Tool, const std::string& Work, const std::string& Archive) {
  // "docs" is also the beginning of "docs2", so a selection matched by bare text instead of whole
  // path parts would take y.txt too. The folders "empty" and "lonely" hold no files and can come
  // back only through their own folder entries.
  MakeFile(Work + "/docs/x.txt", "x");
  MakeFile(Work + "/docs/sub/z.txt", "z");
  MakeDir(Work + "/docs/empty");
  MakeFile(Work + "/docs2/y.txt", "y");
  MakeDir(Work + "/docs2/lonely");
  MakeFile(Work + "/top.txt", "t");
  // Both commands change into Work so that the entry names are relative to it. Archive is used
  // after that change, so a relative path would be taken from Work.
  std::string cmd = Tool == "zip"
                        ? "cd '" + Work + "' && zip -qr '" + Archive + "' docs docs2 top.txt"
                        : "cd '" + Work + "' && " + Tool + " a -tzip -bd -bso0 '" + Archive + "' docs docs2 top.txt";
  return Run(cmd) == 0;
}

class ZipTree : public ::testing::TestWithParam<std::string> {};

TEST_P(ZipTree, FolderSelectionTakesOnlyEntriesBelowThePrefix) {
  std::string tool = GetParam() == "7z" ? SevenZip() : GetParam();
  if (tool.empty() || !HaveProgram(tool)) GTEST_SKIP() << GetParam() << " is not installed";
  // Unlike a selected disk folder, a folder inside an archive keeps its full entry path in the
  // output: "docs/sub" gives "docs/sub/z.txt" and so needs "docs" as well. "DOCS/" shows that
  // letter case and a closing delimiter do not matter, while the folder is created with the
  // archive's spelling.
  struct Case {
    std::string Inner;
    std::vector<std::string> Files, Dirs;
  } cases[] = {
      {"docs", {"docs/sub/z.txt", "docs/x.txt"}, {"docs", "docs/empty", "docs/sub"}},
      {"DOCS/", {"docs/sub/z.txt", "docs/x.txt"}, {"docs", "docs/empty", "docs/sub"}},
      {"docs/sub", {"docs/sub/z.txt"}, {"docs", "docs/sub"}},
      {"",
       {"docs/sub/z.txt", "docs/x.txt", "docs2/y.txt", "top.txt"},
       {"docs", "docs/empty", "docs/sub", "docs2", "docs2/lonely"}},
  };
  TempDir work;
  std::string archive = work / "data.zip";
  ASSERT_TRUE(MakeZipWith(tool, work / "tree", archive));
  for (const Case& c : cases) {
    DirRun r;
    r.engine.Options.SelectedFolder = c.Inner.empty() ? archive : archive + "/" + c.Inner;
    EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
    EXPECT_EQ(TreeFiles(r.Out()), c.Files) << c.Inner;
    EXPECT_EQ(TreeDirs(r.Out()), c.Dirs) << c.Inner;
    if (!c.Files.empty()) {
      // The first expected file is docs/sub/z.txt in all four cases, so its content is "z".
      EXPECT_EQ(ReadFileText(r.Out() + "/" + c.Files[0]), "z");
    }
    const std::string files = c.Files.size() == 1 ? " file copied" : " files copied";
    EXPECT_EQ(r.host.Infos, std::vector<std::string>{std::to_string(c.Files.size()) + files}) << c.Inner;
  }
}

// The parameter becomes part of the test name, where GoogleTest accepts just letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Makers, ZipTree, ::testing::Values(std::string("zip"), std::string("7z")),
                         [](const auto& info) { return info.param; });

TEST(DirectoryZip, EncryptedEntriesAskOnceAndRetryAfterAWrongPassword) {
  TempDir work;
  std::string archive = work / "aes.zip";
  tools::TZipEntrySpec a = ZipEntry("a.txt", Bytes("first")), b = ZipEntry("d/b.txt", Bytes("second"));
  a.Password = b.Password = "zip pw";
  ASSERT_TRUE(tools::WriteZip(archive, {a, b}));
  DirRun r;
  r.engine.Options.SelectedFolder = archive;
  r.host.Passwords = {{TPasswordAnswer::Ok, "nope"}, {TPasswordAnswer::Ok, "zip pw"}};
  r.engine.Run();
  // Two requests for two entries: the wrong and the right answer both belong to the first entry,
  // and the second entry reuses the password that fitted.
  EXPECT_EQ(r.host.PasswordRequests.size(), 2u);
  EXPECT_EQ(ReadFileText(r.Out() + "/a.txt"), "first");
  EXPECT_EQ(ReadFileText(r.Out() + "/d/b.txt"), "second");
  EXPECT_EQ(r.host.Infos, std::vector<std::string>{"2 files copied"});
}

TEST(DirectoryZip, ArchiveThatCannotBeOpenedIsTwoLinesAndASummary) {
  struct Case {
    std::string Content;  // empty: no file at all
  } cases[] = {{std::string(100, 'z')}, {""}};
  for (const Case& c : cases) {
    DirRun r;
    std::string archive = r.dir / "broken.zip";
    if (!c.Content.empty()) MakeFile(archive, c.Content);
    // The selection goes on below the archive's name, yet the error lines have to name the archive
    // itself, without "/docs".
    r.engine.Options.SelectedFolder = r.dir / "broken.zip/docs";
    EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
    ASSERT_EQ(r.host.Summaries.size(), 1u);
    EXPECT_EQ(r.host.Summaries[0].Text, "0 files copied - 1 error");
    ASSERT_EQ(r.host.Summaries[0].Details.size(), 2u);
    EXPECT_EQ(r.host.Summaries[0].Details[0], "Error restoring file: " + archive);
    EXPECT_NE(r.host.Summaries[0].Details[1].find(archive), std::string::npos) << r.host.Summaries[0].Details[1];
  }
}

// A selection that is a file, but no archive, says what it is rather than
// that no folder can be read there; a part of a split archive says so.
TEST(DirectoryMode, SelectedFileThatIsNoArchiveIsOneFailure) {
  // The second content starts with the marker of a split archive, followed by a local header
  // signature.
  struct Case {
    const char* Name;
    std::string Content;
    std::string Why;  // after the path
  } cases[] = {
      {"notes.txt", "a file, no archive", " is neither a folder nor a zip archive"},
      {"data.z01", "PK\x07\x08PK\x03\x04", " is part of a multi-volume archive; join the parts first (zip -s 0)"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    DirRun r;
    const std::string file = r.dir / c.Name;
    MakeFile(file, c.Content);
    r.engine.Options.SelectedFolder = file;
    EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
    ASSERT_EQ(r.host.Summaries.size(), 1u);
    EXPECT_EQ(r.host.Summaries[0].Text, "0 files copied - 1 error");
    EXPECT_EQ(r.host.Summaries[0].Details,
              (std::vector<std::string>{"Error restoring file: " + file, "   " + file + c.Why}));
  }
}

TEST(DirectoryZip, StopDuringAnExtractionEndsTheRun) {
  TempDir work;
  std::string archive = work / "big.zip";
  // the middle entry is large enough that its extraction is still running when events are first handled
  std::vector<tools::TZipEntrySpec> entries = {ZipEntry("f0", RandomBytes(1000, 1)),
                                               ZipEntry("f1", std::vector<uint8_t>(48u << 20, 0)),
                                               ZipEntry("f2", RandomBytes(1000, 2))};
  ASSERT_TRUE(tools::WriteZip(archive, entries));
  DirRun r;
  r.engine.Options.SelectedFolder = archive;
  // The stop is armed when f1 is announced, so f0 is already complete by then.
  r.host.OnFile = [&](const std::string& f) {
    if (f == "f1")
      AtEveryLook(r.engine, [&] {
        // Waits until the extraction is really under way; an earlier stop would test the gap
        // between files instead.
        if (!r.engine.Restoring()) return true;
        r.engine.RequestStop();
        return false;
      });
  };
  EXPECT_EQ(r.engine.Run(), TRunEnd::Stopped);
  EXPECT_EQ(r.host.Files, (std::vector<std::string>{"f0", "f1"}));
  // f1 was started, but its partial output must be gone, and f2 was never begun.
  EXPECT_EQ(TreeFiles(r.Out()), std::vector<std::string>{"f0"});
  ASSERT_EQ(r.host.Summaries.size(), 1u);
  EXPECT_EQ(r.host.Summaries[0].Details.at(0), "Error restoring file: " + archive + ":f1");
  EXPECT_NE(r.host.Summaries[0].Details.at(1).find("Terminated by user"), std::string::npos);
}

}  // namespace
}  // namespace tsr::test
