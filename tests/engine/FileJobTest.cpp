// Files mode and the job of one file: kinds, failures, Stop, Pause, passwords.
#include <gtest/gtest.h>

#include "ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "util/ErrorCodes.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

// Runs the restore engine in Files mode on small sources built on the spot and checks what reaches
// the disk, the counters and the host. A test writes its sources, fills the engine's item list and
// options, scripts the host's password answers or callbacks where it needs them, and only then
// calls Run. Afterwards it compares three views of the same run: the output tree, Stats and the
// messages the host recorded. Stop and Pause are requested from callbacks while Run is still
// working. The password tests share WriteLocked, which chooses the kind of encryption from the
// file name's ending.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A gzip member whose deflate data is damaged after a valid header.
void WriteBrokenGz(const std::string& Path) {
  // Random bytes hardly compress, so the member stays near 4 KB and its middle lies far beyond the
  // header. The last 8 bytes, the checksum and length that close a gzip member, are left alone:
  // the failure has to come out of the unpacking itself.
  std::vector<uint8_t> gz = tools::GzipBytes(RandomBytes(4096, 7));
  for (size_t i = gz.size() / 2; i < gz.size() - 8; ++i) gz[i] = 0xFF;
  WriteFileBytes(Path, gz);
}

TEST(FilesMode, EveryStorageKindIsRestoredUnderItsName) {
  FilesRun r;
  MakeFile(r.Src("plain.txt"), "plain");
  ASSERT_TRUE(tools::GzipToFile(Bytes("packed"), r.Src("packed.txt.gz")));
  tools::TGzOptions enc;
  enc.Password = "pw";
  ASSERT_TRUE(tools::GzipToFile(Bytes("packed and locked"), r.Src("both.txt.gze"), enc));
  // Locked with the same password as the .gze file, so the single scripted answer has to serve
  // both.
  WriteFileBytes(r.Src("locked.doc.enc"), tools::EncryptStream("pw", 0, Bytes("locked")));
  r.Select({"plain.txt", "packed.txt.gz", "both.txt.gze", "locked.doc.enc"});
  r.host.Passwords = {{TPasswordAnswer::Ok, "pw"}};  // asked once, then known for the run
  EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
  EXPECT_EQ(ReadFileText(r.Out("plain.txt")), "plain");
  EXPECT_EQ(ReadFileText(r.Out("packed.txt")), "packed");
  EXPECT_EQ(ReadFileText(r.Out("both.txt")), "packed and locked");
  EXPECT_EQ(ReadFileText(r.Out("locked.doc")), "locked");
  // Four sources, four results: a leftover temporary file or a packed copy beside an unpacked one
  // would raise the count.
  EXPECT_EQ(TreeFiles(r.dir / "out").size(), 4u);
  EXPECT_EQ(r.host.PasswordRequests.size(), 1u);
  EXPECT_EQ(r.host.Infos, std::vector<std::string>{"4 files copied"});
  EXPECT_EQ(r.engine.Stats().Restored, 4u);
}

TEST(FilesMode, GzipKeptPackedWhenUnpackIsOff) {
  FilesRun r;
  ASSERT_TRUE(tools::GzipToFile(Bytes("packed"), r.Src("a.txt.gz")));
  r.Select({"a.txt.gz"});
  // With unpacking off the target keeps the .gz ending, and the comparison is against the stored
  // bytes, not against their content.
  r.engine.Options.Unpack = false;
  r.engine.Run();
  EXPECT_EQ(ReadFileBytes(r.Out("a.txt.gz")), ReadFileBytes(r.Src("a.txt.gz")));
  EXPECT_FALSE(Exists(r.Out("a.txt")));
}

