// Stop and Pause during a run of many small files, which run on the
// engine's thread and wait for no worker: a request (Stop, Pause, a changed
// option) reaches the run before the next file, in every mode and over zip
// entries; the counts tell what was written. And the zip archives of Files mode: each
// directory is read once per run, however many entries the list names.
#include <gtest/gtest.h>

#ifdef __linux__
#include <sys/inotify.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedHost.h"
#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

enum class TSource { Folder, FolderZip, Files, FilesZip, Schedule };

struct TSourceCase {
  const char* Name;
  TSource Source;
};

std::string FileName(int i) { return "f" + std::to_string(1000 + i); }
std::string FileText(int i) { return "file " + std::to_string(i); }
// A line of FileStarted that names one of those files (it ends in fNNNN);
// the search's own line ("Searching for files") does not.
bool IsFileLine(const std::string& Line) { return Line.size() >= 5 && Line.compare(Line.size() - 5, 2, "f1") == 0; }

// Count small files in one of the ways a run can name them; the target is
// "out" and each file restores to out/fNNNN.
struct SmallRun {
  TempDir dir;
  ScriptedHost host;
  TRestoreEngine engine{host};
  int Count;
  SmallRun(TSource Source, int ACount) : Count(ACount) {
    engine.Options.Target = dir / "out";
    MakeDir(dir / "out");
    const std::string zip = dir / "small.zip";
    if (Source == TSource::FolderZip || Source == TSource::FilesZip) {
      std::vector<tools::TZipEntrySpec> entries;
      for (int i = 0; i < Count; ++i) entries.push_back(ZipEntry(FileName(i), Bytes(FileText(i))));
      EXPECT_TRUE(tools::WriteZip(zip, entries));
    } else {
      const std::string folder = Source == TSource::Schedule ? dir / "backup/BD01" : dir / "src";
      for (int i = 0; i < Count; ++i) MakeFile(folder + "/" + FileName(i), FileText(i));
    }
    switch (Source) {
      case TSource::Folder:
        engine.Options.Mode = TRestoreMode::Directory;
        engine.Options.SelectedFolder = dir / "src";
        break;
      case TSource::FolderZip:
        engine.Options.Mode = TRestoreMode::Directory;
        engine.Options.SelectedFolder = zip;
        break;
      case TSource::Files:
      case TSource::FilesZip:
        engine.Options.Mode = TRestoreMode::Files;
        for (int i = 0; i < Count; ++i)
          engine.Options.Items.push_back({(Source == TSource::Files ? dir / "src" : zip) + "/" + FileName(i), true});
        break;
      case TSource::Schedule:
        engine.Options.Mode = TRestoreMode::Schedule;
        engine.Options.SelectedFolder = dir / "backup";
        engine.Options.Date = {2024, 3, 3};  // after the files' time
        break;
    }
  }
  std::string Out() { return dir / "out"; }
  // The files written so far, each checked for its text.
  std::vector<std::string> Written() {
    std::vector<std::string> names = TreeFiles(Out());
    for (const std::string& n : names) {
      const int i = std::stoi(n.substr(1)) - 1000;
      EXPECT_EQ(FileText(i), ReadFileText(Out() + "/" + n)) << n;
    }
    return names;
  }
};

class SmallFiles : public ::testing::TestWithParam<TSourceCase> {};

// Stop is held by the host until the engine looks between two files. From
// the start of the tenth file it is waiting: the file in hand ends, none
// starts after it, and the summary counts what is on the disk. (Waiting for
// the tenth result instead would let files alongside all start first.)
TEST_P(SmallFiles, StopAfterTenFilesStartsNoMore) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    SmallRun r(GetParam().Source, 40);
    r.engine.Options.Jobs = jobs;
    bool waiting = false;
    int started = 0;
    size_t startedAtStop = 0;
    r.host.OnFile = [&](const std::string& Name) {
      if (IsFileLine(Name) && ++started == 10) waiting = true;
    };
    AtEveryLook(r.engine, [&] {
      if (!waiting) return true;
      waiting = false;
      startedAtStop = r.host.Files.size();
      r.engine.RequestStop();
      return false;
    });
    EXPECT_EQ(TRunEnd::Stopped, r.engine.Run());
    ASSERT_GT(startedAtStop, 0u) << "the Stop never reached the run";
    EXPECT_EQ(startedAtStop, r.host.Files.size()) << "a file started after the Stop";
    const std::vector<std::string> written = r.Written();
    EXPECT_EQ(written.size(), r.engine.Stats().Restored);
    if (jobs == 1) {
      std::vector<std::string> first;
      for (int i = 0; i < 10; ++i) first.push_back(FileName(i));
      EXPECT_EQ(first, written);
    } else {
      // the files alongside the tenth may have ended or been stopped
      EXPECT_LE(written.size(), 10u);
      std::set<std::string> names;
      for (size_t i = 0; i < startedAtStop; ++i) names.insert(engine::LastName(r.host.Files[i]));
      for (const std::string& n : written) EXPECT_EQ(1u, names.count(n)) << n << " was written but never started";
    }
    const std::string summary = r.host.SummaryText();
    EXPECT_EQ(0u, summary.rfind(std::to_string(r.engine.Stats().Restored) + " ", 0)) << summary;
  }
}

