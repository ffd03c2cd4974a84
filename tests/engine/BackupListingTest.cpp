// Versions of a file and the tree as of a day: the listings over the Schedule search.
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "ScriptedHost.h"
#include "browse/BackupListing.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

// 2024-03-DD 12:00:00 UTC
int64_t March(int Day) { return 1709251200 + (Day - 1) * 86400LL + 12 * 3600; }

// DOS date-time of 2024-03-DD 10:00:00 local time, and its Unix seconds.
uint32_t DosMarch(int Day) { return ((2024u - 1980u) << 25) | (3u << 21) | (uint32_t(Day) << 16) | (10u << 11); }
// Zip times carry no zone, so the expected value has to go through local time like the DOS stamp.
// Years count from 1900 and months from 0, hence 124 and 2; tm_isdst of -1 lets mktime work out
// daylight saving.
uint32_t LocalMarch(int Day) {
  struct tm tm {};
  tm.tm_year = 124;
  tm.tm_mon = 2;
  tm.tm_mday = Day;
  tm.tm_hour = 10;
  tm.tm_isdst = -1;
  return static_cast<uint32_t>(mktime(&tm));
}

// Path must contain a folder part, which is created first. The time is set last because writing
// the file would change it again.
void PutBytes(const std::string& Path, const std::vector<uint8_t>& Data, int64_t Seconds) {
  MakeDir(Path.substr(0, Path.rfind('/')));
  WriteFileBytes(Path, Data);
  SetMTime(Path, Seconds);
}

// Three runs: a file stored plain, then packed, then packed and encrypted;
// an encrypted file, a zip archive with a plain and an AES entry, another folder.
struct Backup {
  TempDir dir;
  // Built from dir, so dir has to be declared before it.
  std::string root = dir / "backup";
  Backup() {
    MakeFile(root + "/BD01/Docs/a.txt", "first", March(1));
    PutBytes(root + "/BD02/Docs/a.txt.gz", tools::GzipBytes(RandomBytes(1000, 2)), March(5));
    tools::TGzOptions gze;
    gze.Password = "pw";
    PutBytes(root + "/BD03/Docs/a.txt.gze", tools::GzipBytes(RandomBytes(500, 3), gze), March(8));
    PutBytes(root + "/BD03/Docs/b.doc.enc", tools::EncryptStream("pw", 0, RandomBytes(700, 4)), March(8));
    tools::TZipEntrySpec one = ZipEntry("x/one.txt", RandomBytes(300, 5));
    // The entry times differ from the archive's own 5 March, which lets the tests tell whether a
    // listed time came from the entry or from the file.
    one.DosTime = DosMarch(4);
    tools::TZipEntrySpec two = ZipEntry("x/two.txt", RandomBytes(200, 6));
    two.Password = "pw";
    two.DosTime = DosMarch(2);
    // Lies outside x/, so a listing of that folder inside the archive must leave it out.
    tools::TZipEntrySpec other = ZipEntry("y.txt", RandomBytes(10, 7));
    other.DosTime = DosMarch(2);
    PutBytes(root + "/BD02/Docs/data.zip", tools::BuildZip({one, two, other}), March(5));
    MakeFile(root + "/BD02/Other/c.txt", "cc", March(5));
  }
  // The default cut-off is one above the largest 32-bit time, so it excludes no version.
  TListingOptions Options(uint64_t CutOff = uint64_t{1} << 32) const {
    TListingOptions o;
    o.Backup = root;
    o.CutOff = CutOff;
    return o;
  }
};

struct Row {
  std::string Run, Name;
  TStorageKind Kind;
  int64_t Size;
  bool Encrypted;
  uint32_t Time;
  bool operator==(const Row&) const = default;
};

// Lets a failed comparison print readable rows.
std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.Run << " " << r.Name << " " << StoredKindName(r.Kind) << " " << r.Size << " " << r.Encrypted << " "
            << r.Time;
}

// Keeps the listing's order, so comparing the result also checks the sorting.
std::vector<Row> Rows(const TListing& L) {
  std::vector<Row> rows;
  for (const TStoredVersion& v : L.Items) rows.push_back({v.Run, v.Name, v.Kind, v.Size, v.Encrypted, v.Time});
  return rows;
}

