/*
 * Pins down the small text helpers, mostly with tables of inputs and exact outputs: sizes,
 * shortened paths, file names and extensions, key prefixes, placeholders, ISO times and Windows
 * drive roots. The decimal separator is shared by the formatting functions, so the test that
 * changes it also puts it back. Paths follow the rules of the platform the tests run on, except in
 * the last table, which recognises Windows roots in plain text. The unit names are expected in
 * English, which holds as long as no catalog supplies others.
 */
#include <gtest/gtest.h>

#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {
namespace {

TEST(SizeToStr, UnitsAndDecimals) {
  // The unit is chosen before rounding: 1048575 is one byte short of a megabyte, stays in kB and
  // rounds to 1024.0. kB and MB drop to one decimal from 100 upwards, while GB, the largest unit,
  // keeps two even at 1024.
  const std::pair<int64_t, const char*> cases[] = {{0, "0 B"},
                                                   {1023, "1023 B"},
                                                   {1024, "1.00 kB"},
                                                   {1536, "1.50 kB"},
                                                   {102400, "100.0 kB"},
                                                   {1048575, "1024.0 kB"},
                                                   {1048576, "1.00 MB"},
                                                   {1073741824, "1.00 GB"},
                                                   {-5, "-5 B"},
                                                   {1099511627776, "1024.00 GB"},
                                                   {157286400, "150.0 MB"}};
  for (const auto& [size, text] : cases) EXPECT_EQ(SizeToStr(size), text) << size;
}

TEST(SizeToStr, UsesRegionalSeparator) {
  SetDecimalSeparator(",");
  EXPECT_EQ(SizeToStr(1536), "1,50 kB");
  EXPECT_EQ(FloatToStrDec(2.5, 1), "2,5");
  // The separator outlives the test, so leaving the comma set would break the other tests that
  // expect a point.
  SetDecimalSeparator(".");
  EXPECT_EQ(SizeToStr(1536), "1.50 kB");
}

// The limit is treated differently for input and output. "/a/bb/ccc/file.txt" has 18 characters
// and is shortened at 18, yet the result "/a/bb/.../file.txt" may fill all 18. Leading folders are
// kept as long as they fit: at 15 there is room for "/a", at 13 for none. When even the last part
// is too long, its end is kept after three dots, so a limit of 10 leaves 7 characters.
TEST(ShortenPath, Table) {
  struct Case {
    const char* path;
    int max;
    const char* out;
  } cases[] = {
      {"/a/bb/ccc/file.txt", 13, "/.../file.txt"},
      {"/a/bb/ccc/file.txt", 15, "/a/.../file.txt"},
      {"/a/bb/ccc/file.txt", 18, "/a/bb/.../file.txt"},  // exactly the limit is shortened
      {"/a/bb/ccc/file.txt", 19, "/a/bb/ccc/file.txt"},
      {"/verylongfilename.txt", 10, "...ame.txt"},
      {"filename_without_dirs.txt", 10, "...irs.txt"},
      {"/srv/share/dir/sub/file.txt", 20, "/srv/.../file.txt"},
      {"/ab/cd/e", 8, "/.../e"},
      {"/aaaa/bbbb/cccc/", 12, "/.../cccc/"},  // a trailing delimiter does not start the last part
      // characters, not bytes: a "ü" counts once and is never split
      {"/dir/äöü.txt", 12, "/.../äöü.txt"},
      {"/dir/äöü.txt", 13, "/dir/äöü.txt"},
      {"xüüüüüüüüü", 6, "...üüü"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortenPath(c.path, c.max), c.out) << c.path << " " << c.max;
}

TEST(ExtensionHelpers, Table) {
  EXPECT_EQ(RemoveExt("file.txt.gz"), "file.txt");
  // The dot belongs to a folder's name, so it starts no extension.
  EXPECT_EQ(RemoveExt("dir.d/file"), "dir.d/file");
  EXPECT_EQ(ExtractExtNoDot("archive.tar.gz"), "gz");
  EXPECT_EQ(ExtractExtNoDot("file."), "");
  EXPECT_EQ(ExtractExtNoDot("dir.d/file"), "");
  EXPECT_EQ(ChangeExt("x.txt", ".cfg"), "x.cfg");
  // The dot may be left out of the new extension; an empty one removes the old extension along
  // with its dot.
  EXPECT_EQ(ChangeExt("x.txt", "cfg"), "x.cfg");
  EXPECT_EQ(ChangeExt("x.txt", ""), "x");
}

TEST(MakeFileName, Table) {
  EXPECT_EQ(MakeFileName("/d", "a", "ini"), "/d/a.ini");
  // A name that already has an extension keeps it, and a folder that ends in a delimiter gets no
  // second one.
  EXPECT_EQ(MakeFileName("/d/", "a.b", "ini"), "/d/a.b");
  // An absolute name stands for itself, and the folder is dropped.
  EXPECT_EQ(MakeFileName("/d", "/x", ""), "/x");
  EXPECT_EQ(MakeFileName("", "a", ".ini"), "a.ini");
  EXPECT_EQ(MakeFileName("/d", "*", "*"), "/d/*.*");
  // a colon is an ordinary name character here
  EXPECT_EQ(MakeFileName("/d", "a:b", ""), "/d/a:b");
}

TEST(IsAbsolutePath, Table) {
  EXPECT_FALSE(IsAbsolutePath(""));
  EXPECT_FALSE(IsAbsolutePath("a/b"));
  EXPECT_TRUE(IsAbsolutePath("/x"));
  EXPECT_FALSE(IsAbsolutePath("a:b"));
}

// A key may be shortened and its letter case is ignored, but it may not run on past the full word.
// On success the text is cut after the first colon, so "ini:/a:b" leaves "/a:b"; on failure it
// stays as it was.
TEST(ReadKeyPrefix, Table) {
  struct Case {
    const char* in;
    bool ok;
    const char* rest;
  } cases[] = {{"lang:de", true, "de"}, {"LANG:de", true, "de"},
               {"la:de", true, "de"},   {"language:de", false, "language:de"},
               {"lang", false, "lang"}, {"ini:/a:b", true, "/a:b"},
               {"x:de", false, "x:de"}};
  for (const auto& c : cases) {
    std::string s = c.in;
    // The first letter of the input picks the key to ask for: the one row starting with "i" tests
    // "ini", the others "lang".
    EXPECT_EQ(ReadKeyPrefix(s, c.in[0] == 'i' ? "ini" : "lang"), c.ok) << c.in;
    EXPECT_EQ(s, c.rest) << c.in;
  }
}

TEST(FormatText, FillsPlaceholdersInOrder) {
  EXPECT_EQ(FormatText("%u of %u files (%s)", {"2", "3", "x"}), "2 of 3 files (x)");
  // A percent sign with no placeholder letter after it is copied as it stands.
  EXPECT_EQ(FormatText("100%", {}), "100%");
  // A placeholder with no argument left becomes empty text.
  EXPECT_EQ(FormatText("%s and %s", {"a"}), "a and ");
}

TEST(Units, EnglishWithoutCatalog) {
  EXPECT_EQ(SUnitB(), "B");
  EXPECT_EQ(SUnitKB(), "kB");
  EXPECT_EQ(SUnitMB(), "MB");
  EXPECT_EQ(SUnitGB(), "GB");
  EXPECT_EQ(SVersion(), "Version");
}

// Reading the local fields as if they were UTC and subtracting the Unix time gives the offset:
// 04:30 against 10:00 UTC is -05:30. The date has to take part, since 00:45 on the next day is
// 14:45 ahead, not 9:15 behind.
TEST(IsoLocalTime, OffsetComesFromTheDifferenceToUtc) {
  const struct {
    int Year, Mon, Day, Hour, Min, Sec;  // the local time
    int64_t UnixTime;
    const char* Text;
  } cases[] = {
      // 2024-03-05T10:00:00Z is 1709632800
      {2024, 3, 5, 11, 0, 0, 1709632800, "2024-03-05T11:00:00+01:00"},
      {2024, 3, 5, 10, 0, 0, 1709632800, "2024-03-05T10:00:00+00:00"},
      {2024, 3, 5, 4, 30, 0, 1709632800, "2024-03-05T04:30:00-05:30"},
      // the local day is another one than UTC's
      {2024, 3, 6, 0, 45, 0, 1709632800, "2024-03-06T00:45:00+14:45"},
      {2024, 3, 4, 22, 0, 0, 1709632800, "2024-03-04T22:00:00-12:00"},
      // across a year's end and a leap day
      {2023, 12, 31, 23, 59, 59, 1704067199, "2023-12-31T23:59:59+00:00"},
      {2024, 2, 29, 12, 0, 0, 1709208000, "2024-02-29T12:00:00+00:00"},
      {1970, 1, 1, 1, 0, 0, 0, "1970-01-01T01:00:00+01:00"},
  };
  for (const auto& c : cases) {
    // Zeroed, so the fields not set below, such as the day of the year, carry nothing the result
    // could lean on.
    std::tm tm{};
    tm.tm_year = c.Year - 1900;
    tm.tm_mon = c.Mon - 1;
    tm.tm_mday = c.Day;
    tm.tm_hour = c.Hour;
    tm.tm_min = c.Min;
    tm.tm_sec = c.Sec;
    EXPECT_EQ(IsoLocalTime(tm, c.UnixTime), c.Text);
  }
}

// The length includes the separator after the colon: "D:\" is 3, and the four characters of "\\?\"
// in front make it 7. Without that separator, as in "D:", there is no root and the answer is 0, as
// it is for network shares and for a digit in place of the drive letter.
TEST(WindowsDriveRootLength, Table) {
  const std::pair<const char*, size_t> cases[] = {
      {"D:\\", 3}, {"D:/", 3},       {"d:\\x", 3},          {"\\\\?\\D:\\", 7},        {"//?/D:/x", 7},
      {"D:", 0},   {"\\\\?\\D:", 0}, {"\\\\srv\\share", 0}, {"\\\\?\\UNC\\srv\\s", 0}, {"/", 0},
      {"1:\\", 0}, {"", 0},
  };
  for (const auto& [path, length] : cases) EXPECT_EQ(WindowsDriveRootLength(path), length) << path;
}

}  // namespace
}  // namespace tsr