// Pause, waiting from the start of the tenth file, holds the run before the
// next one until Continue; then the run goes on to its end.
TEST_P(SmallFiles, PauseHoldsBeforeTheNextFileUntilContinue) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    SmallRun r(GetParam().Source, 40);
    r.engine.Options.Jobs = jobs;
    bool waiting = false;
    int started = 0, pausedRounds = 0;
    size_t startedAtPause = 0, writtenAtPause = 0;
    bool startedWhilePaused = false, writtenWhilePaused = false;
    r.host.OnFile = [&](const std::string& Name) {
      if (IsFileLine(Name) && ++started == 10) waiting = true;
    };
    AtEveryLook(r.engine, [&] {
      if (waiting) {
        waiting = false;
        r.engine.RequestPause(true);
        startedAtPause = r.host.Files.size();
        writtenAtPause = TreeFiles(r.Out()).size();
        return true;
      }
      if (!r.engine.Paused()) return true;
      startedWhilePaused |= r.host.Files.size() != startedAtPause;
      if (++pausedRounds < 3) return true;
      writtenWhilePaused |= TreeFiles(r.Out()).size() != writtenAtPause;
      r.engine.RequestPause(false);
      return false;
    });
    EXPECT_EQ(TRunEnd::Completed, r.engine.Run());
    EXPECT_EQ(3, pausedRounds);
    EXPECT_FALSE(startedWhilePaused);
    if (jobs == 1) {
      EXPECT_FALSE(writtenWhilePaused);
    }
    EXPECT_EQ(static_cast<size_t>(r.Count), r.Written().size());
    EXPECT_EQ(static_cast<uint32_t>(r.Count), r.engine.Stats().Restored);
    EXPECT_EQ(r.host.PauseStates, (std::vector<bool>{true, false}));
  }
}