TEST(FilesMode, SecondOfThreeFailsAndIsListed) {
  FilesRun r;
  MakeFile(r.Src("a.txt"), "a");
  // The damaged file stands between two good ones, so the count of 2 copied proves that the run
  // went on past the failure.
  WriteBrokenGz(r.Src("b.txt.gz"));
  MakeFile(r.Src("c.txt"), "c");
  r.Select({"a.txt", "b.txt.gz", "c.txt"});
  r.engine.Run();
  ASSERT_EQ(r.host.Summaries.size(), 1u);
  const TShownSummary& s = r.host.Summaries[0];
  EXPECT_EQ(s.Title, "Restore files from backup");
  EXPECT_EQ(s.Text, "2 files copied - 1 error");
  // A failure fills two lines, first the source and then the reason indented by three spaces, so
  // one failure gives 2 details.
  ASSERT_EQ(s.Details.size(), 2u);
  EXPECT_EQ(s.Details[0], "Error restoring file: " + r.Src("b.txt.gz"));
  ASSERT_EQ(r.engine.Stats().Failures.size(), 1u);
  EXPECT_EQ(s.Details[1], "   " + GetErrorText(r.engine.Stats().Failures[0].Code));
  // The operation tells where it broke: the header was accepted and the unpacking failed.
  // Unreadable headers have their own test below.
  EXPECT_EQ(r.engine.Stats().Failures[0].Code.Operation(), opGunzip);
  EXPECT_FALSE(Exists(r.Out("b.txt")));  // a failed unpack leaves nothing behind
  // With several files selected, a failure waits for the summary and no box interrupts the run.
  EXPECT_TRUE(r.host.ErrorBoxes.empty());
}

TEST(FilesMode, SingleSelectionFailureIsShownAtOnceNotCounted) {
  FilesRun r;
  WriteBrokenGz(r.Src("b.txt.gz"));
  MakeFile(r.Src("unselected.txt"), "u");
  r.Select({"b.txt.gz"});
  // Listed but not selected. The list now has 2 entries and 1 selected, so the single-file
  // behaviour must follow from the selected flag and not from the length of the list.
  r.engine.Options.Items.push_back({r.Src("unselected.txt"), false});
  r.engine.Run();
  ASSERT_EQ(r.host.ErrorBoxes.size(), 1u);
  ASSERT_EQ(r.engine.Stats().Failures.size(), 1u);
  // The failure is recorded but not counted: Failures holds 1 entry while Failed stays 0. Code
  // that compares the two must allow for this case.
  EXPECT_FALSE(r.engine.Stats().Failures[0].Counted);
  EXPECT_EQ(r.host.ErrorBoxes[0], GetErrorText(r.engine.Stats().Failures[0].Code));
  EXPECT_EQ(r.engine.Stats().Failed, 0u);
  EXPECT_TRUE(r.host.Summaries.empty());
  EXPECT_EQ(r.host.Infos, std::vector<std::string>{"0 files copied"});
  EXPECT_FALSE(Exists(r.Out("unselected.txt")));
}

TEST(FilesMode, NothingSelectedShowsOnlyTheErrorBox) {
  FilesRun r;
  MakeFile(r.Src("a.txt"), "a");
  // The list is not empty, yet nothing in it is selected; that alone must end the run as
  // NothingToDo, before any output is written.
  r.engine.Options.Items = {{r.Src("a.txt"), false}};
  EXPECT_EQ(r.engine.Run(), TRunEnd::NothingToDo);
  EXPECT_EQ(r.host.ErrorBoxes, std::vector<std::string>{"No files selected!"});
  EXPECT_TRUE(r.host.Infos.empty());
  EXPECT_TRUE(r.host.Summaries.empty());
  EXPECT_TRUE(TreeFiles(r.dir / "out").empty());
}

// A vanished item is left alone; a named .gz whose header cannot be read
// restored nothing, which is a failure and never a quiet success.
TEST(FilesMode, VanishedItemsAreLeftAloneAndUnreadableGzipHeadersFail) {
  FilesRun r;
  MakeFile(r.Src("a.txt"), "a");
  MakeFile(r.Src("bad.txt.gz"), "this is no gzip member");
  // "gone.txt" was never created. The three items end in three different counters: 1 left alone, 1
  // failed, 1 restored.
  r.Select({"gone.txt", "bad.txt.gz", "a.txt"});
  r.engine.Run();
  EXPECT_EQ(r.engine.Stats().Restored, 1u);
  EXPECT_EQ(r.engine.Stats().LeftAlone, 1u);
  ASSERT_EQ(r.engine.Stats().Failed, 1u);
  EXPECT_EQ(r.engine.Stats().Failures[0].Source, r.Src("bad.txt.gz"));
  EXPECT_EQ(r.engine.Stats().Failures[0].Message, "Error reading gz-header: " + r.Src("bad.txt.gz"));
  EXPECT_EQ(TreeFiles(r.dir / "out"), std::vector<std::string>{"a.txt"});
}

