// Files restored alongside each other: the same run as one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include "ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "util/ErrorCodes.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// 2024-03-01 12:00 UTC
constexpr int64_t kRunTime = 1709294400;

// An archive whose entries run alongside each other: small and large,
// encrypted, damaged, and two of one name. Made once, so that both runs of a
// comparison read the same bytes (an AES entry's salt is random).
const std::vector<uint8_t>& PackZip() {
  static const std::vector<uint8_t> zip = [] {
    std::vector<tools::TZipEntrySpec> entries;
    for (int i = 0; i < 20; ++i)
      entries.push_back(ZipEntry("p/s" + std::to_string(i) + ".txt", RandomBytes(500 + i, 60 + i)));
    tools::TZipEntrySpec big = ZipEntry("p/big.bin", RandomBytes(2 << 20, 80));
    big.Deflate = false;
    entries.push_back(big);
    tools::TZipEntrySpec aes = ZipEntry("p/aes.bin", RandomBytes(1 << 20, 81));
    aes.Password = "pw";
    entries.push_back(aes);
    tools::TZipEntrySpec bad = ZipEntry("p/bad.bin", RandomBytes(100000, 82));
    bad.Deflate = false;
    entries.push_back(bad);
    entries.push_back(ZipEntry("p/dup.txt", Bytes("first of the name")));
    entries.push_back(ZipEntry("p/s20.txt", Bytes("after the first of the name")));
    entries.push_back(ZipEntry("p/dup.txt", Bytes("second of the name")));
    for (tools::TZipEntrySpec& e : entries) e.DosTime = (44u << 25) | (3u << 21) | (1u << 16) | (12u << 11);
    std::vector<uint8_t> zip = tools::BuildZip(entries);
    const std::vector<uint8_t> badData = RandomBytes(100000, 82);
    auto at = std::search(zip.begin(), zip.end(), badData.begin(), badData.begin() + 64);
    if (at != zip.end()) at[5000] ^= 0x55;  // its CRC no longer matches
    return zip;
  }();
  return zip;
}

// One backup run folder: every storage kind, files big enough to overlap,
// two failures of different kinds, and a file that keeps its old target.
void MakeRun(const std::string& Run) {
  auto put = [](const std::string& Path, const std::vector<uint8_t>& Data) {
    MakeDir(Path.substr(0, Path.find_last_of("/\\")));
    WriteFileBytes(Path, Data);
    SetMTime(Path, kRunTime);
  };
  put(Run + "/Docs/a.txt", Bytes("a"));
  put(Run + "/Docs/big1.bin", RandomBytes(3 << 20, 1));
  put(Run + "/Docs/big2.bin.gz", tools::GzipBytes(RandomBytes(2 << 20, 2)));
  std::vector<uint8_t> broken = tools::GzipBytes(RandomBytes(1 << 20, 3));
  for (size_t i = broken.size() / 2; i < broken.size() - 8; ++i) broken[i] = 0xFF;
  put(Run + "/Docs/broken.bin.gz", broken);
  put(Run + "/Docs/header.txt.gz", Bytes("\x1f\x8a not a member"));
  put(Run + "/Docs/locked.doc.enc", tools::EncryptStream("pw", 0, RandomBytes(1 << 20, 4)));
  tools::TGzOptions gze;
  gze.Password = "pw";
  put(Run + "/Docs/both.txt.gze", tools::GzipBytes(RandomBytes(1 << 20, 5), gze));
  for (int i = 0; i < 24; ++i) put(Run + "/Docs/Many/f" + std::to_string(i) + ".txt", RandomBytes(3000 + i, 10 + i));
  put(Run + "/Docs/Sub/c.txt", Bytes("c"));
  put(Run + "/Docs/Sub/kept.txt", Bytes("new"));
  put(Run + "/Docs/pack.zip", PackZip());
}

struct TOutcome {
  TRunEnd End = TRunEnd::None;
  std::map<std::string, std::vector<uint8_t>> Files;  // the target, path -> bytes
  std::vector<std::string> FailureLines;
  std::vector<std::string> Finished;  // source and code, in the order the host saw them
  std::string Summary;
  uint32_t Restored = 0, Failed = 0, LeftAlone = 0;
  size_t PasswordQuestions = 0;
};

