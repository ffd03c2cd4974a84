// Pause and Stop reach every running file, whatever the number of files at
// once, in each mode and inside a zip archive: requested from another thread
// while many large files are being written, a Pause holds every one of them
// (none writes more than the blocks it had in hand), and a Stop ends the run
// with nothing damaged and counts that match the disk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "platform/FileLayer.h"
#include "platform/Stream.h"
#include "job/CommitDest.h"
#include "job/CopyThread.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

constexpr int kFiles = 20;
constexpr size_t kFileSize = 6u << 20;  // a dozen buffers: a job that is not held writes many
// Writes a held job may still make: the buffer in hand and the blocks of its write-behind.
constexpr int kInFlight = 4;

std::string Name(int i) { return "f" + std::to_string(100 + i); }
std::vector<uint8_t> Data(int i) { return RandomBytes(kFileSize, 40 + static_cast<uint32_t>(i)); }

// Counts the writes of every destination's temporary file, and lets only a
// budget of them through: the run cannot end before the test is done with it.
struct TWrites {
  std::mutex Lock;
  std::condition_variable Cv;
  std::vector<int> PerFile;  // by the order the files were created
  std::atomic<int> Total{0};
  int Budget = 0;  // writes beyond it wait
  std::vector<int> Snapshot() {
    std::lock_guard<std::mutex> g(Lock);
    return PerFile;
  }
  void SetBudget(int N) {
    {
      std::lock_guard<std::mutex> g(Lock);
      Budget = N;
    }
    Cv.notify_all();
  }
};
constexpr int kNoLimit = 1 << 30;
TWrites* gWrites = nullptr;

class TCountingStream : public TStream {
 public:
  TCountingStream(std::unique_ptr<TStream> Inner, size_t Index) : FInner(std::move(Inner)), FIndex(Index) {}
  int64_t Read(void* Buffer, int64_t Count) override { return FInner->Read(Buffer, Count); }
  int64_t Seek(int64_t Offset, int Whence) override { return FInner->Seek(Offset, Whence); }
  int64_t Size() override { return FInner->Size(); }
  int64_t Write(const void* Buffer, int64_t Count) override {
    {
      std::unique_lock<std::mutex> g(gWrites->Lock);
      gWrites->Cv.wait(g, [] { return gWrites->Total.load() < gWrites->Budget; });
      gWrites->PerFile[FIndex]++;
      gWrites->Total++;
    }
    return FInner->Write(Buffer, Count);
  }

 private:
  std::unique_ptr<TStream> FInner;
  size_t FIndex;
};

std::unique_ptr<TStream> CountingFactory(const std::string& DestName, std::string& TempName) {
  std::unique_ptr<TStream> file = CreateTempBeside(DestName, TempName);
  if (!file) return file;
  size_t index = 0;
  {
    std::lock_guard<std::mutex> g(gWrites->Lock);
    index = gWrites->PerFile.size();
    gWrites->PerFile.push_back(0);
  }
  return std::make_unique<TCountingStream>(std::move(file), index);
}

// Tells the controlling thread what the engine's thread showed.
class TReachHost : public ScriptedHost {
 public:
  std::atomic<int> PauseShown{-1};
  void PauseChanged(bool Paused) override {
    ScriptedHost::PauseChanged(Paused);
    PauseShown = Paused ? 1 : 0;
  }
};

enum class TSource { Files, Directory, Schedule, Archive };

struct TCase {
  const char* Name;
  TSource Source;
};