TEST(FilesMode, ZipEntryGoesToItsFolderBelowTheTarget) {
  FilesRun r;
  MakeDir(r.dir / "src");
  ASSERT_TRUE(tools::WriteZip(r.Src("data.zip"),
                              {ZipEntry("docs/a.txt", Bytes("in zip")), ZipEntry("docs/b.txt", Bytes("other"))}));
  // The item's path runs through the archive: the path of the zip file, then the entry's name
  // inside it.
  r.engine.Options.Items = {{r.Src("data.zip/docs/A.TXT"), true}};  // letter case ignored inside the archive
  r.engine.Run();
  // The target takes the spelling stored in the archive, "docs/a.txt", not the "A.TXT" that was
  // asked for.
  EXPECT_EQ(ReadFileText(r.Out("docs/a.txt")), "in zip");
  EXPECT_EQ(TreeFiles(r.dir / "out"), std::vector<std::string>{"docs/a.txt"});
  EXPECT_EQ(r.host.Infos, std::vector<std::string>{"1 file copied"});
}

TEST(FilesMode, ZipThatCannotBeOpenedGivesTwoLinesAndTheRunGoesOn) {
  FilesRun r;
  // 300 letters hold no zip directory, so this archive exists but cannot be opened, while
  // "missing.zip" below does not exist at all.
  MakeFile(r.Src("broken.zip"), std::string(300, 'x'));
  MakeFile(r.Src("b.txt"), "b");
  r.engine.Options.Items = {
      {r.Src("broken.zip/a.txt"), true}, {r.Src("missing.zip/a.txt"), true}, {r.Src("b.txt"), true}};
  EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
  EXPECT_EQ(ReadFileText(r.Out("b.txt")), "b");
  ASSERT_EQ(r.host.Summaries.size(), 1u);
  const TShownSummary& s = r.host.Summaries[0];
  EXPECT_EQ(s.Text, "1 file copied - 2 errors");
  ASSERT_EQ(s.Details.size(), 4u);
  // The archive is named as the source, not the entry asked for, because the failure comes before
  // any entry is reached.
  EXPECT_EQ(s.Details[0], "Error restoring file: " + r.Src("broken.zip"));
  EXPECT_EQ(s.Details[2], "Error restoring file: " + r.Src("missing.zip"));
  // Two failures of two lines each: the sources are at 0 and 2, the reasons at 1 and 3. A length
  // above 3 means that text follows the indent.
  for (size_t i : {1u, 3u}) {
    EXPECT_TRUE(s.Details[i].starts_with("   ") && s.Details[i].size() > 3) << s.Details[i];
  }
  EXPECT_NE(s.Details[3].find(r.Src("missing.zip")), std::string::npos) << s.Details[3];
  for (const TFailure& f : r.engine.Stats().Failures) EXPECT_EQ(f.Code.Operation(), opZip);
}

// ---------------------------------------------------------------- Stop and Pause