// Text with every Root in it written as "~".
std::string WithoutRoot(std::string Text, const std::string& Root) {
  std::string out;
  for (size_t at; (at = Text.find(Root)) != std::string::npos;) {
    out.append(Text, 0, at);
    out.push_back('~');
    Text.erase(0, at + Root.size());
  }
  return out + Text;
}

TOutcome RunWith(TRestoreMode Mode, int Jobs, bool Archive) {
  TempDir dir;
  MakeRun(dir / "backup/BD01");
  MakeFile(dir / "out/kept.txt", "old", kRunTime + 100);  // newer than the stored one
  MakeFile(dir / "out/Docs/Sub/kept.txt", "old", kRunTime + 100);
  ScriptedHost host;
  host.Passwords = {{TPasswordAnswer::Ok, "pw"}};
  TRestoreEngine engine(host);
  TRestoreOptions& o = engine.Options;
  o.Mode = Mode;
  o.Target = dir / "out";
  o.Overwrite = TOverwriteMode::OnlyOlder;
  o.Jobs = Jobs;
  host.Answers = {true, true};
  if (Mode == TRestoreMode::Files) {
    // the last two come out at the same target as earlier ones
    for (const char* n : {"a.txt", "big1.bin", "broken.bin.gz", "big2.bin.gz", "header.txt.gz", "locked.doc.enc",
                          "both.txt.gze", "Sub/c.txt", "Sub/kept.txt", "Many/f1.txt", "Many/f2.txt", "Sub/c.txt"})
      o.Items.push_back({dir / ("backup/BD01/Docs/" + std::string(n)), true});
    MakeFile(dir / "backup/BD01/Other/a.txt", "another a");
    o.Items.push_back({dir / "backup/BD01/Other/a.txt", true});
  } else if (Mode == TRestoreMode::Directory) {
    o.SelectedFolder = dir / (Archive ? "backup/BD01/Docs/pack.zip" : "backup/BD01");
  } else {
    o.SelectedFolder = dir / "backup";
    o.Date = {2024, 3, 2};
  }
  TOutcome r;
  r.End = engine.Run();
  for (const std::string& f : TreeFiles(dir / "out")) r.Files[f] = ReadFileBytes(dir / ("out/" + f));
  r.FailureLines = engine.ErrorList();
  for (const auto& d : host.Finished) r.Finished.push_back(d.Source + " " + std::to_string(d.Code.Value()));
  r.Summary = host.SummaryText();
  r.Restored = engine.Stats().Restored;
  r.Failed = engine.Stats().Failed;
  r.LeftAlone = engine.Stats().LeftAlone;
  r.PasswordQuestions = host.PasswordRequests.size();
  // the paths of this run's folder differ from the other run's
  for (auto* list : {&r.FailureLines, &r.Finished})
    for (std::string& line : *list) line = WithoutRoot(line, dir.Path());
  r.Summary = WithoutRoot(r.Summary, dir.Path());
  return r;
}

struct TModeCase {
  const char* Name;
  TRestoreMode Mode;
  bool Archive;  // the folder chosen is the zip archive
};

class ParallelRestore : public ::testing::TestWithParam<TModeCase> {};

