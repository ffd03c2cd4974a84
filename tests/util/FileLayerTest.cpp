/*
 * Runs the file layer against real files, links and pipes in temporary folders, and its time
 * conversions against the C library. The conversion tests set a time zone through ScopedTz, pack a
 * DOS value with Dos and compare the result with fixed numbers, Utc or ByMktime. The file tests
 * build a small tree, call the layer and read the outcome back through the layer, stat or a plain
 * read. Time zone and TMPDIR belong to the whole process, so tests that change them put them back
 * and must not overlap with others in the same process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <thread>
#include <vector>

#include "support/TestSupport.h"
#include "platform/FileLayer.h"
#include "platform/Stream.h"

namespace tsr {
namespace {

using test::TempDir;

// Sets the process time zone for the life of the object.
class ScopedTz {
 public:
  // The old value is copied into a string because setenv may invalidate the pointer that getenv
  // returned. tzset then makes the C library take up the new zone.
  explicit ScopedTz(const char* tz) {
    const char* old = std::getenv("TZ");
    FHad = old != nullptr;
    if (old) FOld = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
  }
  // Objects nest correctly, since each puts back what it found. No other thread may be reading the
  // environment or converting times at this moment.
  ~ScopedTz() {
    if (FHad)
      ::setenv("TZ", FOld.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  // Tells an unset TZ from one set to an empty text; the two can mean different zones, so FOld
  // alone could not restore the state.
  bool FHad;
  std::string FOld;
};

// Packs year since 1980, month, day, hour, minute and half seconds from bit 25 downwards:
// 2013-06-01 12:00:00 gives 33, 6, 1, 12, 0, 0, which is 0x42C16000. An odd second loses its last
// unit. Ranges are not checked, which lets the tests build month 13 or hour 24.
constexpr uint32_t Dos(int y, int mo, int d, int h, int mi, int s) {
  return (static_cast<uint32_t>(y - 1980) << 25) | (static_cast<uint32_t>(mo) << 21) |
         (static_cast<uint32_t>(d) << 16) | (static_cast<uint32_t>(h) << 11) | (static_cast<uint32_t>(mi) << 5) |
         static_cast<uint32_t>(s / 2);
}

// Exactly half a second rounds up, and zero nanoseconds leave the second as it is.
TEST(TimeConversion, FileTimeToUnixTimeRoundsToNearestSecond) {
  EXPECT_EQ(FileTimeToUnixTime({1370088000, 600000000}), 1370088001u);
  EXPECT_EQ(FileTimeToUnixTime({1370088000, 400000000}), 1370088000u);
  EXPECT_EQ(FileTimeToUnixTime({1370088000, 500000000}), 1370088001u);
  EXPECT_EQ(FileTimeToUnixTime({1370088000, 0}), 1370088000u);
}

// In a POSIX zone text the sign runs against common use: CET-1 lies one hour east of UTC. So 14:00
// in summer, two hours ahead, and 12:00 in UTC0 are both 1370088000. The rows use even seconds,
// because the way back could not restore an odd one.
TEST(TimeConversion, DosDateTimeIsLocalTime) {
  struct Case {
    const char* tz;
    uint32_t dos;
    uint32_t unix;
  } cases[] = {
      {"UTC0", Dos(2013, 6, 1, 12, 0, 0), 1370088000u},
      {"CET-1CEST,M3.5.0,M10.5.0/3", Dos(2013, 6, 1, 14, 0, 0), 1370088000u},  // summer: UTC+2
      {"CET-1CEST,M3.5.0,M10.5.0/3", Dos(2013, 1, 1, 1, 0, 0), 1356998400u},   // winter: UTC+1
      {"UTC0", Dos(1980, 1, 1, 0, 0, 0), 315532800u},
      {"UTC0", Dos(2024, 2, 29, 23, 59, 58), 1709251198u},
  };
  for (const auto& c : cases) {
    ScopedTz tz(c.tz);
    EXPECT_EQ(DosDateTimeToUnixTime(c.dos), c.unix) << c.tz << " " << std::hex << c.dos;
    EXPECT_EQ(UnixSecondsToDosDateTime(c.unix), c.dos) << c.tz;
  }
}

// Seconds since 1970 of a UTC date-time, by the C library's own reckoning.
int64_t Utc(int y, int mo, int d, int h, int mi, int s) {
  struct tm tm {};
  tm.tm_year = y - 1900;
  tm.tm_mon = mo - 1;
  tm.tm_mday = d;
  tm.tm_hour = h;
  tm.tm_min = mi;
  tm.tm_sec = s;
  // timegm takes the fields as UTC whatever TZ says, so the expected values don't depend on the
  // zone in force when a table is built.
  return ::timegm(&tm);
}

// What mktime makes of a DOS date-time in the zone now set.
int64_t ByMktime(uint32_t dos) {
  struct tm tm {};
  // DOS years count from 1980 and tm years from 1900, hence the 80; 2013 is stored as 33 and
  // becomes 113.
  tm.tm_year = static_cast<int>((dos >> 25) & 0x7F) + 80;
  tm.tm_mon = static_cast<int>((dos >> 21) & 0x0F) - 1;
  tm.tm_mday = static_cast<int>((dos >> 16) & 0x1F);
  tm.tm_hour = static_cast<int>((dos >> 11) & 0x1F);
  tm.tm_min = static_cast<int>((dos >> 5) & 0x3F);
  tm.tm_sec = static_cast<int>(dos & 0x1F) * 2;
  // Leaves it to mktime to find out whether daylight saving applies. With 0 it would read a summer
  // time as standard time and come out an hour off.
  tm.tm_isdst = -1;
  return ::mktime(&tm);
}

// Local times on both sides of daylight-saving switches, in zones taken in
// turn and rows that jump between seasons, so that offsets remembered from
// one row or zone are wrong for the next. A time that a switch skips comes
// out as mktime has it; one that occurs twice may be either reading.
TEST(TimeConversion, DosTimesAcrossDaylightSavingSwitches) {
  struct Case {
    const char* tz;
    uint32_t dos;
    // A negative utc marks a skipped time. It can't clash with a real row, as even the earliest
    // one, 1979-12-31 23:00 UTC, is positive.
    int64_t utc, alt;  // alt: the second reading of a time that occurs twice, else 0
  } cases[] = {
      {"Europe/Berlin", Dos(2024, 3, 31, 1, 59, 58), Utc(2024, 3, 31, 0, 59, 58), 0},
      {"Europe/Berlin", Dos(2024, 7, 1, 12, 0, 0), Utc(2024, 7, 1, 10, 0, 0), 0},
      {"Europe/Berlin", Dos(2024, 3, 31, 3, 0, 0), Utc(2024, 3, 31, 1, 0, 0), 0},
      {"Europe/Berlin", Dos(2024, 3, 31, 2, 30, 0), -1, 0},  // skipped: as mktime
      {"Europe/Berlin", Dos(2024, 1, 1, 12, 0, 0), Utc(2024, 1, 1, 11, 0, 0), 0},
      {"Europe/Berlin", Dos(2024, 10, 27, 1, 59, 58), Utc(2024, 10, 26, 23, 59, 58), 0},
      {"Europe/Berlin", Dos(2024, 10, 27, 3, 0, 0), Utc(2024, 10, 27, 2, 0, 0), 0},
      {"Europe/Berlin", Dos(2024, 10, 27, 2, 30, 0), Utc(2024, 10, 27, 0, 30, 0), Utc(2024, 10, 27, 1, 30, 0)},
      {"Europe/Berlin", Dos(2024, 10, 27, 2, 59, 58), Utc(2024, 10, 27, 0, 59, 58), Utc(2024, 10, 27, 1, 59, 58)},
      {"Europe/Berlin", Dos(1980, 1, 1, 0, 0, 0), Utc(1979, 12, 31, 23, 0, 0), 0},
      {"Europe/Berlin", Dos(2107, 12, 31, 23, 59, 58), Utc(2107, 12, 31, 22, 59, 58), 0},
      // a switch at one minute past midnight, offsets of half hours
      {"America/St_Johns", Dos(2010, 3, 14, 0, 0, 58), Utc(2010, 3, 14, 3, 30, 58), 0},
      {"America/St_Johns", Dos(2010, 3, 14, 1, 2, 0), Utc(2010, 3, 14, 3, 32, 0), 0},
      {"America/St_Johns", Dos(2010, 3, 14, 0, 30, 0), -1, 0},  // skipped: as mktime
      {"America/St_Johns", Dos(2010, 1, 14, 0, 30, 0), Utc(2010, 1, 14, 4, 0, 0), 0},
      {"America/New_York", Dos(2024, 3, 10, 1, 59, 58), Utc(2024, 3, 10, 6, 59, 58), 0},
      {"America/New_York", Dos(2024, 3, 10, 3, 0, 0), Utc(2024, 3, 10, 7, 0, 0), 0},
      {"America/New_York", Dos(2024, 11, 3, 0, 59, 58), Utc(2024, 11, 3, 4, 59, 58), 0},
      {"America/New_York", Dos(2024, 11, 3, 2, 0, 0), Utc(2024, 11, 3, 7, 0, 0), 0},
      {"UTC0", Dos(2024, 7, 1, 12, 0, 0), Utc(2024, 7, 1, 12, 0, 0), 0},
      {"Europe/Berlin", Dos(2024, 7, 1, 12, 0, 0), Utc(2024, 7, 1, 10, 0, 0), 0},
  };
  // The second pass meets the first rows again after other zones and years have been used, so a
  // stale remembered offset shows there too.
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      ScopedTz tz(c.tz);
      SCOPED_TRACE(testing::Message() << c.tz << " " << std::hex << c.dos << std::dec << " round " << round);
      int64_t secs = 0;
      ASSERT_TRUE(DosDateTimeToUnixSeconds(c.dos, secs));
      if (c.utc < 0) {
        EXPECT_EQ(secs, ByMktime(c.dos));
      } else if (c.alt != 0) {
        // The clock in Berlin shows 02:30 twice on 2024-10-27, at 00:30 and 01:30 UTC, and the DOS
        // value has no bit to say which is meant.
        EXPECT_TRUE(secs == c.utc || secs == c.alt) << secs;
      } else {
        EXPECT_EQ(secs, c.utc);
        EXPECT_EQ(secs, ByMktime(c.dos));
      }
    }
  }
}

// Workers convert at once: every thread gets every row right.
TEST(TimeConversion, DosTimesOnSeveralThreadsAtOnce) {
  // Set before the threads start and, being declared first, restored only after they are joined.
  // Changing TZ while they convert would be a data race and would alter their answers.
  ScopedTz tz("Europe/Berlin");
  std::vector<std::pair<uint32_t, int64_t>> rows;
  // Five hours in each of twelve months make 60 rows with both winter and summer offsets. Their
  // expected values are worked out here, before any other thread runs.
  for (int mo = 1; mo <= 12; ++mo)
    for (int h = 0; h < 24; h += 5) {
      const uint32_t dos = Dos(2023, mo, 15, h, 7, 4);
      rows.push_back({dos, ByMktime(dos)});
    }
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int n = 0; n < 200; ++n)
        for (size_t i = 0; i < rows.size(); ++i) {
          // Each thread walks the rows with its own stride and a start that moves by one per pass,
          // so the threads are mostly at different dates. Thread 1 takes rows 0, 2, 4 in pass 0
          // and 1, 3, 5 in pass 1, and so still reaches all 60.
          const auto& r = rows[(i * (t + 1) + n) % rows.size()];
          int64_t secs = 0;
          if (!DosDateTimeToUnixSeconds(r.first, secs) || secs != r.second) ++wrong;
        }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(TimeConversion, InvalidDosValuesGiveZero) {
  ScopedTz tz("UTC0");
  // Apart from 0, which has month 0 and day 0, each value breaks a single field. The days 29
  // February 2023 and 31 April need the length of the month, not just a limit of 31.
  for (uint32_t dos : {0u, Dos(2023, 2, 29, 0, 0, 0), Dos(2020, 13, 1, 0, 0, 0), Dos(2020, 1, 0, 0, 0, 0),
                       Dos(2020, 1, 1, 24, 0, 0), Dos(2020, 1, 1, 0, 60, 0), Dos(2020, 4, 31, 0, 0, 0)}) {
    EXPECT_EQ(DosDateTimeToUnixTime(dos), 0u) << std::hex << dos;
  }
}

TEST(FileLayer, ExistenceAndSizes) {
  TempDir dir;
  test::WriteFileText(dir / "f.txt", "hello");
  ::mkdir((dir / "sub").c_str(), 0755);
  EXPECT_TRUE(FileExistsLong(dir / "f.txt"));
  EXPECT_FALSE(FileExistsLong(dir / "sub"));
  EXPECT_TRUE(DirectoryExistsLong(dir / "sub"));
  EXPECT_FALSE(DirectoryExistsLong(dir / "f.txt"));
  EXPECT_EQ(GetFileSize64(dir / "f.txt"), 5);
  // A folder and a missing name both answer 0, so a size of 0 doesn't prove that an empty file is
  // there.
  EXPECT_EQ(GetFileSize64(dir / "sub"), 0);
  EXPECT_EQ(GetFileSize64(dir / "missing"), 0);
  EXPECT_TRUE(GetFileLastWriteTime(dir / "sub").IsZero());
  EXPECT_TRUE(GetFileLastWriteTime(dir / "missing").IsZero());
  EXPECT_TRUE(GetFileLastWriteTime("").IsZero());
  EXPECT_FALSE(GetFileLastWriteTime(dir / "f.txt").IsZero());
  EXPECT_FALSE(GetFileTimes(dir / "sub", true).Valid);
  EXPECT_FALSE(GetFileTimes(dir / "missing", true).Valid);
  TFileTime size5Time;
  EXPECT_EQ(GetFileSizeAndWriteTime(dir / "f.txt", size5Time), 5);
  EXPECT_EQ(size5Time, GetFileLastWriteTime(dir / "f.txt"));
  // size5Time still holds the file's time from the call before; the check below shows that a
  // folder clears it instead of leaving the old value.
  EXPECT_EQ(GetFileSizeAndWriteTime(dir / "sub", size5Time), 0);
  EXPECT_TRUE(size5Time.IsZero());
  // times and attributes of the name itself, as the three single calls give them
  ASSERT_EQ(::symlink((dir / "f.txt").c_str(), (dir / ".link").c_str()), 0);
  ::chmod((dir / "f.txt").c_str(), 0444);
  for (const char* name : {"f.txt", ".link"}) {
    TFileTimes times;
    int attr = -1;
    ASSERT_TRUE(GetFileTimesAndAttr(dir / name, times, attr)) << name;
    EXPECT_EQ(attr, FileGetAttrLong(dir / name, false)) << name;
    EXPECT_EQ(times.LastWriteTime, GetFileTimes(dir / name, false).LastWriteTime) << name;
    EXPECT_TRUE(times.Valid);
  }
  TFileTimes none;
  int noAttr = 0;
  EXPECT_FALSE(GetFileTimesAndAttr(dir / "sub", none, noAttr));
  EXPECT_FALSE(GetFileTimesAndAttr(dir / "missing", none, noAttr));
  EXPECT_EQ(LongPath("/a/b"), "/a/b");
  EXPECT_EQ(LongPath("a/b"), "a/b");
}

// A source opens with what GetFileTimesAndAttr tells of its name: a plain
// file from the open itself, a link with its own times and the data and
// permission bits of what it points to; nothing, or a folder, is no source.
TEST(FileLayer, OpenSourceFileAnswersAsTheNameLooks) {
  TempDir dir;
  test::WriteFileText(dir / "f.txt", "hello");
  ASSERT_EQ(::chmod((dir / "f.txt").c_str(), 0640), 0);
  TFileTimes t;
  // Write and access time are set 100 seconds apart, so that a mix-up of the two would show.
  t.Valid = true;
  t.LastWriteTime = {1300000000, 0};
  t.LastAccessTime = {1300000100, 0};
  ASSERT_EQ(SetFileTimes(dir / "f.txt", t, false, false, true), 0);
  ASSERT_EQ(::symlink((dir / "f.txt").c_str(), (dir / ".link").c_str()), 0);
  ASSERT_EQ(::mkdir((dir / "sub").c_str(), 0755), 0);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // OneOpen: OpenRegularSource answers it too; the rest is OpenSourceFile's alone
  struct Case {
    const char* Name;
    bool Opens, Found, OneOpen;
  } cases[] = {
      {"f.txt", true, true, true},      {".link", true, true, false}, {"sub", false, false, false},
      {"missing", false, false, false}, {"fifo", false, true, false},  // a pipe must not block the run
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TFileTimes want;
    int wantAttr = -1;
    TOpenedSource opened = OpenRegularSource(dir / c.Name);
    EXPECT_EQ(opened.Stream != nullptr, c.OneOpen);
    // Starts as the opposite of what is expected, so the check fails if the call leaves it
    // untouched.
    bool found = !c.Found;
    std::unique_ptr<TFileStream> file = OpenSourceFile(dir / c.Name, opened.Times, opened.Attr, opened.Mode, found);
    EXPECT_EQ(found, c.Found);
    ASSERT_EQ(file != nullptr, c.Opens);
    // Without a stream there is nothing further to compare. The pipe ends here with found true:
    // the name exists but can't serve as a source.
    if (!c.Opens) continue;
    if (c.OneOpen) {
      // A plain file has two ways in, and both must tell the same mode, attributes and write time.
      TOpenedSource again = OpenRegularSource(dir / c.Name);
      ASSERT_TRUE(again.Stream);
      EXPECT_EQ(again.Mode, opened.Mode);
      EXPECT_EQ(again.Attr, opened.Attr);
      EXPECT_EQ(again.Times.LastWriteTime, opened.Times.LastWriteTime);
      EXPECT_EQ(again.Stream->Size(), 5);
    }
    ASSERT_TRUE(GetFileTimesAndAttr(dir / c.Name, want, wantAttr));
    EXPECT_EQ(opened.Attr, wantAttr);
    EXPECT_EQ(opened.Times.LastWriteTime, want.LastWriteTime);
    // following a link touches its access time: only the file's is compared
    if (std::string(c.Name) == "f.txt") {
      EXPECT_EQ(opened.Times.LastAccessTime, want.LastAccessTime);
    }
    // Only the permission bits, without the file type; for the link they are those of its target.
    EXPECT_EQ(opened.Mode, 0640);
    EXPECT_EQ(file->Size(), 5);
    char buf[8] = {};
    // Asking for eight bytes of a five-byte file gives a short count, not an error.
    EXPECT_EQ(file->Read(buf, sizeof buf), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
  }
}

// The text is 21 bytes long: a bound of 21 reads it, a bound of 20 refuses the whole file rather
// than cutting it. Found tells a name that exists but can't be read this way, such as a folder,
// pipe or device, from one that isn't there; a path leading through a plain file counts as not
// there.
TEST(FileLayer, ReadRegularFileReadsOnlyARegularFileWithinItsBound) {
  test::TempDir dir;
  test::WriteFileText(dir / "cfg", "[Language]\nLangID=de\n");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("cfg", (dir / "link").c_str()), 0);
  ForceDirectoriesLong(dir / "folder");
  struct TCase {
    std::string Path;
    size_t Max;
    bool Read, Found;
    std::string Text;
  } cases[] = {
      {dir / "cfg", 1024, true, true, "[Language]\nLangID=de\n"},
      {dir / "cfg", 21, true, true, "[Language]\nLangID=de\n"},  // exactly the bound
      {dir / "cfg", 20, false, true, ""},
      {dir / "link", 1024, true, true, "[Language]\nLangID=de\n"},
      {dir / "missing", 1024, false, false, ""},
      {dir / "missing/below", 1024, false, false, ""},
      {dir / "cfg/below", 1024, false, false, ""},
      {dir / "fifo", 1024, false, true, ""},  // no writer: a blocking read would never end
      {dir / "folder", 1024, false, true, ""},
      {"/dev/zero", 1024, false, true, ""},
      {"", 1024, false, false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    // Old content shows that a failed read empties the text, so a caller can't mistake an earlier
    // value for the file's.
    std::string text = "old";
    bool found = !c.Found;
    EXPECT_EQ(ReadRegularFile(c.Path, c.Max, text, found), c.Read);
    EXPECT_EQ(found, c.Found);
    EXPECT_EQ(text, c.Text);
  }
}

TEST(FileLayer, PathHelpers) {
  // An empty path stays empty; a slash added to it would turn it into the root folder.
  EXPECT_EQ(AddPathDelimiter(""), "");
  EXPECT_EQ(AddPathDelimiter("/x"), "/x/");
  EXPECT_EQ(AddPathDelimiter("/x/"), "/x/");
  EXPECT_FALSE(IsRealEntry("."));
  EXPECT_FALSE(IsRealEntry(".."));
  EXPECT_TRUE(IsRealEntry("..."));
  EXPECT_TRUE(IsRealEntry(".hidden"));
}

TEST(FileLayer, ForceDirectoriesAndEmptiness) {
  TempDir dir;
  EXPECT_TRUE(ForceDirectoriesLong(dir / "a/b/c/"));
  EXPECT_TRUE(DirectoryExistsLong(dir / "a/b/c"));
  EXPECT_TRUE(IsDirEmpty(dir / "a/b/c"));
  EXPECT_FALSE(IsDirEmpty(dir / "a/b"));  // holds only an empty folder
  // A missing folder counts as empty, so this answer alone doesn't show that the folder exists.
  EXPECT_TRUE(IsDirEmpty(dir / "missing"));
  test::WriteFileText(dir / "file", "x");
  // A plain file in the middle of the path can't become a folder, so the call must fail.
  EXPECT_FALSE(ForceDirectoriesLong(dir / "file/sub"));
  EXPECT_FALSE(ForceDirectoriesLong(""));
}

TEST(FileLayer, Attributes) {
  TempDir dir;
  test::WriteFileText(dir / ".hidden", "x");
  test::WriteFileText(dir / "plain", "x");
  ::symlink((dir / "plain").c_str(), (dir / "link").c_str());
  EXPECT_EQ(FileGetAttrLong(dir / "plain"), faArchive);
  EXPECT_EQ(FileGetAttrLong(dir / ".hidden"), faArchive | faHidden);
  EXPECT_EQ(FileGetAttrLong(dir.Path()) & faDirectory, faDirectory);
  EXPECT_TRUE(FileGetAttrLong(dir / "link", false) & faReparsePoint);
  EXPECT_FALSE(FileGetAttrLong(dir / "link", true) & faReparsePoint);
  // -1 has all bits set. Code that tests a single attribute without ruling out -1 first would find
  // it present on a missing file.
  EXPECT_EQ(FileGetAttrLong(dir / "missing"), -1);

  // Read-only takes the write bit from owner, group and others alike. Setting attributes without
  // it, as below, gives the owner at least the write bit back.
  EXPECT_EQ(FileSetAttrLong(dir / "plain", faReadOnly), 0);
  struct stat st;
  ::stat((dir / "plain").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0222, 0u);
  EXPECT_TRUE(FileGetAttrLong(dir / "plain") & faReadOnly);
  EXPECT_EQ(FileSetAttrLong(dir / "plain", faArchive), 0);
  ::stat((dir / "plain").c_str(), &st);
  EXPECT_TRUE(st.st_mode & S_IWUSR);
  EXPECT_NE(FileSetAttrLong(dir / "missing", 0), 0);
}

TEST(FileLayer, LinksAndJunctions) {
  TempDir dir;
  ForceDirectoriesLong(dir / "a/b");
  ForceDirectoriesLong(dir / "elsewhere");
  ::symlink((dir / "a").c_str(), (dir / "a/b/up").c_str());
  ::symlink((dir / "elsewhere").c_str(), (dir / "a/away").c_str());
  // With false any link to a folder counts; with true only one that leads back to a folder above
  // itself. a/b/up points to a and would send a recursive walk round for ever, while a/away leads
  // elsewhere and ends.
  EXPECT_TRUE(IsJunction(dir / "a/b/up", false));
  EXPECT_TRUE(IsJunction(dir / "a/b/up", true));
  EXPECT_TRUE(IsJunction(dir / "a/away", false));
  EXPECT_FALSE(IsJunction(dir / "a/away", true));
  EXPECT_FALSE(IsJunction(dir / "a", false));
  EXPECT_EQ(GetLinkTarget(dir / "a/away"), GetLinkTarget(dir / "a/away"));
  EXPECT_FALSE(GetLinkTarget(dir / "a/away").empty());
  EXPECT_TRUE(GetLinkTarget(dir / "a").empty());
  ::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str());
  // A link whose target doesn't exist gives the same empty answer as a name that is no link.
  EXPECT_TRUE(GetLinkTarget(dir / "dangling").empty());
}

TEST(FileLayer, SetFileTimes) {
  TempDir dir;
  const std::string f = dir / "f";
  test::WriteFileText(f, "x");
  // Taken once at the start, so the checks against it allow five seconds for the time the test
  // itself needs.
  const TFileTime now = NowFileTime();

  TFileTimes t;
  t.Valid = true;
  t.LastWriteTime = {1370088000, 123456789};
  t.LastAccessTime = {1370000000, 0};
  // The three flags are, in order: replace times too far in the future, follow links, and set the
  // access time as well.
  ASSERT_EQ(SetFileTimes(f, t, true, false, true), 0);
  TFileTimes got = GetFileTimes(f, false);
  EXPECT_EQ(got.LastWriteTime, t.LastWriteTime);  // nanoseconds survive
  EXPECT_EQ(got.LastAccessTime, t.LastAccessTime);

  // last-write time only: the access time stays
  t.LastWriteTime = {1400000000, 0};
  t.LastAccessTime = {1300000000, 0};
  ASSERT_EQ(SetFileTimes(f, t, true, false, false), 0);
  got = GetFileTimes(f, false);
  EXPECT_EQ(got.LastWriteTime.sec, 1400000000);
  EXPECT_EQ(got.LastAccessTime.sec, 1370000000);

  // two days ahead becomes now, twelve hours ahead stays
  t.LastWriteTime = {now.sec + 2 * 86400, 0};
  ASSERT_EQ(SetFileTimes(f, t, true, false, false), 0);
  // The limit is only bracketed: 43200 seconds ahead is kept, 172800 is replaced. A limit moved
  // between these two would still pass.
  EXPECT_LE(std::llabs(GetFileTimes(f, false).LastWriteTime.sec - now.sec), 5);
  t.LastWriteTime = {now.sec + 12 * 3600, 0};
  ASSERT_EQ(SetFileTimes(f, t, true, false, false), 0);
  EXPECT_EQ(GetFileTimes(f, false).LastWriteTime.sec, now.sec + 12 * 3600);
  // without the check the future time is kept
  t.LastWriteTime = {now.sec + 2 * 86400, 0};
  ASSERT_EQ(SetFileTimes(f, t, false, false, false), 0);
  EXPECT_EQ(GetFileTimes(f, false).LastWriteTime.sec, now.sec + 2 * 86400);

  // no valid times: all become now
  ASSERT_EQ(SetFileTimes(f, TFileTimes{}, true, false, true), 0);
  got = GetFileTimes(f, false);
  EXPECT_LE(std::llabs(got.LastWriteTime.sec - now.sec), 5);
  EXPECT_LE(std::llabs(got.LastAccessTime.sec - now.sec), 5);

  EXPECT_NE(SetFileTimes(dir / "missing", t, true, false, false), 0);
}

TEST(FileLayer, SetTimesFollowsLinksOnlyWhenAsked) {
  TempDir dir;
  test::WriteFileText(dir / "target", "x");
  ::symlink((dir / "target").c_str(), (dir / "link").c_str());
  TFileTimes t;
  t.Valid = true;
  t.LastWriteTime = {1300000000, 0};
  ASSERT_EQ(SetFileTimes(dir / "link", t, false, true, false), 0);
  EXPECT_EQ(GetFileTimes(dir / "target", false).LastWriteTime.sec, 1300000000);
  t.LastWriteTime = {1200000000, 0};
  // Without following, the link gets 1200000000 as its own time and the target keeps 1300000000.
  // Reading back with false is what makes the two distinguishable.
  ASSERT_EQ(SetFileTimes(dir / "link", t, false, false, false), 0);
  EXPECT_EQ(GetFileTimes(dir / "target", false).LastWriteTime.sec, 1300000000);
  EXPECT_EQ(GetFileTimes(dir / "link", false).LastWriteTime.sec, 1200000000);

  // DOS times are local, so noon equals 1370088000 only in a zone without an offset.
  ScopedTz tz("UTC0");
  ASSERT_EQ(SetFileTimeFromDos(dir / "link", Dos(2013, 6, 1, 12, 0, 0), true), 0);
  EXPECT_EQ(GetFileTimes(dir / "target", false).LastWriteTime.sec, 1370088000);
  // Zero is no valid DOS date; it must be reported as an error and not set the file to 1970.
  EXPECT_NE(SetFileTimeFromDos(dir / "target", 0, true), 0);
}

TEST(FileLayer, TempDirFromEnvironment) {
  const char* old = std::getenv("TMPDIR");
  // Copied before setenv, which may invalidate the pointer. If TMPDIR was unset at the start, the
  // test leaves it unset, so nothing needs restoring then.
  std::string saved = old ? old : "";
  ::setenv("TMPDIR", "/var/tmp", 1);
  EXPECT_EQ(GetTempDir(), "/var/tmp/");
  ::unsetenv("TMPDIR");
  EXPECT_EQ(GetTempDir(), "/tmp/");
  if (old) ::setenv("TMPDIR", saved.c_str(), 1);
}

TEST(ReplaceFileText, WritesWholeAndReplacesLeavingNothingBeside) {
  test::TempDir dir;
  const std::string file = dir / "J\xC3\xB6rg.ini";
  // The second text is shorter than the first, so writing over the old file without cutting it
  // would leave a tail that the comparison finds.
  for (const std::string text : {"[Main]\nSource=/backup\n", "[Main]\n"}) {
    ASSERT_TRUE(ReplaceFileText(file, text));
    EXPECT_EQ(test::ReadFileText(file), text);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path())) names.push_back(e.path().filename());
    // Exactly one entry may remain, so a temporary file left beside the target would fail here.
    // The name holds a two-byte UTF-8 character and must come back unchanged.
    EXPECT_EQ(names, std::vector<std::string>{"J\xC3\xB6rg.ini"});
  }
  // The parent folder is not created on the way; its absence is a failure.
  EXPECT_FALSE(ReplaceFileText(dir / "missing/x.ini", "x"));
}

}  // namespace
}  // namespace tsr