TEST(StopAndPause, StopDuringTheSecondOfThreeFiles) {
  FilesRun r;
  // The first letter of the name seeds the bytes, so the three files differ and a mix-up would
  // show in the comparison.
  for (const char* n : {"a.bin", "b.bin", "c.bin"}) WriteFileBytes(r.Src(n), RandomBytes(200000, n[0]));
  MakeFile(r.Out("b.bin"), "older b");  // a stopped restore leaves an existing file as it was
  // Without this the existing "b.bin" might not be up for replacement, and finding it unchanged
  // would prove nothing about Stop.
  r.engine.Options.Overwrite = TOverwriteMode::Always;
  r.Select({"a.bin", "b.bin", "c.bin"});
  bool stopped = false;
  r.host.OnProgress = [&](int) {
    // Progress is reported for "a.bin" too, so the last file named decides when to stop; the flag
    // keeps later reports from stopping again.
    if (!stopped && r.host.Files.back() == r.Src("b.bin")) {
      stopped = true;
      r.engine.Stop();
      EXPECT_EQ(r.host.Restoring.back(), false);  // the run controls are reset at once
    }
  };
  EXPECT_EQ(r.engine.Run(), TRunEnd::Stopped);
  ASSERT_TRUE(stopped);
  // "c.bin" was never announced to the host, which agrees with its being counted as not started.
  EXPECT_EQ(r.host.Files, (std::vector<std::string>{r.Src("a.bin"), r.Src("b.bin")}));
  EXPECT_EQ(ReadFileBytes(r.Out("a.bin")), ReadFileBytes(r.Src("a.bin")));
  EXPECT_EQ(ReadFileText(r.Out("b.bin")), "older b");
  EXPECT_FALSE(Exists(r.Out("c.bin")));
  EXPECT_EQ(TreeFiles(r.dir / "out").size(), 2u);  // no temporary file left
  ASSERT_EQ(r.host.Summaries.size(), 1u);
  // The three files add up: "a.bin" copied, "b.bin" ended by the Stop and counted as an error,
  // "c.bin" not started.
  EXPECT_EQ(r.host.Summaries[0].Text, "1 file copied, 1 not started - 1 error");
  ASSERT_EQ(r.host.Summaries[0].Details.size(), 2u);
  EXPECT_NE(r.host.Summaries[0].Details[1].find("Terminated by user"), std::string::npos);
  EXPECT_EQ(r.engine.Stats().Failures.at(0).Code.Detail(), errUserBreak);
}

TEST(StopAndPause, PausedTransferMakesNoProgressUntilContinue) {
  for (bool stopWhilePaused : {false, true}) {
    FilesRun r;
    // 1,572,881 bytes: three full blocks of 0x80000 and a rest of 17, so the resumed copy must
    // also get a partial block right.
    WriteFileBytes(r.Src("big.bin"), RandomBytes(3 * 0x80000 + 17, 3));
    r.Select({"big.bin"});
    size_t progressAtPause = 0;
    int pausedRounds = 0;
    bool progressWhilePaused = false, targetWhilePaused = false;
    // paused as the file is named: its worker starts held, before its first count
    r.host.OnFile = [&](const std::string&) {
      // Pauses once only, since a second toggle would continue the run. The number of reports so
      // far becomes the mark against which the paused rounds are compared.
      if (r.host.PauseStates.empty()) {
        r.engine.TogglePause();
        progressAtPause = r.host.Progress.size();
      }
    };
    AtEveryLook(r.engine, [&] {
      // Looks made while not paused do not count, so the five rounds are all paused ones.
      if (!r.engine.Paused()) return true;
      ++pausedRounds;
      // Collected with |= so that one slip in any round is kept to the end, even if later rounds
      // look right.
      progressWhilePaused |= r.host.Progress.size() != progressAtPause;
      targetWhilePaused |= Exists(r.Out("big.bin"));
      if (pausedRounds < 5) return true;
      // At the fifth paused look one pass stops and the other continues, so both ways out of a
      // Pause are taken from the same state.
      if (stopWhilePaused)
        r.engine.RequestStop();
      else
        r.engine.RequestPause(false);
      return false;
    });
    r.engine.Run();
    EXPECT_EQ(pausedRounds, 5);
    EXPECT_FALSE(progressWhilePaused);
    EXPECT_FALSE(targetWhilePaused);
    if (stopWhilePaused) {
      EXPECT_FALSE(Exists(r.Out("big.bin")));
      ASSERT_EQ(r.host.ErrorBoxes.size(), 1u);
      EXPECT_NE(r.host.ErrorBoxes[0].find("Terminated by user"), std::string::npos);
      // A Stop while paused reports no Continue: the host sees only the one change to paused.
      EXPECT_EQ(r.host.PauseStates, std::vector<bool>{true});
    } else {
      EXPECT_EQ(ReadFileBytes(r.Out("big.bin")), ReadFileBytes(r.Src("big.bin")));
      EXPECT_EQ(r.host.Progress.back(), 100);
      EXPECT_EQ(r.host.PauseStates, (std::vector<bool>{true, false}));
    }
  }
}