TEST_P(ParallelRestore, FourAtOnceGiveTheRunOfOneByOne) {
  const TOutcome one = RunWith(GetParam().Mode, 1, GetParam().Archive);
  const TOutcome four = RunWith(GetParam().Mode, 4, GetParam().Archive);
  EXPECT_EQ(one.End, TRunEnd::Completed);
  ASSERT_GE(one.Failed, 2u);  // the broken member and the damaged header
  ASSERT_GE(one.Restored, 8u);
  EXPECT_EQ(four.End, one.End);
  EXPECT_EQ(four.Files.size(), one.Files.size());
  EXPECT_TRUE(four.Files == one.Files) << "the targets differ";
  EXPECT_EQ(four.FailureLines, one.FailureLines);
  EXPECT_EQ(four.Finished, one.Finished);
  EXPECT_EQ(four.Summary, one.Summary);
  EXPECT_EQ(four.Restored, one.Restored);
  EXPECT_EQ(four.Failed, one.Failed);
  EXPECT_EQ(four.LeftAlone, one.LeftAlone);
  EXPECT_EQ(four.PasswordQuestions, 1u);
  EXPECT_EQ(one.PasswordQuestions, 1u);
  if (GetParam().Archive) {
    // the archive's entries were part of it
    const std::map<std::string, std::vector<uint8_t>> expected = {{"p/big.bin", RandomBytes(2 << 20, 80)},
                                                                  {"p/aes.bin", RandomBytes(1 << 20, 81)},
                                                                  {"p/dup.txt", Bytes("first of the name")}};
    size_t entries = 0;
    for (const auto& [path, data] : one.Files) {
      if (path.find("p/") == std::string::npos) continue;
      entries++;
      for (const auto& [name, bytes] : expected) {
        if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0) {
          EXPECT_EQ(data, bytes) << path;
        }
      }
    }
    EXPECT_EQ(entries, 24u);  // 20 small, big, aes, dup and s20; not bad.bin
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ParallelRestore,
                         ::testing::Values(TModeCase{"Files", TRestoreMode::Files, false},
                                           TModeCase{"Directory", TRestoreMode::Directory, false},
                                           TModeCase{"Schedule", TRestoreMode::Schedule, false},
                                           TModeCase{"Archive", TRestoreMode::Directory, true}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Files started with a password that a later file shows to be wrong fail and
// are run again with the new one; the user is asked once.
TEST(ParallelRestoreTest, RefusedPasswordIsAskedOnceForTheFilesRunningWithIt) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    FilesRun r;
    r.engine.Options.Jobs = jobs;
    WriteFileBytes(r.Src("0.doc.enc"), tools::EncryptStream("first", 0, Bytes("zero")));
    for (int i = 1; i <= 6; ++i)
      WriteFileBytes(r.Src(std::to_string(i) + ".doc.enc"), tools::EncryptStream("second", 0, RandomBytes(200000, i)));
    for (int i = 0; i <= 6; ++i) r.Select({std::to_string(i) + ".doc.enc"});
    r.host.Passwords = {{TPasswordAnswer::Ok, "first"}, {TPasswordAnswer::Ok, "second"}};
    EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
    ASSERT_EQ(r.host.PasswordRequests.size(), 2u);
    EXPECT_FALSE(r.host.PasswordRequests[0].Retry);
    EXPECT_TRUE(r.host.PasswordRequests[1].Retry);
    EXPECT_EQ(r.host.PasswordRequests[1].Source, r.Src("1.doc.enc"));
    EXPECT_EQ(r.engine.Stats().Restored, 7u);
    EXPECT_EQ(r.engine.Stats().Failed, 0u);
    EXPECT_EQ(ReadFileText(r.Out("0.doc")), "zero");
    for (int i = 1; i <= 6; ++i)
      EXPECT_EQ(ReadFileBytes(r.Out(std::to_string(i) + ".doc")), RandomBytes(200000, i)) << i;
  }
}