// A changed option, asked for from another thread while the tenth file
// starts, reaches the run before the next file: the files before keep their
// old targets (Never), those after overwrite them (Always).
TEST_P(SmallFiles, AChangedOptionReachesTheRunBeforeTheNextFile) {
  for (int jobs : {1, 4}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    SmallRun r(GetParam().Source, 40);
    r.engine.Options.Jobs = jobs;
    r.engine.Options.Overwrite = TOverwriteMode::Never;
    for (int i = 0; i < r.Count; ++i) MakeFile(r.Out() + "/" + FileName(i), "old");
    int started = 0;
    r.host.OnFile = [&](const std::string& Name) {
      if (!IsFileLine(Name) || ++started != 10) return;
      std::thread([&] {
        r.engine.RequestChange([](TRestoreOptions& o) { o.Overwrite = TOverwriteMode::Always; });
      }).join();
    };
    EXPECT_EQ(TRunEnd::Completed, r.engine.Run());
    EXPECT_EQ(r.engine.Options.Overwrite, TOverwriteMode::Always);
    for (int i = 0; i < r.Count; ++i) {
      const std::string text = ReadFileText(r.Out() + "/" + FileName(i));
      if (i < 9) {
        EXPECT_EQ("old", text) << FileName(i);
      } else if (i >= 10) {
        EXPECT_EQ(FileText(i), text) << FileName(i);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Sources, SmallFiles,
                         ::testing::Values(TSourceCase{"Folder", TSource::Folder},
                                           TSourceCase{"FolderZip", TSource::FolderZip},
                                           TSourceCase{"Files", TSource::Files},
                                           TSourceCase{"FilesZip", TSource::FilesZip},
                                           TSourceCase{"Schedule", TSource::Schedule}),
                         [](const auto& info) { return std::string(info.param.Name); });

// A Stop while the directory of a long archive is read ends the run there:
// nothing is written and the archive gets no failure line.
TEST(SmallFilesZip, StopWhileTheDirectoryIsReadEndsTheRun) {
  for (TSource source : {TSource::FolderZip, TSource::FilesZip}) {
    SCOPED_TRACE(source == TSource::FolderZip ? "Directory mode" : "Files mode");
    SmallRun r(source, 9000);
    // the next look is the directory reader's: in Directory mode the
    // archive is the run's first step, in Files mode it opens after the
    // first file's line
    int rounds = 0;
    auto stopAtNextLook = [&] {
      AtEveryLook(r.engine, [&] {
        if (++rounds == 1) r.engine.RequestStop();
        return false;
      });
    };
    bool asked = false;
    if (source == TSource::FolderZip)
      stopAtNextLook();
    else
      r.host.OnFile = [&](const std::string&) {
        if (!std::exchange(asked, true)) stopAtNextLook();
      };
    EXPECT_EQ(TRunEnd::Stopped, r.engine.Run());
    EXPECT_EQ(1, rounds);
    EXPECT_TRUE(r.Written().empty());
    EXPECT_TRUE(r.engine.Stats().Failures.empty());
    // Files mode knows its list; Directory mode had not read the archive's
    EXPECT_EQ(
        source == TSource::FolderZip ? "0 files copied, the rest not started" : "0 files copied, 9000 not started",
        r.host.SummaryText());
  }
}

// A Stop at the first look, which in a folder of thousands of files comes
// while the folder is still being listed: the listing cut short is no
// failure of the folder, and nothing is written.
TEST(SmallFilesFolder, StopWhileTheFolderIsListedIsNoFailure) {
  for (TSource source : {TSource::Folder, TSource::Schedule}) {
    SCOPED_TRACE(source == TSource::Folder ? "Directory mode" : "Schedule mode");
    SmallRun r(source, 3000);
    AtEveryLook(r.engine, [&] {
      r.engine.RequestStop();
      return true;
    });
    EXPECT_EQ(TRunEnd::Stopped, r.engine.Run());
    // the search's own line may come first; no file does
    for (const std::string& f : r.host.Files) EXPECT_FALSE(IsFileLine(f)) << f << " started";
    EXPECT_TRUE(r.Written().empty());
    EXPECT_TRUE(r.engine.Stats().Failures.empty());
    EXPECT_EQ(0u, r.engine.Stats().Failed);
  }
}

#ifdef __linux__
// Counts the opens of one file: an open and its close alternate, so inotify
// merges none of them.
class TOpenCounter {
 public:
  explicit TOpenCounter(const std::string& Path) : FFd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    EXPECT_GE(FFd, 0);
    EXPECT_GE(::inotify_add_watch(FFd, Path.c_str(), IN_OPEN | IN_CLOSE), 0) << Path;
  }
  ~TOpenCounter() { ::close(FFd); }
  int Opens() {
    alignas(inotify_event) char buf[64 * 1024];
    for (;;) {
      const ssize_t n = ::read(FFd, buf, sizeof buf);
      if (n <= 0) break;
      for (ssize_t at = 0; at < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
        if (e->mask & IN_OPEN) ++FOpens;
        EXPECT_FALSE(e->mask & IN_Q_OVERFLOW);
        at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return FOpens;
  }

 private:
  int FFd;
  int FOpens = 0;
};

// Many entries of one archive named in Files mode: its directory is read
// once for all of them.
TEST(FilesModeZip, ManyEntriesOfOneArchiveOpenItOnce) {
  SmallRun r(TSource::FilesZip, 300);
  TOpenCounter opens(r.dir / "small.zip");
  EXPECT_EQ(TRunEnd::Completed, r.engine.Run());
  EXPECT_EQ(300u, r.Written().size());
  EXPECT_EQ("300 files copied", r.host.SummaryText());
  EXPECT_EQ(1, opens.Opens());
}

// Items that go from one archive to another and back, a stored file in
// between, an entry named by letters of another case, one the archive does
// not hold and a damaged archive named twice: the results are in list
// order, and no archive is opened twice.
TEST(FilesModeZip, ArchivesNamedInTurnAreEachReadOnce) {
  FilesRun run;
  const TempDir& dir = run.dir;
  TRestoreEngine& engine = run.engine;
  const std::string a = dir / "a.zip", b = dir / "b.zip", bad = dir / "bad.zip";
  ASSERT_TRUE(tools::WriteZip(
      a, {ZipEntry("x1", Bytes("a-x1")), ZipEntry("d/x2", Bytes("a-x2")), ZipEntry("Mixed.txt", Bytes("a-mixed"))}));
  ASSERT_TRUE(tools::WriteZip(b, {ZipEntry("y1", Bytes("b-y1")), ZipEntry("y2", Bytes("b-y2"))}));
  WriteFileText(bad, "PK\x03\x04 and nothing of a directory");
  MakeFile(dir / "plain.txt", "plain");
  TOpenCounter opensA(a), opensB(b), opensBad(bad);
  for (const std::string& path : {a + "/x1", b + "/y1", a + "/d/x2", dir / "plain.txt", bad + "/k1", b + "/y2",
                                  a + "/MIXED.TXT", a + "/missing", bad + "/k2"})
    engine.Options.Items.push_back({path, true});
  EXPECT_EQ(TRunEnd::Completed, engine.Run());
  EXPECT_EQ((std::vector<std::string>{"Mixed.txt", "d/x2", "plain.txt", "x1", "y1", "y2"}), TreeFiles(dir / "out"));
  EXPECT_EQ("a-x2", ReadFileText(dir / "out/d/x2"));
  EXPECT_EQ("a-mixed", ReadFileText(dir / "out/Mixed.txt"));
  EXPECT_EQ("b-y2", ReadFileText(dir / "out/y2"));
  const TRunStats& st = engine.Stats();
  EXPECT_EQ(6u, st.Restored);
  ASSERT_EQ(3u, st.Failures.size());
  EXPECT_EQ(bad, st.Failures[0].Source);
  EXPECT_EQ(a + ":missing", st.Failures[1].Source);
  EXPECT_EQ(bad, st.Failures[2].Source);
  EXPECT_EQ(st.Failures[0].Message, st.Failures[2].Message);
  EXPECT_EQ(1, opensA.Opens());
  EXPECT_EQ(1, opensB.Opens());
  EXPECT_EQ(1, opensBad.Opens());
}
#endif

// More archives in turn than are kept open at once: every entry is still
// restored, in list order.
TEST(FilesModeZip, ManyArchivesNamedInTurnRestoreEveryEntry) {
  FilesRun run;
  const TempDir& dir = run.dir;
  TRestoreEngine& engine = run.engine;
  const ScriptedHost& host = run.host;
  constexpr int kArchives = 40;
  std::vector<std::string> expected;
  for (int z = 0; z < kArchives; ++z) {
    const std::string n = std::to_string(z);
    ASSERT_TRUE(tools::WriteZip(dir / ("z" + n + ".zip"),
                                {ZipEntry("first" + n, Bytes("1:" + n)), ZipEntry("second" + n, Bytes("2:" + n))}));
    expected.push_back("first" + n);
    expected.push_back("second" + n);
  }
  for (const char* entry : {"first", "second"})
    for (int z = 0; z < kArchives; ++z) {
      const std::string n = std::to_string(z);
      engine.Options.Items.push_back({dir / ("z" + n + ".zip/" + entry + n), true});
    }
  EXPECT_EQ(TRunEnd::Completed, engine.Run());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(expected, TreeFiles(dir / "out"));
  EXPECT_EQ(std::to_string(2 * kArchives) + " files copied", host.SummaryText());
  EXPECT_EQ("2:17", ReadFileText(dir / "out/second17"));
  // the list's order: every first entry before every second one
  ASSERT_EQ(static_cast<size_t>(2 * kArchives), host.Finished.size());
  EXPECT_EQ(dir / "z0.zip:first0", host.Finished.front().Source);
  EXPECT_EQ(dir / ("z" + std::to_string(kArchives - 1) + ".zip:second" + std::to_string(kArchives - 1)),
            host.Finished.back().Source);
}

}  // namespace
}  // namespace tsr::test