// Waits until Ready answers true, at most Limit; answers whether it did.
template <class F>
bool WaitUntil(F Ready, std::chrono::milliseconds Limit) {
  const auto end = std::chrono::steady_clock::now() + Limit;
  while (!Ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

class ExecutorReach : public ::testing::TestWithParam<TCase> {};

TEST_P(ExecutorReach, PauseHoldsEveryRunningFileAndStopEndsTheRun) {
  const TCase& c = GetParam();
  TempDir dir;
  const std::string zip = dir / "b/data.zip";
  const std::string folder = c.Source == TSource::Schedule ? dir / "backup/BD01" : dir / "src";
  if (c.Source == TSource::Archive) {
    MakeDir(dir / "b");
    std::vector<tools::TZipEntrySpec> entries;
    for (int i = 0; i < kFiles; ++i) entries.push_back(ZipEntry(Name(i), Data(i)));
    ASSERT_TRUE(tools::WriteZip(zip, entries));
  } else {
    MakeDir(folder);
    for (int i = 0; i < kFiles; ++i) {
      WriteFileBytes(folder + "/" + Name(i), Data(i));
      SetMTime(folder + "/" + Name(i), 1600000000);
    }
  }
  for (int jobs : {1, 4, 16}) {
    SCOPED_TRACE("jobs " + std::to_string(jobs));
    TWrites writes;
    const int running = std::min(jobs, kFiles);
    writes.Budget = 3 * running;
    gWrites = &writes;
    TCopyThread::SetDefaultDestFactory(CountingFactory);
    TReachHost host;
    TRestoreEngine engine(host);
    const std::string out = dir / ("out" + std::to_string(jobs));
    MakeDir(out);
    engine.Options.Target = out;
    engine.Options.Jobs = jobs;
    switch (c.Source) {
      case TSource::Files:
        engine.Options.Mode = TRestoreMode::Files;
        for (int i = 0; i < kFiles; ++i) engine.Options.Items.push_back({folder + "/" + Name(i), true});
        break;
      case TSource::Directory:
        engine.Options.Mode = TRestoreMode::Directory;
        engine.Options.SelectedFolder = folder;
        break;
      case TSource::Schedule:
        engine.Options.Mode = TRestoreMode::Schedule;
        engine.Options.SelectedFolder = dir / "backup";
        engine.Options.Date = {2024, 3, 3};
        break;
      case TSource::Archive:
        engine.Options.Mode = TRestoreMode::Directory;
        engine.Options.SelectedFolder = zip;
        break;
    }

    // Pause, held; Continue, every running file goes on; Pause again, held;
    // then Stop while paused, which every held file must see
    std::vector<int> atPause[2], afterPause[2];
    bool held[2] = {false, false};
    bool paused = false, resumed = false, repaused = false;
    // Pause, taken while the files wait inside a write; then, the budget
    // lifted, the counts come to rest, each within what its job had in hand
    auto pauseAndHold = [&](int k) {
      engine.RequestPause(true);
      if (!WaitUntil([&] { return host.PauseShown.load() == 1; }, std::chrono::seconds(20))) return false;
      atPause[k] = writes.Snapshot();
      writes.SetBudget(kNoLimit);
      std::vector<int> last = atPause[k];
      int still = 0;
      for (int round = 0; round < 400 && still < 10; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::vector<int> now = writes.Snapshot();
        still = now == last ? still + 1 : 0;
        last = now;
      }
      held[k] = still >= 10;
      afterPause[k] = last;
      return true;
    };
    std::thread control([&] {
      auto stop = [&] {
        writes.SetBudget(kNoLimit);
        engine.RequestStop();
      };
      // the files running, held inside a write by the budget, until the Pause is taken
      if (!WaitUntil([&] { return writes.Total.load() >= writes.Budget; }, std::chrono::seconds(20))) return stop();
      paused = pauseAndHold(0);
      if (!paused) return stop();
      // Continue: writes go on, again as far as a budget
      const int before = writes.Total.load();
      writes.SetBudget(before + 2 * running);
      engine.RequestPause(false);
      resumed = WaitUntil([&] { return writes.Total.load() >= before + 2 * running; }, std::chrono::seconds(20));
      repaused = pauseAndHold(1);
      stop();
    });
    TRunEnd end;
    {
      TWatchdog deadline(std::chrono::seconds(150), {}, {}, "the run did not end after Pause and Stop");
      end = engine.Run();
    }
    control.join();
    TCopyThread::SetDefaultDestFactory(nullptr);
    gWrites = nullptr;

    ASSERT_TRUE(paused) << "the Pause was not taken";
    EXPECT_TRUE(resumed) << "the files did not go on after the Pause";
    ASSERT_TRUE(repaused) << "the second Pause was not taken";
    for (int h = 0; h < 2; ++h) {
      SCOPED_TRACE("pause " + std::to_string(h + 1));
      EXPECT_TRUE(held[h]) << "writes went on while paused";
      ASSERT_LE(atPause[h].size(), afterPause[h].size());
      for (size_t k = 0; k < afterPause[h].size(); ++k) {
        // a file that a worker's end let start meanwhile is held at its first block
        const int before = k < atPause[h].size() ? atPause[h][k] : 0;
        EXPECT_LE(afterPause[h][k] - before, k < atPause[h].size() ? kInFlight : 0) << "file " << k << " was not held";
      }
    }
    EXPECT_EQ(end, TRunEnd::Stopped);

    // nothing damaged: every file on the disk is whole, and the counts say so
    const std::vector<std::string> written = TreeFiles(out);
    for (const std::string& n : written) {
      const int i = std::stoi(n.substr(1)) - 100;
      EXPECT_TRUE(Data(i) == ReadFileBytes(out + "/" + n)) << n << " is not whole";
    }
    const TRunStats& st = engine.Stats();
    EXPECT_EQ(st.Restored, written.size());
    EXPECT_LE(st.Failed, 1u);  // the one file the Stop ended, when one was running
    EXPECT_LT(written.size(), static_cast<size_t>(kFiles)) << "the Stop came after the end";
    if (st.NotStarted >= 0) {
      EXPECT_EQ(st.Restored + st.Failed + st.LeftAlone + static_cast<uint64_t>(st.NotStarted),
                static_cast<uint64_t>(kFiles));
    }
    EXPECT_EQ(st.Failed, st.Failures.size());
    EXPECT_EQ(host.PauseStates, (std::vector<bool>{true, false, true}));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ExecutorReach,
                         ::testing::Values(TCase{"Files", TSource::Files}, TCase{"Directory", TSource::Directory},
                                           TCase{"Schedule", TSource::Schedule}, TCase{"Archive", TSource::Archive}),
                         [](const ::testing::TestParamInfo<TCase>& I) { return std::string(I.param.Name); });

}  // namespace
}  // namespace tsr::test