// The same for the entries of one archive: those that ran with the refused
// password run again with the new one.
TEST(ParallelRestoreTest, RefusedPasswordIsAskedOnceForTheEntriesRunningWithIt) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE(jobs);
    TempDir dir;
    ScriptedHost host;
    TRestoreEngine engine(host);
    SetDirectoryMode(engine.Options, dir / "src/a.zip", dir / "out");
    engine.Options.Jobs = jobs;
    MakeDir(dir / "out");
    std::vector<tools::TZipEntrySpec> entries;
    for (int i = 0; i <= 6; ++i) {
      tools::TZipEntrySpec e = ZipEntry(std::to_string(i) + ".bin", RandomBytes(i == 0 ? 10 : 700000, i));
      e.Password = i == 0 ? "first" : "second";
      entries.push_back(e);
    }
    MakeDir(dir / "src");
    ASSERT_TRUE(tools::WriteZip(dir / "src/a.zip", entries));
    host.Answers = {true};
    host.Passwords = {{TPasswordAnswer::Ok, "first"}, {TPasswordAnswer::Ok, "second"}};
    EXPECT_EQ(engine.Run(), TRunEnd::Completed);
    ASSERT_EQ(host.PasswordRequests.size(), 2u);
    EXPECT_FALSE(host.PasswordRequests[0].Retry);
    EXPECT_TRUE(host.PasswordRequests[1].Retry);
    EXPECT_EQ(engine.Stats().Restored, 7u);
    EXPECT_EQ(engine.Stats().Failed, 0u);
    EXPECT_EQ(TreeFiles(dir / "out").size(), 7u);
    for (int i = 0; i <= 6; ++i)
      EXPECT_EQ(ReadFileBytes(dir / ("out/" + std::to_string(i) + ".bin")), RandomBytes(i == 0 ? 10 : 700000, i)) << i;
  }
}

// A password first asked for a zip entry also opens the ".enc" file after it.
TEST(ParallelRestoreTest, PasswordOfAZipEntryDecryptsTheEncFileAfterIt) {
  for (int jobs : {1, 2}) {
    SCOPED_TRACE(jobs);
    FilesRun r;
    r.engine.Options.Jobs = jobs;
    tools::TZipEntrySpec e = ZipEntry("s.txt", Bytes("in the archive"));
    e.Password = "pw";
    ASSERT_TRUE(tools::WriteZip(r.Src("a.zip"), {e}));
    WriteFileBytes(r.Src("x.doc.enc"), tools::EncryptStream("pw", 0, Bytes("decrypted")));
    tools::TGzOptions gze;
    gze.Password = "pw";
    ASSERT_TRUE(tools::GzipToFile(Bytes("unpacked"), r.Src("y.txt.gze"), gze));
    r.Select({"a.zip/s.txt", "x.doc.enc", "y.txt.gze"});
    r.host.Passwords = {{TPasswordAnswer::Ok, "pw"}};
    EXPECT_EQ(r.engine.Run(), TRunEnd::Completed);
    EXPECT_EQ(r.host.PasswordRequests.size(), 1u);
    EXPECT_EQ(ReadFileText(r.Out("s.txt")), "in the archive");
    EXPECT_EQ(ReadFileText(r.Out("x.doc")), "decrypted");
    EXPECT_EQ(ReadFileText(r.Out("y.txt")), "unpacked");
    EXPECT_EQ(r.engine.Stats().Failed, 0u);
  }
}

// Stop while several files run: one file is the stopped one, no target is
// left half written, no temporary file stays.
TEST(ParallelRestoreTest, StopEndsEveryRunningFileAndKeepsTheOldTargets) {
  TempDir dir;
  ScriptedHost host;
  TRestoreEngine engine(host);
  SetDirectoryMode(engine.Options, dir / "src", dir / "out");
  engine.Options.Overwrite = TOverwriteMode::Always;
  engine.Options.Jobs = 4;
  MakeDir(dir / "src");
  // gzip members: their workers report progress chunk by chunk
  for (int i = 0; i < 6; ++i) {
    WriteFileBytes(dir / ("src/f" + std::to_string(i) + ".bin.gz"), tools::GzipBytes(RandomBytes(12 << 20, i)));
    MakeFile(dir / ("out/f" + std::to_string(i) + ".bin"), "old " + std::to_string(i));
  }
  host.Answers = {true};
  bool stopped = false;
  host.OnProgress = [&](int Position) {
    if (!stopped && Position > 0) {
      stopped = true;
      engine.Stop();
    }
  };
  EXPECT_EQ(engine.Run(), TRunEnd::Stopped);
  ASSERT_TRUE(stopped);
  ASSERT_EQ(engine.Stats().Failed, 1u);
  EXPECT_EQ(engine.Stats().Failures[0].Code.Detail(), errUserBreak);
  EXPECT_EQ(TreeFiles(dir / "out").size(), 6u);  // nothing else: no temporary file
  for (int i = 0; i < 6; ++i) {
    const std::string name = "out/f" + std::to_string(i) + ".bin";
    const std::vector<uint8_t> now = ReadFileBytes(dir / name);
    EXPECT_TRUE(now == Bytes("old " + std::to_string(i)) || now == RandomBytes(12 << 20, i)) << name;
  }
}