// ---------------------------------------------------------------- passwords

struct PasswordCase {
  const char* Name;      // stored name
  const char* Restored;  // name in the target
};

// Runs the tests below once for each storage kind. The stored name's ending chooses how
// WriteLocked encrypts and how ItemPath addresses the item, so a new kind needs a branch in
// WriteLocked.
class PasswordRetry : public ::testing::TestWithParam<PasswordCase> {};

// Returns void because the ASSERT macros demand it; a failed one leaves this helper, not the
// calling test.
void WriteLocked(const std::string& Path, const std::string& Text, const std::string& Pwd) {
  if (Path.ends_with(".gze")) {
    tools::TGzOptions o;
    o.Password = Pwd;
    ASSERT_TRUE(tools::GzipToFile(Bytes(Text), Path, o));
  } else if (Path.ends_with(".zip")) {
    // The entry name is fixed: ItemPath appends the same "s.txt", and the zip case expects it as
    // the restored name.
    tools::TZipEntrySpec e = ZipEntry("s.txt", Bytes(Text));
    e.Password = Pwd;
    ASSERT_TRUE(tools::WriteZip(Path, {e}));
  } else {
    WriteFileBytes(Path, tools::EncryptStream(Pwd, 0, Bytes(Text)));
  }
}

// An archive is not selected itself but through its entry: "z.zip" becomes the source path of
// "z.zip/s.txt", while the other kinds keep their own path.
std::string ItemPath(FilesRun& r, const PasswordCase& c) {
  std::string p = r.Src(c.Name);
  return p.ends_with(".zip") ? r.Src(std::string(c.Name) + "/s.txt") : p;
}

TEST_P(PasswordRetry, WrongThenRightAsksAgainAndRestoresOnce) {
  const PasswordCase& c = GetParam();
  FilesRun r;
  MakeDir(r.dir / "src");
  WriteLocked(r.Src(c.Name), "secret text", "right");
  r.engine.Options.Items = {{ItemPath(r, c), true}};
  // The answers are used in order, one for each request; the second request must come with Retry
  // set and the other wording.
  r.host.Passwords = {{TPasswordAnswer::Ok, "wrong"}, {TPasswordAnswer::Ok, "right"}};
  r.engine.Run();
  ASSERT_EQ(r.host.PasswordRequests.size(), 2u);
  EXPECT_FALSE(r.host.PasswordRequests[0].Retry);
  EXPECT_TRUE(r.host.PasswordRequests[0].Prompt.starts_with("To restore encrypted file:\r\n"));
  EXPECT_TRUE(r.host.PasswordRequests[0].Prompt.ends_with("\r\nrequires a password!"));
  EXPECT_TRUE(r.host.PasswordRequests[1].Retry);
  EXPECT_TRUE(r.host.PasswordRequests[1].Prompt.starts_with("The password entered for file:\r\n"));
  EXPECT_TRUE(r.host.PasswordRequests[1].Prompt.ends_with("\r\nis invalid! Please try again!"));
  EXPECT_EQ(r.host.PasswordRequests[0].Title, "Restore files from backup");
  EXPECT_EQ(ReadFileText(r.Out(c.Restored)), "secret text");
  EXPECT_EQ(r.engine.Stats().Restored, 1u);
  EXPECT_EQ(r.host.Infos, std::vector<std::string>{"1 file copied"});
  EXPECT_TRUE(r.host.ErrorBoxes.empty());
}