TEST(BackupListing, VersionsOfAFileAFolderAndAnArchivePathNewestFirst) {
  Backup b;
  const auto encStored = static_cast<int64_t>(ReadFileBytes(b.root + "/BD03/Docs/b.doc.enc").size());
  const uint32_t m1 = March(1), m5 = March(5), m8 = March(8);
  const Row a3{"BD03", "Docs/a.txt", TStorageKind::Gze, 500, true, m8};
  const Row a2{"BD02", "Docs/a.txt", TStorageKind::Gzip, 1000, false, m5};
  const Row a1{"BD01", "Docs/a.txt", TStorageKind::Plain, 5, false, m1};
  const Row enc{"BD03", "Docs/b.doc", TStorageKind::Encrypted, encStored, true, m8};
  const Row one{"BD02", "Docs/data.zip/x/one.txt", TStorageKind::ZipEntry, 300, false, LocalMarch(4)};
  const Row two{"BD02", "Docs/data.zip/x/two.txt", TStorageKind::ZipEntry, 200, true, LocalMarch(2)};
  const Row zip{"BD02",
                "Docs/data.zip",
                TStorageKind::Plain,
                static_cast<int64_t>(ReadFileBytes(b.root + "/BD02/Docs/data.zip").size()),
                false,
                m5};
  struct Case {
    std::string Path;
    uint64_t CutOff;
    std::vector<Row> Expected;
  } cases[] = {
      {"Docs/a.txt", uint64_t{1} << 32, {a3, a2, a1}},
      {"/docs/A.TXT/", uint64_t{1} << 32, {a3, a2, a1}},  // letter case and delimiters as a user types them
      {"Docs/a.txt.gz", uint64_t{1} << 32, {a2}},         // the stored name picks that kind alone
      {"Docs/a.txt", CutOffTime({2024, 3, 5}), {a2, a1}},
      {"Docs/a.txt", CutOffTime({2024, 2, 29}), {}},
      {"Docs/b.doc", uint64_t{1} << 32, {enc}},
      {"Docs/data.zip/x", uint64_t{1} << 32, {one, two}},
      {"Docs/data.zip/x/two.txt", uint64_t{1} << 32, {two}},
      {"Docs/data.zip", uint64_t{1} << 32, {zip}},
      {"Docs", uint64_t{1} << 32, {a3, enc, a2, zip, a1}},
      {"Other/c.txt", uint64_t{1} << 32, {Row{"BD02", "Other/c.txt", TStorageKind::Plain, 2, false, m5}}},
      {"Docs/a", uint64_t{1} << 32, {}},  // a name's beginning is no folder
  };
  for (const Case& c : cases) {
    TListing l = ListVersions(b.Options(c.CutOff), c.Path);
    EXPECT_EQ(l.Runs, 3u);
    EXPECT_EQ(Rows(l), c.Expected) << c.Path << " cut-off " << c.CutOff;
    EXPECT_TRUE(l.FolderFailures.empty());
  }
  const TListing e = ListVersions(b.Options(), "Docs/b.doc");
  ASSERT_EQ(e.Items.size(), 1u);
  EXPECT_FALSE(e.Items[0].SizeUnpacked);  // an encrypted stream does not say its length
  EXPECT_EQ(e.Items[0].Source, b.root + "/BD03/Docs/b.doc.enc");
}

// ls shows exactly the files Schedule mode picks for a day.
TEST(BackupListing, DayListsWhatScheduleModeWouldRestore) {
  Backup b;
  MakeFile(b.root + "/BD03/Other/c.txt", "newer", March(8));
  for (unsigned day : {1u, 4u, 5u, 7u, 8u, 20u}) {
    const uint64_t cutOff = CutOffTime({2024, 3, day});
    TRunSearch search;  // Schedule mode's search
    search.CutOff = cutOff;
    for (const char* run : {"BD01", "BD02", "BD03"}) search.CollectRunFiles(b.root + "/" + run, "");
    std::multiset<std::string> expected, listed;
    for (const auto& c : search.Candidates()) expected.insert(c.FullPath);
    const TListing l = ListDay(b.Options(cutOff), "");
    for (const TStoredVersion& v : l.Items) listed.insert(v.Source);
    EXPECT_EQ(listed, expected) << "day " << day;
    for (size_t i = 1; i < l.Items.size(); ++i) EXPECT_LE(l.Items[i - 1].Name, l.Items[i].Name);
    // a path reads only its part of the runs and picks the same versions there
    for (const std::string path : {"Docs", "other", "Docs/a.txt", "Docs/data.zip"}) {
      std::vector<std::string> part, whole;
      for (const TStoredVersion& v : ListDay(b.Options(cutOff), path).Items) part.push_back(v.Source);
      for (const TStoredVersion& v : l.Items)
        if (FoldCase(v.Name) == FoldCase(path) || FoldCase(v.Name).rfind(FoldCase(path) + "/", 0) == 0)
          whole.push_back(v.Source);
      EXPECT_EQ(part, whole) << path << " day " << day;
    }
  }
  const TListing day5 = ListDay(b.Options(CutOffTime({2024, 3, 5})), "Other");
  EXPECT_EQ(Rows(day5), (std::vector<Row>{{"BD02", "Other/c.txt", TStorageKind::Plain, 2, false, uint32_t(March(5))}}));
  const TListing day9 = ListDay(b.Options(CutOffTime({2024, 3, 9})), "other/C.txt");
  EXPECT_EQ(Rows(day9), (std::vector<Row>{{"BD03", "Other/c.txt", TStorageKind::Plain, 5, false, uint32_t(March(8))}}));
  // before the first run: an empty day, not an error
  const TListing before = ListDay(b.Options(CutOffTime({2024, 2, 1})), "");
  EXPECT_EQ(before.Runs, 3u);
  EXPECT_TRUE(before.Items.empty());
}