// A name that is a file in one place and a folder in another: with eight at
// once the file that comes first is still being written when the name below
// it comes, and it must win as it does one by one.
struct TShapeCase {
  const char* Name;
  TRestoreMode Mode;
  std::function<void(const std::string& Dir, TRestoreOptions& Options)> Make;
  const char* File;  // the target that one by one is the big file
};

struct TShapeOutcome {
  std::map<std::string, std::vector<uint8_t>> Files;
  std::vector<std::string> Dirs, FailureLines;
  uint32_t Restored = 0, Failed = 0;
};

TShapeOutcome RunShape(const TShapeCase& Case, int Jobs) {
  TempDir dir;
  ScriptedHost host;
  TRestoreEngine engine(host);
  engine.Options.Mode = Case.Mode;
  engine.Options.Target = dir / "out";
  engine.Options.Jobs = Jobs;
  MakeDir(dir / "out");
  Case.Make(dir.Path(), engine.Options);
  host.Answers = {true, true};
  engine.Run();
  TShapeOutcome r;
  for (const std::string& f : TreeFiles(dir / "out")) r.Files[f] = ReadFileBytes(dir / ("out/" + f));
  r.Dirs = TreeDirs(dir / "out");
  r.FailureLines = engine.ErrorList();
  for (std::string& line : r.FailureLines) line = WithoutRoot(line, dir.Path());
  r.Restored = engine.Stats().Restored;
  r.Failed = engine.Stats().Failed;
  return r;
}

TEST(ParallelRestoreTest, AFileWinsOverTheNamesBelowItAsOneByOne) {
  const std::vector<uint8_t> big = RandomBytes(1 << 20, 7);
  auto zipOf = [&](std::vector<tools::TZipEntrySpec> Entries) {
    return [Entries](const std::string& Dir, TRestoreOptions& Options) {
      ASSERT_TRUE(tools::WriteZip(Dir + "/src.zip", Entries));
      Options.SelectedFolder = Dir + "/src.zip";
    };
  };
  tools::TZipEntrySpec bigA = ZipEntry("a", big), bigE = ZipEntry("e", big);
  bigA.Deflate = bigE.Deflate = false;
  const TShapeCase cases[] = {
      {"ZipFileThenEntryBelow", TRestoreMode::Directory,
       zipOf({bigA, ZipEntry("a/b", Bytes("below")), ZipEntry("c", Bytes("after"))}), "a"},
      {"ZipFileThenFolderEntry", TRestoreMode::Directory,
       zipOf({bigE, ZipEntry("e/", {}), ZipEntry("e/f", Bytes("below")), ZipEntry("g", Bytes("after"))}), "e"},
      {"ZipFileDeepBelow", TRestoreMode::Directory, zipOf({bigA, ZipEntry("a/x/y/z", Bytes("deep"))}), "a"},
      {"ZipEntryBelowThenFile", TRestoreMode::Directory, zipOf({ZipEntry("a/b", Bytes("below")), bigA}), nullptr},
      {"GzipMemberThenFolder", TRestoreMode::Directory,
       [&](const std::string& Dir, TRestoreOptions& Options) {
         MakeDir(Dir + "/src/a");
         WriteFileBytes(Dir + "/src/a.gz", tools::GzipBytes(big));
         MakeFile(Dir + "/src/a/b.txt", "below");
         MakeFile(Dir + "/src/c.txt", "after");
         Options.SelectedFolder = Dir + "/src";
       },
       "a"},
      {"ScheduleFileThenBelow", TRestoreMode::Schedule,
       [&](const std::string& Dir, TRestoreOptions& Options) {
         MakeDir(Dir + "/backup/BD01");
         WriteFileBytes(Dir + "/backup/BD01/a.gz", tools::GzipBytes(big));
         SetMTime(Dir + "/backup/BD01/a.gz", kRunTime);
         MakeFile(Dir + "/backup/BD02/a/b.txt", "below", kRunTime);
         Options.SelectedFolder = Dir + "/backup";
         Options.Date = {2024, 3, 2};
       },
       "a"},
  };
  for (const TShapeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TShapeOutcome one = RunShape(c, 1);
    const TShapeOutcome eight = RunShape(c, 8);
    if (c.File) {
      ASSERT_EQ(one.Files.count(c.File), 1u);
      EXPECT_EQ(one.Files.at(c.File), big);
      EXPECT_GE(one.Failed, 1u);  // the name below it cannot be made
    }
    EXPECT_TRUE(eight.Files == one.Files) << "the targets differ";
    EXPECT_EQ(eight.Dirs, one.Dirs);
    EXPECT_EQ(eight.FailureLines, one.FailureLines);
    EXPECT_EQ(eight.Restored, one.Restored);
    EXPECT_EQ(eight.Failed, one.Failed);
  }
}