TEST_P(PasswordRetry, NoPasswordAvailableIsADecryptionFailure) {
  const PasswordCase& c = GetParam();
  FilesRun r;
  MakeDir(r.dir / "src");
  WriteLocked(r.Src(c.Name), "secret text", "right");
  // A second selected file moves the failure into the summary, where the count can be checked;
  // alone it would be shown in an error box.
  MakeFile(r.Src("plain.txt"), "p");
  r.engine.Options.Items = {{ItemPath(r, c), true}, {r.Src("plain.txt"), true}};
  r.host.Passwords = {{TPasswordAnswer::Fail, ""}};
  r.engine.Run();
  ASSERT_EQ(r.host.Summaries.size(), 1u);
  EXPECT_EQ(r.host.Summaries[0].Text, "1 file copied - 1 error");
  ASSERT_EQ(r.host.Summaries[0].Details.size(), 2u);
  EXPECT_NE(r.host.Summaries[0].Details[1].find("Decryption failed"), std::string::npos);
  EXPECT_FALSE(Exists(r.Out(c.Restored)));
}

// An empty password keeps the stored bytes; that is a choice only for ".enc".
// For the other kinds the request says so and an empty answer asks again.
TEST_P(PasswordRetry, EmptyPasswordKeepsOnlyAnEncFileEncrypted) {
  const PasswordCase& c = GetParam();
  const bool canKeep = std::string(c.Name).ends_with(".enc");
  FilesRun r;
  MakeDir(r.dir / "src");
  WriteLocked(r.Src(c.Name), "secret text", "right");
  r.engine.Options.Items = {{ItemPath(r, c), true}};
  r.host.Passwords = {{TPasswordAnswer::Ok, ""}};
  // The empty answer does not settle a .gze file or a zip entry, so a second answer must be ready;
  // for .enc the one request is the whole exchange.
  if (!canKeep) r.host.Passwords.push_back({TPasswordAnswer::Ok, "right"});
  r.engine.Run();
  ASSERT_EQ(r.host.PasswordRequests.size(), canKeep ? 1u : 2u);
  for (const TPasswordRequest& q : r.host.PasswordRequests) {
    EXPECT_EQ(q.CanKeepEncrypted, canKeep);
    EXPECT_FALSE(q.Retry);  // an empty answer is no wrong password
  }
  // Kept encrypted, the file goes to the target under its full stored name, "x.doc.enc"; once
  // decrypted it would be "x.doc".
  if (canKeep) {
    EXPECT_EQ(ReadFileBytes(r.Out(std::string(c.Name))), ReadFileBytes(r.Src(c.Name)));
  } else {
    EXPECT_EQ(ReadFileText(r.Out(c.Restored)), "secret text");
    EXPECT_FALSE(Exists(r.Out(std::string(c.Restored) + ".enc")));
  }
  // a file kept encrypted is copied, and the summary says that it still is
  EXPECT_EQ(r.host.Infos, std::vector<std::string>{canKeep ? "1 file copied, 1 still encrypted" : "1 file copied"});
  EXPECT_TRUE(r.host.ErrorBoxes.empty());
}

// The test names take three characters from index 2: "doc", "txt" and "zip". They must be unique
// and alphanumeric, so a new case needs a stored name that yields another such part.
INSTANTIATE_TEST_SUITE_P(Kinds, PasswordRetry,
                         ::testing::Values(PasswordCase{"x.doc.enc", "x.doc"}, PasswordCase{"y.txt.gze", "y.txt"},
                                           PasswordCase{"z.zip", "s.txt"}),
                         [](const auto& info) { return std::string(info.param.Name).substr(2, 3); });

TEST(Passwords, SkipFirstOfTwoAsksAgainForTheSecond) {
  FilesRun r;
  MakeDir(r.dir / "src");
  WriteLocked(r.Src("a.enc"), "A", "pw");
  WriteLocked(r.Src("b.enc"), "B", "pw");
  r.Select({"a.enc", "b.enc"});
  // A skip teaches the run no password, so "b.enc" has to ask again even though both files share
  // one.
  r.host.Passwords = {{TPasswordAnswer::Skip, ""}, {TPasswordAnswer::Ok, "pw"}};
  r.engine.Run();
  EXPECT_EQ(r.host.PasswordRequests.size(), 2u);
  EXPECT_FALSE(Exists(r.Out("a")));
  EXPECT_EQ(ReadFileText(r.Out("b")), "B");
  EXPECT_EQ(r.engine.Stats().Restored, 1u);
  EXPECT_EQ(r.engine.Stats().Failed, 0u);
  // The skipped file appears in both LeftAlone and Skipped; adding the two would count it twice.
  // Restored 1 and LeftAlone 1 already cover the two files.
  EXPECT_EQ(r.engine.Stats().LeftAlone, 1u);
  EXPECT_EQ(r.engine.Stats().Skipped, 1u);
  EXPECT_EQ(r.host.Infos, std::vector<std::string>{"1 file copied, 1 skipped"});
}