TEST(BackupListing, NoRunFoldersDriveFoldersAndDamagedHeaders) {
  TempDir dir;
  MakeDir(dir / "empty");
  TListingOptions none;
  none.Backup = dir / "empty";
  EXPECT_EQ(ListDay(none, "").Runs, 0u);
  EXPECT_EQ(ListVersions(none, "a").Runs, 0u);

  MakeFile(dir / "b/R1/LwE/a.txt", "one", March(1));
  MakeFile(dir / "b/R1/Other/a.txt", "two", March(2));
  PutBytes(dir / "b/R2/LwE/bad.txt.gz", {'n', 'o', 't', ' ', 'g', 'z'}, March(3));
  TListingOptions o;
  o.Backup = dir / "b";
  o.DriveId = "LwE";
  EXPECT_EQ(Rows(ListVersions(o, "a.txt")),
            (std::vector<Row>{{"R1/LwE", "a.txt", TStorageKind::Plain, 3, false, uint32_t(March(1))}}));
  const TListing bad = ListVersions(o, "bad.txt");
  ASSERT_EQ(bad.Items.size(), 1u);
  EXPECT_EQ(bad.Items[0].Size, -1);
  EXPECT_EQ(bad.Items[0].Error, TErrorCode::Of(opGzip, errRead));  // the header Schedule mode cannot read either
  o.RunMask = "R2";
  EXPECT_EQ(ListDay(o, "").Items.size(), 1u);
  o.DriveId.clear();
  o.RunMask = "*.*";
  EXPECT_EQ(ListVersions(o, "Other/a.txt").Items.size(), 1u);  // without drive folders the keys start with them
}

// Days since 1970-01-01 of 2024-03-DD.
int64_t MarchDay(int Day) { return March(Day) / 86400; }

TEST(BackupListing, RunDaysAreTheDaysOfEachRunsNewestFileNewestFirst) {
  Backup b;
  // a fourth run on the third one's day, late in the evening (UTC): the same day
  MakeFile(b.root + "/BD04/Docs/late.txt", "late", March(8) + 11 * 3600 + 30 * 60);
  // and an empty run, which holds no file and marks no day
  MakeDir(b.root + "/BD05/Docs");
  const struct {
    const char* Mask;
    std::vector<std::pair<int64_t, size_t>> Days;
  } cases[] = {
      {"*.*", {{MarchDay(8), 2}, {MarchDay(5), 1}, {MarchDay(1), 1}}},
      {"BD0[12]", {}},  // no such mask syntax: no run matches
      {"BD01", {{MarchDay(1), 1}}},
      {"BD0?", {{MarchDay(8), 2}, {MarchDay(5), 1}, {MarchDay(1), 1}}},
  };
  for (const auto& c : cases) {
    TListingOptions o = b.Options();
    o.RunMask = c.Mask;
    std::vector<std::pair<int64_t, size_t>> got;
    for (const TRunDay& d : ListRunDays(o)) got.emplace_back(d.Day, d.Runs);
    EXPECT_EQ(got, c.Days) << c.Mask;
  }
  // each day's restore takes in its runs' newest files: the day is that of the restore date
  for (const TRunDay& d : ListRunDays(b.Options())) {
    const int64_t t = d.Day * 86400 + 43200;
    const time_t secs = static_cast<time_t>(t);
    struct tm tm {};
#ifdef _WIN32
    gmtime_s(&tm, &secs);
#else
    gmtime_r(&secs, &tm);
#endif
    const TRestoreDate date{tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1), static_cast<unsigned>(tm.tm_mday)};
    const TListing day = ListDay(b.Options(CutOffTime(date)), "");
    size_t ofTheDay = 0;
    for (const TStoredVersion& v : day.Items) ofTheDay += v.Time / 86400 == d.Day ? 1 : 0;
    EXPECT_GT(ofTheDay, 0u) << d.Day;
  }
}

TEST(BackupListing, RunDaysEndAtStop) {
  Backup b;
  int asked = 0;
  // Stop from the first look on: the search reads no run
  EXPECT_TRUE(ListRunDays(b.Options(), [&asked] { return ++asked > 0; }).empty());
  EXPECT_GT(asked, 0);
}

}  // namespace
}  // namespace tsr::test
