// The terminal's progress line on a clock the test moves by hand: what it
// shows, how it fits a narrow terminal, and how often it may be drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <vector>

#include "cli/ProgressLine.h"

namespace tsr::cli {
namespace {

constexpr int64_t kKiB = 1024, kMiB = 1024 * 1024;

class ProgressLineTest : public ::testing::Test {
 protected:
  int64_t now = 1000000;
  TProgressLine line{[this] { return now; }};
};

TEST_F(ProgressLineTest, AtMostOneDrawingPerTenthOfASecond) {
  line.StartRun(3, 3 * kMiB);
  line.StartFile("a.txt");
  ASSERT_TRUE(line.Due());  // the first drawing does not wait
  line.Take(80);
  EXPECT_FALSE(line.Due()) << "nothing changed";
  line.FileBytes(kKiB, kMiB);
  EXPECT_FALSE(line.Due());
  now += 99;
  line.FileBytes(2 * kKiB, kMiB);
  EXPECT_FALSE(line.Due());
  now += 1;
  EXPECT_TRUE(line.Due());
  line.Take(80);
  // a thousand updates within the next tenth of a second: not one drawing
  int drawn = 0;
  for (int i = 0; i < 1000; ++i) {
    now += i % 20 == 0 ? 1 : 0;  // 50 ms in all
    line.FileBytes(3 * kKiB + i, kMiB);
    if (line.Due()) {
      line.Take(80);
      ++drawn;
    }
  }
  EXPECT_EQ(drawn, 0);
  now += 100;
  EXPECT_TRUE(line.Due());
  line.Take(80);
  // after a question the line comes back at once
  line.StartFile("b.txt");
  EXPECT_FALSE(line.Due());
  line.AllowNow();
  EXPECT_TRUE(line.Due());
}

TEST_F(ProgressLineTest, ShowsFileAndRunWithSpeedAndTimeLeft) {
  line.StartRun(3, 3 * kMiB);
  line.StartFile("docs/a.txt");
  line.FileBytes(0, kMiB);
  EXPECT_EQ(line.Render(200), "file 1 of 3:  0% 0 B/1.00 MB  all 0% 0 B/3.00 MB  docs/a.txt");
  now += 1000;
  line.FileBytes(512 * kKiB, kMiB);
  EXPECT_EQ(line.Render(200),
            "file 1 of 3:  50% 512.0 kB/1.00 MB  all 16% 512.0 kB/3.00 MB  512.0 kB/s  0:05 left  docs/a.txt");
  // the first file counts whole once the second starts
  now += 1000;
  line.StartFile("docs/b.txt");
  line.FileBytes(kMiB, kMiB);
  EXPECT_EQ(line.Render(200),
            "file 2 of 3:  100% 1.00 MB/1.00 MB  all 66% 2.00 MB/3.00 MB  1.00 MB/s  0:01 left  docs/b.txt");
}

TEST_F(ProgressLineTest, TimeAtAQuestionDoesNotSlowTheSpeed) {
  line.StartRun(2, 2 * kMiB);
  line.StartFile("a");
  now += 1000;
  line.FileBytes(kMiB, kMiB);
  line.Hold(true);
  now += 60000;  // a minute at a password question
  line.Hold(false);
  line.StartFile("b");
  EXPECT_EQ(line.Render(200), "file 2 of 2:  all 50% 1.00 MB/2.00 MB  1.00 MB/s  0:01 left  b");
}

TEST_F(ProgressLineTest, UnknownTotalsShowWhatIsKnown) {
  // a folder's files are not counted before the run: no "of n", and the
  // time left is that of the file in progress
  line.StartFile("one");
  line.FileBytes(kMiB, kMiB);
  line.StartFile("two");
  now += 2000;
  line.FileBytes(kMiB, 4 * kMiB);
  EXPECT_EQ(line.Render(200), "file 2:  25% 1.00 MB/4.00 MB  all 2.00 MB  1.00 MB/s  0:03 left  two");
  // a zip entry reports no total and no progress of its own
  line.StartFile("three");
  line.FileBytes(0, -1);
  EXPECT_EQ(line.Render(200), "file 3:  all 5.00 MB  2.50 MB/s  three");
  // before the first byte of an unknown size there are no figures at all
  TProgressLine fresh([this] { return now; });
  fresh.StartFile("first");
  EXPECT_EQ(fresh.Render(200), "file 1:  first");
  line.SetMarquee(true, "Searching for files");
  EXPECT_EQ(line.Render(200), "Searching for files");
}

TEST_F(ProgressLineTest, FitsEveryWidthAndDropsFiguresBeforeTheName) {
  line.StartRun(12, 40 * kMiB);
  const std::string name = "backup/2024-06-01/some folder/a deeper folder/and a rather long file name.txt";
  line.StartFile(name);
  now += 3000;
  line.FileBytes(2 * kMiB, 8 * kMiB);
  for (int cols = 1; cols <= 200; ++cols) {
    SCOPED_TRACE(cols);
    const std::string text = line.Render(cols);
    EXPECT_LE(static_cast<int>(text.size()), cols > 0 ? cols - 1 : 0) << text;
  }
  const std::string full = line.Render(200);
  EXPECT_NE(full.find(name), std::string::npos) << full;
  EXPECT_NE(full.find("/s"), std::string::npos) << full;
  // 80 columns: the speed and the file's own figures go, the run's stay
  const std::string at80 = line.Render(80);
  EXPECT_EQ(at80.rfind("file 1 of 12:  all 5% 2.00 MB/40.00 MB  ", 0), 0u) << at80;
  EXPECT_NE(at80.find("left"), std::string::npos) << at80;
  EXPECT_EQ(at80.find("/s"), std::string::npos) << at80;
  EXPECT_EQ(at80.size(), 79u) << at80;
  EXPECT_NE(at80.find("  ...rather long file name.txt"), std::string::npos) << at80;
  // very narrow: the count and what is left of the name
  const std::string at30 = line.Render(30);
  EXPECT_EQ(at30.rfind("file 1 of 12:  ", 0), 0u) << at30;
  EXPECT_EQ(line.Render(8), "file 1 ");
  // a name that just fits is not shortened
  TProgressLine exact([this] { return now; });
  exact.StartFile("a/b.txt");
  EXPECT_EQ(exact.Render(17), "file 1:  a/b.txt");
}

TEST_F(ProgressLineTest, WideCharactersTakeTwoColumns) {
  // a name in Chinese takes twice as many columns as characters
  const char* old = std::setlocale(LC_CTYPE, nullptr);
  const std::string saved = old ? old : "C";
  ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
  std::string name = "docs/";
  for (int i = 0; i < 30; ++i) name += "\u6587";
  name += ".txt";
  line.StartFile(name);
  for (int cols : {20, 30, 40, 60, 80}) {
    const std::string text = line.Render(cols);
    int used = 0;
    for (size_t i = 0; i < text.size();) {
      const unsigned char c = static_cast<unsigned char>(text[i]);
      const size_t n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      used += n == 3 ? 2 : 1;  // the only three-byte character here is the wide one
      i += n;
    }
    EXPECT_LE(used, cols - 1) << cols << ": " << text;
    EXPECT_GT(used, cols - 4) << cols << ": " << text;  // and the room is used
  }
  std::setlocale(LC_CTYPE, saved.c_str());
}

// Files at once, as the engine reports them: each file's bytes on its own
// slot. The line names the newest file with its own bytes, and the run's
// bytes are those of every file.
TEST_F(ProgressLineTest, FilesAtOnceShowTheNamedFileAndTheWholeRun) {
  line.StartRun(3, 6 * kMiB);
  line.StartFile("a");
  line.FileBytes(0, 4 * kMiB);
  line.SlotBytes(0, 0, 4 * kMiB);
  line.SlotBytes(0, 3 * kMiB, 4 * kMiB);  // a at 75 %
  line.StartFile("b");
  line.FileBytes(0, kMiB);
  line.SlotBytes(1, 0, kMiB);
  EXPECT_EQ(line.Render(200), "file 2 of 3:  0% 0 B/1.00 MB  all 50% 3.00 MB/6.00 MB  b");
  // a's bytes go on counting for the run, never under b's name
  line.SlotBytes(0, 4 * kMiB, 4 * kMiB);
  line.SlotBytes(1, 512 * kKiB, kMiB);
  EXPECT_EQ(line.Render(200), "file 2 of 3:  50% 512.0 kB/1.00 MB  all 75% 4.50 MB/6.00 MB  b");
  line.SlotBytes(0, -1, 4 * kMiB);
  line.StartFile("c");  // b still runs
  line.FileBytes(0, kMiB);
  line.SlotBytes(0, 0, kMiB);
  EXPECT_EQ(line.Render(200), "file 3 of 3:  0% 0 B/1.00 MB  all 75% 4.50 MB/6.00 MB  c");
  line.SlotBytes(1, -1, kMiB);  // b failed half way: it counts whole, as one by one
  line.SlotBytes(0, -1, kMiB);
  EXPECT_EQ(line.RunDone(), 6 * kMiB);
}

// However the reports of eight slots interleave, with files that end early,
// fail, restart from nought (a password asked again) or run one by one in
// between, no figure of the line goes back, and at the end the run's bytes
// are those of every file.
TEST_F(ProgressLineTest, NoFigureGoesBackwards) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    uint32_t rnd = seed;
    auto next = [&](uint32_t n) {
      rnd = rnd * 1103515245u + 12345u;
      return (rnd >> 8) % n;
    };
    constexpr int kFiles = 300, kSlots = 8;
    std::vector<int64_t> sizes(kFiles);
    int64_t total = 0;
    for (int64_t& s : sizes) total += s = static_cast<int64_t>(next(4)) == 0 ? 0 : next(3 * kMiB);
    TProgressLine l([this] { return now; });
    l.StartRun(kFiles, total);
    struct TRunning {
      int64_t Done = 0, Size = 0;
      bool Busy = false;
    } slots[kSlots];
    uint64_t lastNumber = 0;
    int64_t lastRun = 0, lastFile = 0;
    auto check = [&](const char* What) {
      ASSERT_GE(l.FileNumber(), lastNumber) << What;
      ASSERT_GE(l.RunDone(), lastRun) << What;
      if (l.FileNumber() == lastNumber) {
        ASSERT_GE(l.FileDone(), lastFile) << What;
      }
      lastNumber = l.FileNumber();
      lastRun = l.RunDone();
      lastFile = l.FileDone();
    };
    auto progress = [&] {
      // the running files report in any order
      for (int k = static_cast<int>(next(6)); k > 0; --k) {
        TRunning& r = slots[next(kSlots)];
        if (!r.Busy) continue;
        const int i = static_cast<int>(&r - slots);
        const uint32_t what = next(20);
        if (what == 0) {
          l.SlotBytes(i, 0, r.Size);  // its worker began again
        } else if (what < 4) {
          l.SlotBytes(i, -1, r.Size);  // ended, done or failed
          r.Busy = false;
        } else {
          r.Done = std::min(r.Size, r.Done + static_cast<int64_t>(next(kMiB)));
          l.SlotBytes(i, r.Done, r.Size);
        }
        check("slot");
      }
    };
    for (int f = 0; f < kFiles; ++f) {
      progress();
      l.StartFile("f" + std::to_string(f));
      check("start");
      l.FileBytes(0, sizes[f]);
      check("size");
      if (next(5) == 0) {
        // kept, or run one by one on the engine's thread
        for (int64_t d = 0; d < sizes[f]; d += kMiB) {
          l.FileBytes(next(8) == 0 ? 0 : d, sizes[f]);
          check("one by one");
        }
        continue;
      }
      int free = -1;
      while (free < 0) {
        for (int i = 0; i < kSlots && free < 0; ++i)
          if (!slots[i].Busy) free = i;
        if (free < 0) progress();
      }
      slots[free] = {0, sizes[f], true};
      l.SlotBytes(free, 0, sizes[f]);
      check("slot start");
    }
    for (int i = 0; i < kSlots; ++i) {
      if (!slots[i].Busy) continue;
      l.SlotBytes(i, slots[i].Size, slots[i].Size);
      l.SlotBytes(i, -1, slots[i].Size);
      check("end");
    }
    l.StartFile("last");
    EXPECT_EQ(l.RunDone(), total);
  }
}

TEST(ClockTextTest, MinutesAndHours) {
  const struct {
    int64_t Seconds;
    const char* Text;
  } cases[] = {{0, "0:00"},       {59, "0:59"},        {61, "1:01"}, {3599, "59:59"},
               {3600, "1:00:00"}, {90061, "25:01:01"}, {-1, ""}};
  for (const auto& c : cases) EXPECT_EQ(ClockText(c.Seconds), c.Text) << c.Seconds;
}

}  // namespace
}  // namespace tsr::cli