// What a host sees of files running at once: each on a slot of its own from
// its start to its end, with its own bytes, never going back; the bar only
// for the file named last.
class TSlotHost : public ScriptedHost {
 public:
  std::map<std::string, int64_t> Sizes;  // name as FileStarted shows it -> bytes
  int MostBusy = 0, Started = 0;
  std::vector<std::string> Faults;

  void FileStarted(const std::string& Text) override {
    ScriptedHost::FileStarted(Text);
    FNamed = Text;
    FBar = -1;
  }
  void ProgressChanged(int Position) override {
    ScriptedHost::ProgressChanged(Position);
    if (Position < FBar) Faults.push_back("the bar of " + FNamed + " went back");
    FBar = Position;
  }
  void SlotBytes(int Slot, int64_t Done, int64_t Total) override {
    if (Slot < 0 || Slot > 64) return Faults.push_back("slot " + std::to_string(Slot));
    TSlot& s = FSlots[Slot];
    if (!s.Busy) {
      if (Done != 0) return Faults.push_back("a slot began with " + std::to_string(Done));
      s = {true, FNamed, 0};
      ++Started;
      int busy = 0;
      for (const auto& [n, x] : FSlots) busy += x.Busy ? 1 : 0;
      MostBusy = std::max(MostBusy, busy);
    }
    auto size = Sizes.find(s.File);
    if (size != Sizes.end() && Total != size->second)
      Faults.push_back(s.File + " showed a total of " + std::to_string(Total));
    if (Done < 0) {
      s.Busy = false;
      return;
    }
    if (Done < s.Done) Faults.push_back(s.File + " went back");
    if (Total >= 0 && Done > Total) Faults.push_back(s.File + " past its size");
    s.Done = Done;
  }
  void RunDone(const TRunReport& Report) override {
    for (const auto& [n, s] : FSlots)
      if (s.Busy) Faults.push_back("slot " + std::to_string(n) + " still busy at the end");
    ScriptedHost::RunDone(Report);
  }

 private:
  struct TSlot {
    bool Busy = false;
    std::string File;
    int64_t Done = 0;
  };
  std::map<int, TSlot> FSlots;
  std::string FNamed;
  int FBar = -1;
};

