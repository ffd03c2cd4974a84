// What the engine tells a host that shows run totals: the files and bytes of
// a run before it starts, and the bytes of each file as it goes.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

class SizingHost : public ScriptedHost {
 public:
  bool Wants = true;
  std::vector<std::pair<uint64_t, int64_t>> Sizes;  // RunSize calls
  std::vector<std::pair<int64_t, int64_t>> Bytes;   // FileBytes calls
  bool WantsRunSize() const override { return Wants; }
  void RunSize(uint64_t Files, int64_t Total) override { Sizes.push_back({Files, Total}); }
  void FileBytes(int64_t Done, int64_t Total) override { Bytes.push_back({Done, Total}); }
  std::vector<std::pair<int64_t, int64_t>> SlotCounts;  // SlotBytes calls of running files
  void SlotBytes(int, int64_t Done, int64_t Total) override {
    if (Done >= 0) SlotCounts.push_back({Done, Total});
  }
  // the totals each file started with, in order (the engine's start and the
  // worker's first report are one start)
  std::vector<int64_t> Starts() const {
    std::vector<int64_t> s;
    for (size_t i = 0; i < Bytes.size(); ++i)
      if (Bytes[i].first == 0 && (i == 0 || Bytes[i] != Bytes[i - 1])) s.push_back(Bytes[i].second);
    return s;
  }
};

constexpr int64_t kTime = 1709294400;  // 2024-03-01 12:00 UTC

TEST(RunSize, FilesModeCountsTheSelectedFilesAndTheirUnpackedBytes) {
  TempDir dir;
  const std::string plain(3000, 'p'), packed(5000, 'z');
  MakeFile(dir / "b/plain.txt", plain, kTime);
  tools::TGzOptions gz;
  WriteFileBytes(dir / "b/packed.txt.gz", tools::GzipBytes(std::vector<uint8_t>(packed.begin(), packed.end()), gz));
  SizingHost host;
  TRestoreEngine engine(host);
  engine.Options.Mode = TRestoreMode::Files;
  engine.Options.Target = dir / "out";
  engine.Options.Items = {{dir / "b/plain.txt", true}, {dir / "b/packed.txt.gz", true}, {dir / "b/plain.txt", false}};
  EXPECT_EQ(engine.Run(), TRunEnd::Completed);
  ASSERT_EQ(host.Sizes.size(), 1u);
  EXPECT_EQ(host.Sizes[0], (std::pair<uint64_t, int64_t>{2, 8000}));
  const std::vector<int64_t> starts = host.Starts();
  ASSERT_GE(starts.size(), 2u);
  EXPECT_EQ(starts.front(), 3000);
  EXPECT_EQ(host.Bytes.back(), (std::pair<int64_t, int64_t>{5000, 5000})) << "the worker's last report";

  // a path through an archive has no size before the archive is read; a host
  // that shows no totals is not asked to pay for them
  SizingHost zipHost;
  TRestoreEngine zipEngine(zipHost);
  zipEngine.Options = engine.Options;
  zipEngine.Options.Target = dir / "out2";
  zipEngine.Options.Items.push_back({dir / "b/data.zip/x.txt", true});
  zipEngine.Run();
  ASSERT_EQ(zipHost.Sizes.size(), 1u);
  EXPECT_EQ(zipHost.Sizes[0], (std::pair<uint64_t, int64_t>{3, -1}));
  SizingHost quiet;
  quiet.Wants = false;
  TRestoreEngine quietEngine(quiet);
  quietEngine.Options = engine.Options;
  quietEngine.Options.Target = dir / "out3";
  quietEngine.Run();
  EXPECT_TRUE(quiet.Sizes.empty());
  EXPECT_FALSE(quiet.Bytes.empty()) << "the bytes of each file still come";
}