TEST(Passwords, CancelEndsTheRunAfterThisFile) {
  FilesRun r;
  MakeDir(r.dir / "src");
  WriteLocked(r.Src("a.enc"), "A", "pw");
  WriteLocked(r.Src("b.enc"), "B", "pw");
  MakeFile(r.Src("c.txt"), "c");
  r.Select({"a.enc", "b.enc", "c.txt"});
  // One answer is enough: after the Cancel, "b.enc" must not ask, and even "c.txt", which needs no
  // password, is not started.
  r.host.Passwords = {{TPasswordAnswer::Cancel, ""}};
  EXPECT_EQ(r.engine.Run(), TRunEnd::Cancelled);
  EXPECT_EQ(r.host.PasswordRequests.size(), 1u);
  EXPECT_TRUE(TreeFiles(r.dir / "out").empty());
  EXPECT_EQ(r.host.Files, std::vector<std::string>{r.Src("a.enc")});
  // "a.enc" counts as skipped and the other two as not started, 3 in all.
  EXPECT_EQ(r.host.Infos, std::vector<std::string>{"0 files copied, 1 skipped, 2 not started"});
}

TEST(Passwords, EmptyPasswordCopiesTheStoredBytesUnderTheEncName) {
  FilesRun r;
  MakeDir(r.dir / "src");
  WriteLocked(r.Src("x.doc.enc"), "X", "pw");
  r.Select({"x.doc.enc"});
  r.host.Passwords = {{TPasswordAnswer::Ok, ""}};
  r.engine.Run();
  EXPECT_EQ(ReadFileBytes(r.Out("x.doc.enc")), ReadFileBytes(r.Src("x.doc.enc")));
  EXPECT_FALSE(Exists(r.Out("x.doc")));
  // StillEncrypted marks a file that is also counted as copied: the two numbers in the message
  // below speak of the same one file.
  EXPECT_EQ(r.engine.Stats().StillEncrypted, 1u);
  EXPECT_EQ(r.host.Infos, std::vector<std::string>{"1 file copied, 1 still encrypted"});
}

TEST(Passwords, GzeAsksOnlyWhenItsHeaderSaysEncrypted) {
  FilesRun r;
  // Written without options, hence with no password, under an ending that suggests one. No answer
  // is scripted, so the name alone must not lead to a request.
  ASSERT_TRUE(tools::GzipToFile(Bytes("open"), r.Src("open.txt.gze")));
  r.Select({"open.txt.gze"});
  r.engine.Run();
  EXPECT_TRUE(r.host.PasswordRequests.empty());
  EXPECT_EQ(ReadFileText(r.Out("open.txt")), "open");
}

TEST(Passwords, KnownPasswordIsForgottenAtTheEndOfTheRun) {
  FilesRun r;
  MakeDir(r.dir / "src");
  WriteLocked(r.Src("a.enc"), "A", "pw");
  r.Select({"a.enc"});
  r.host.Passwords = {{TPasswordAnswer::Ok, "pw"}, {TPasswordAnswer::Ok, "pw"}};
  r.engine.Run();
  // The first run left "a" in the target; the second must be allowed to replace it, or it might
  // never need the password.
  r.engine.Options.Overwrite = TOverwriteMode::Always;
  r.engine.Run();
  EXPECT_EQ(r.host.PasswordRequests.size(), 2u);
  // 1 and not 2: the counters start afresh with each run of the same engine.
  EXPECT_EQ(r.engine.Stats().Restored, 1u);
}

}  // namespace
}  // namespace tsr::test