TEST(ParallelRestoreTest, EachRunningFileHasASlotWithItsOwnBytes) {
  for (bool archive : {false, true}) {
    SCOPED_TRACE(archive ? "archive" : "folder");
    TempDir dir;
    TSlotHost host;
    TRestoreEngine engine(host);
    engine.Options.Mode = TRestoreMode::Directory;
    engine.Options.Target = dir / "out";
    engine.Options.Jobs = 4;
    engine.Options.ProgressGap = std::chrono::milliseconds(0);
    MakeDir(dir / "src");
    std::vector<tools::TZipEntrySpec> entries;
    for (int i = 0; i < 30; ++i) {
      const std::string name = std::string("f").append(std::to_string(100 + i));
      const std::vector<uint8_t> data = RandomBytes(i % 5 == 0 ? (3 << 20) + i : 2000 + i, i);
      if (archive) {
        entries.push_back(ZipEntry(name, data));
        host.Sizes[name] = static_cast<int64_t>(data.size());
      } else if (i % 5 == 0) {
        WriteFileBytes(dir / ("src/" + name + ".gz"), tools::GzipBytes(data));
        host.Sizes[dir / ("src/" + name + ".gz")] = static_cast<int64_t>(data.size());
      } else {
        WriteFileBytes(dir / ("src/" + name), data);
        host.Sizes[dir / ("src/" + name)] = static_cast<int64_t>(data.size());
      }
    }
    if (archive) {
      ASSERT_TRUE(tools::WriteZip(dir / "src/a.zip", entries));
    }
    engine.Options.SelectedFolder = dir / (archive ? "src/a.zip" : "src");
    host.Answers = {true};
    EXPECT_EQ(engine.Run(), TRunEnd::Completed);
    EXPECT_EQ(engine.Stats().Restored, 30u);
    EXPECT_EQ(host.Faults, std::vector<std::string>{});
    EXPECT_GE(host.Started, 6);  // at least the big ones ran beside others
    EXPECT_LE(host.MostBusy, engine.Options.Jobs + 1);
  }
}

// Many small entries, restored and then verified with eight at once, again
// and again: every run ends, with every entry. A run that once waited for
// ever was seen with 20,000 entries on two cores; fifty runs of that many
// would take over a minute, so the archive here is smaller.
TEST(ParallelRestoreTest, ManySmallEntriesEndEveryRun) {
  // the same shape at the pace of an instrumented build: 100 runs of 4000
  // entries take over ten minutes under AddressSanitizer on four cores
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr int kEntries = 1000;
#else
  constexpr int kEntries = 4000;
#endif
  constexpr int kRuns = 50;
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  TempDir dir;
  const std::string zip = dir / "many.zip";
  WriteFileText(dir / "make.py",
                "import sys, zipfile\n"
                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                "    for i in range(int(sys.argv[2])):\n"
                "        z.writestr('d%02d/f%05d.txt' % (i % 40, i), ('entry %d ' % i) * (i % 30 + 1))\n");
  ASSERT_EQ(0, ::tsr::test::Run("python3 '" + dir / "make.py" + "' '" + zip + "' " + std::to_string(kEntries)));
  for (int run = 0; run < kRuns; ++run) {
    SCOPED_TRACE(run);
    for (bool verify : {false, true}) {
      ScriptedHost host;
      TRestoreEngine engine(host);
      SetDirectoryMode(engine.Options, zip, dir / "out");
      engine.Options.Verify = verify;
      engine.Options.Jobs = 8;
      TWatchdog dog(std::chrono::seconds(120), std::chrono::seconds(10), [&] { engine.RequestStop(); });
      EXPECT_EQ(engine.Run(), TRunEnd::Completed);
      ASSERT_FALSE(dog.Overdue()) << (verify ? "verify" : "restore") << " run did not end";
      EXPECT_EQ(engine.Stats().Restored, static_cast<uint32_t>(kEntries));
      EXPECT_EQ(engine.Stats().Failed, 0u);
    }
    const std::vector<std::string> files = TreeFiles(dir / "out");
    ASSERT_EQ(files.size(), static_cast<size_t>(kEntries));
    for (int i : {0, kEntries / 2, kEntries - 1}) {
      char name[32];
      std::snprintf(name, sizeof name, "d%02d/f%05d.txt", i % 40, i);
      std::string text;
      for (int n = 0; n < i % 30 + 1; ++n) text += "entry " + std::to_string(i) + " ";
      EXPECT_EQ(ReadFileText(dir / ("out/" + std::string(name))), text) << name;
    }
    std::filesystem::remove_all(dir / "out");
  }
}

}  // namespace
}  // namespace tsr::test