TEST(RunSize, ScheduleModeCountsTheCandidatesAfterTheSearch) {
  TempDir dir;
  MakeFile(dir / "backup/BD01/docs/a.txt", std::string(100, 'a'), kTime);
  MakeFile(dir / "backup/BD02/docs/a.txt", std::string(250, 'a'), kTime + 60);  // the newer one counts
  MakeFile(dir / "backup/BD02/docs/b.txt", std::string(40, 'b'), kTime + 60);
  SizingHost host;
  TRestoreEngine engine(host);
  engine.Options.Mode = TRestoreMode::Schedule;
  engine.Options.Target = dir / "out";
  engine.Options.SelectedFolder = dir / "backup";
  engine.Options.Date = {2024, 3, 1};
  EXPECT_EQ(engine.Run(), TRunEnd::Completed);
  ASSERT_EQ(host.Sizes.size(), 1u);
  EXPECT_EQ(host.Sizes[0], (std::pair<uint64_t, int64_t>{2, 290}));
  EXPECT_EQ(host.Starts(), (std::vector<int64_t>{250, 40}));
  EXPECT_EQ(host.Bytes.back(), (std::pair<int64_t, int64_t>{40, 40})) << "the worker's last report";
  EXPECT_EQ(engine.Stats().TotalBytes, 290);
  // the bar of a host without totals shows the run, never a file
  SizingHost quiet;
  quiet.Wants = false;
  TRestoreEngine quietEngine(quiet);
  quietEngine.Options = engine.Options;
  quietEngine.Options.Target = dir / "out2";
  EXPECT_EQ(quietEngine.Run(), TRunEnd::Completed);
  EXPECT_TRUE(quiet.Sizes.empty());
  EXPECT_EQ(quiet.Progress, (std::vector<int>{-1, 49, 101}));
}

// A zip member reports its bytes as a plain file does, counted as the bytes
// it unpacks to, in Files mode and in Directory mode (whose totals come from
// the archive's directory).
TEST(RunSize, ZipEntryReportsItsUnpackedBytesAsItGoes) {
  TempDir dir;
  // 3 MiB that deflate packs to a fraction: a count in stored bytes would never reach the size
  std::vector<uint8_t> big(3 << 20);
  uint32_t seed = 7;
  for (uint8_t& b : big) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>('a' + (seed >> 16) % 4);
  }
  MakeDir(dir / "b");
  tools::TZipEntrySpec bigEntry, smallEntry;
  bigEntry.Name = "docs/big.bin";
  bigEntry.Data = big;
  smallEntry.Name = "docs/small.txt";
  smallEntry.Data = {'s', 'm', 'a', 'l', 'l'};
  ASSERT_TRUE(tools::WriteZip(dir / "b/data.zip", {bigEntry, smallEntry}));
  constexpr int64_t kBig = 3 << 20;
  struct Case {
    const char* Why;
    TRestoreMode Mode;
    int Jobs;  // above 1: Directory mode runs the members alongside each other, their bytes on slots
  } cases[] = {{"Files mode", TRestoreMode::Files, 1},
               {"Directory mode", TRestoreMode::Directory, 1},
               {"Directory mode, members alongside", TRestoreMode::Directory, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    SizingHost host;
    TRestoreEngine engine(host);
    engine.Options.Mode = c.Mode;
    engine.Options.Jobs = c.Jobs;
    engine.Options.ProgressGap = std::chrono::milliseconds(0);
    engine.Options.Target = dir / ("out-" + std::to_string(&c - cases));
    if (c.Mode == TRestoreMode::Files)
      engine.Options.Items = {{dir / "b/data.zip/docs/big.bin", true}, {dir / "b/data.zip/docs/small.txt", true}};
    else
      engine.Options.SelectedFolder = dir / "b/data.zip";
    EXPECT_EQ(engine.Run(), TRunEnd::Completed);
    if (c.Mode == TRestoreMode::Directory) {
      ASSERT_EQ(host.Sizes.size(), 1u);
      EXPECT_EQ(host.Sizes[0], (std::pair<uint64_t, int64_t>{2, kBig + 5}));
    }
    // the big member: counts between its start and its end, never past its size
    int64_t last = -1, between = 0;
    bool ended = false;
    for (const auto& [done, total] : c.Jobs > 1 ? host.SlotCounts : host.Bytes) {
      if (total != kBig) continue;
      EXPECT_GE(done, last) << "the count went back";
      EXPECT_LE(done, kBig);
      if (done > 0 && done < kBig) ++between;
      ended = ended || done == kBig;
      last = done;
    }
    EXPECT_GT(between, 0) << "no count while the member was unpacked";
    EXPECT_TRUE(ended) << "the last count is the member's size";
  }
}

}  // namespace
}  // namespace tsr::test
