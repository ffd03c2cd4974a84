// The window's run thread over many small files: they run on the engine's
// thread and wait for no worker, yet Pause and Stop from the window reach
// the run between two of them, and the summary counts what was written.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "ui/EngineThread.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

// The window's side: every call comes on the window's thread.
class TRecordingHost : public TRestoreHost {
 public:
  int Started = 0;
  std::vector<bool> Pauses;
  TRunReport Report;
  std::function<void()> OnFile;
  std::function<void(bool)> OnPause;

  void Ask(TStartQuery& Query) override { Query.Yes = true; }
  void Ask(TPasswordQuery& Query) override { Query.Answer = TPasswordAnswer::Cancel; }
  void RunDone(const TRunReport& Done) override { Report = Done; }
  void FileStarted(const std::string&) override {
    ++Started;
    if (OnFile) OnFile();
  }
  void ProgressChanged(int) override {}
  void Searching(bool) override {}
  void ShowStatus(bool) override {}
  void SetRestoring(bool) override {}
  void PauseChanged(bool Paused) override {
    Pauses.push_back(Paused);
    if (OnPause) OnPause(Paused);
  }
};

enum class TSource { Folder, FolderZip, FilesZip };

TEST(EngineThread, PauseAndStopReachARunOfSmallFiles) {
  uitest::StartApp();
  constexpr int kFiles = 3000;
  const struct {
    const char* Name;
    TSource Source;
  } sources[] = {{"folder", TSource::Folder}, {"archive", TSource::FolderZip}, {"entries", TSource::FilesZip}};
  for (const auto& s : sources) {
    for (int jobs : {1, 4}) {
      SCOPED_TRACE(std::string(s.Name) + ", jobs " + std::to_string(jobs));
      TempDir dir;
      const std::string out = dir / "out", zip = dir / "small.zip";
      if (s.Source == TSource::Folder) {
        std::filesystem::create_directories(dir / "src");
        for (int i = 0; i < kFiles; ++i) WriteFileText(dir / ("src/f" + std::to_string(10000 + i)), "small");
      } else {
        std::vector<tools::TZipEntrySpec> entries;
        for (int i = 0; i < kFiles; ++i) {
          tools::TZipEntrySpec e;
          e.Name = "f" + std::to_string(10000 + i);
          e.Data = {'s', 'm', 'a', 'l', 'l'};
          entries.push_back(e);
        }
        ASSERT_TRUE(tools::WriteZip(zip, entries));
      }
      QObject gui;
      TRecordingHost host;
      TEngineThread run(gui, host);
      TRestoreOptions& o = run.Engine().Options;
      o.Target = out;
      o.Jobs = jobs;
      o.Mode = s.Source == TSource::FilesZip ? TRestoreMode::Files : TRestoreMode::Directory;
      o.SelectedFolder = s.Source == TSource::Folder ? dir / "src" : zip;
      // an entry's path in the platform's form, as the window's list gives it
      // (on Windows "\" after the archive; a "/" there names no archive)
      if (s.Source == TSource::FilesZip)
        for (int i = 0; i < kFiles; ++i) o.Items.push_back({dir / ("small.zip/f" + std::to_string(10000 + i)), true});

      // Pause once the window has seen a few files start; once the run says
      // it is paused, nothing may start for a while; then Stop
      int startedAtPause = -1;
      size_t writtenAtPause = 0;
      bool startedWhileHeld = false, writtenWhileHeld = false;
      host.OnFile = [&] {
        if (host.Started == 5) run.TogglePause();
      };
      host.OnPause = [&](bool Paused) {
        if (!Paused) return;
        startedAtPause = host.Started;
        writtenAtPause = ListDir(out).size();
        QTimer::singleShot(std::chrono::milliseconds(100), &gui, [&] {
          startedWhileHeld = host.Started != startedAtPause;
          writtenWhileHeld = ListDir(out).size() != writtenAtPause;
          run.Stop();
        });
      };
      QEventLoop loop;
      run.Start("Restore", [&] { loop.quit(); });
      QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);  // a watchdog, not a measure
      loop.exec();
      ASSERT_FALSE(run.Running()) << "the run did not end";

      ASSERT_EQ(std::vector<bool>{true}, host.Pauses)
          << "the Pause never reached the run: " << host.Started << " files started, " << host.Report.Stats.Restored
          << " restored";
      EXPECT_LT(startedAtPause, kFiles);
      EXPECT_FALSE(startedWhileHeld);
      EXPECT_EQ(TRunEnd::Stopped, host.Report.Stats.End);
      const std::vector<std::string> written = ListDir(out);
      EXPECT_EQ(written.size(), host.Report.Stats.Restored);
      if (jobs == 1) {
        // one by one, every file that started was done before the run held
        EXPECT_FALSE(writtenWhileHeld);
        EXPECT_EQ(static_cast<size_t>(startedAtPause), written.size());
      }
      for (const std::string& n : written) EXPECT_EQ("small", ReadFileText(out + "/" + n)) << n;
    }
  }
}

}  // namespace
}  // namespace tsr::test
