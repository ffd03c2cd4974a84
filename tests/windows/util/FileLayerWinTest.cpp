// The file layer's Win32 side: the long form of paths, paths past 260
// characters, the three file times, the attributes, junctions, names outside
// Windows-1252 and names that differ only in letter case.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstring>

#include "support/WinTestSupport.h"
#include "platform/FileLayer.h"
#include "platform/PathAt.h"
#include "platform/Stream.h"
#include "platform/SystemInfo.h"
#include "platform/win/WinText.h"

namespace tsr {
namespace {

using wintest::TTempDir;

// Makes File with Text through a new file stream; it is there with its size.
void CreateWithText(const std::string& File, const std::string& Text) {
  auto f = TFileStream::CreateExclusive(File);
  ASSERT_TRUE(f);
  ASSERT_EQ(static_cast<int64_t>(Text.size()), f->Write(Text.data(), static_cast<int64_t>(Text.size())));
  // Closes the file before the checks below look it up again by its path.
  f.reset();
  EXPECT_TRUE(FileExistsLong(File));
  EXPECT_EQ(static_cast<int64_t>(Text.size()), GetFileSize64(File));
}

// Relative paths stay as they are, and an empty one gives the bare prefix. In "C:\a\..\..\b\" the
// first ".." removes "a", the second stops at the drive's root and the last delimiter goes, which
// leaves C:\b. Of a network path the server and share are the root, so ".." cannot remove "share".
// A dot that ends a name is part of it and stays.
TEST(LongPathWin, PrefixByKindOfPath) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\a", "\\\\?\\C:\\a"},
      {"\\\\srv\\share\\a", "\\\\?\\UNC\\srv\\share\\a"},
      {"\\\\?\\UNC\\srv\\a", "\\\\?\\UNC\\srv\\a"},
      {"\\\\?\\C:\\a", "\\\\?\\C:\\a"},
      {"a\\b", "a\\b"},
      {"", "\\\\?\\"},
      // the long form turns off the system's clean-up: "/", "." and ".." go first
      {"C:/a/./b/../c", "\\\\?\\C:\\a\\c"},
      {"C:\\a\\..\\..\\b\\", "\\\\?\\C:\\b"},
      {"C:/", "\\\\?\\C:\\"},
      {"//srv/share/../a", "\\\\?\\UNC\\srv\\share\\a"},
      {"C:\\a\\name.", "\\\\?\\C:\\a\\name."},
  };
  for (const auto& c : cases) EXPECT_EQ(c.out, LongPath(c.in)) << c.in;
}

TEST(LongPathWin, AddPathDelimiter) {
  // An empty path stays empty: a lone "\" would mean the root of the current drive.
  EXPECT_EQ("", AddPathDelimiter(""));
  EXPECT_EQ("C:\\x\\", AddPathDelimiter("C:\\x"));
  EXPECT_EQ("C:\\x\\", AddPathDelimiter("C:\\x\\"));
}

TEST(LongPathWin, FolderAndFileBeyond260Characters) {
  TTempDir dir;
  std::string deep = dir.Path();
  // Each pass adds a delimiter and 40 equal letters, 41 characters. From a folder of 60 characters
  // nine passes give 60 + 9 * 41 = 429.
  for (int i = 0; deep.size() < 400; ++i) deep += "\\" + std::string(40, static_cast<char>('a' + i));
  ASSERT_GT(deep.size(), 260u);
  ASSERT_TRUE(ForceDirectoriesLong(deep));
  EXPECT_TRUE(DirectoryExistsLong(deep));
  const std::string file = deep + "\\" + std::string(60, 'f') + ".txt";
  // The leaf has only 64 characters, so it is the whole path that is long and no single name
  // passes the file system's own limit.
  ASSERT_GT(file.size(), 400u);
  // An ASSERT inside the helper only returns from the helper; this wrapper ends the test as well.
  ASSERT_NO_FATAL_FAILURE(CreateWithText(file, "long reach!"));
  EXPECT_EQ("long reach!", wintest::ReadFile(file));
  EXPECT_TRUE(GetFileTimes(file, false).Valid);
  EXPECT_FALSE(IsDirEmpty(deep));
  // the tree goes as a whole, however deep
  EXPECT_TRUE(DeleteDirectory(dir.Path() + "\\a"));
  EXPECT_FALSE(DirectoryExistsLong(dir.Path() + "\\a"));
}

TEST(LongPathWin, ForwardSlashesAndDotsStillReachTheFile) {
  TTempDir dir;
  ASSERT_TRUE(ForceDirectoriesLong(dir / "sub"));
  ASSERT_TRUE(wintest::WriteFile(dir / "sub\\x.txt", "x"));
  // the long form disables the system's clean-up; the layer does it first
  EXPECT_TRUE(FileExistsLong(dir.Path() + "/sub/./x.txt"));
  // "sub\.." cancels out, so this is the same file as dir\sub\x.txt.
  EXPECT_TRUE(FileExistsLong(dir.Path() + "\\sub\\..\\sub\\x.txt"));
  // callers that open a stream with the long form of a "/" path
  auto s = TFileStream::OpenRead(LongPath(dir.Path() + "/sub/./x.txt"));
  // The path given to OpenRead already had its long prefix; a prefixed path passes through
  // LongPath unchanged, as the table in PrefixByKindOfPath shows.
  ASSERT_TRUE(s);
  char c = 0;
  EXPECT_EQ(1, s->Read(&c, 1));
  EXPECT_EQ('x', c);
}

TEST(FileTimesWin, AllThreeTimesAreSetAndReadBack) {
  TTempDir dir;
  const std::string file = dir / "t.txt";
  ASSERT_TRUE(wintest::WriteFile(file, "t"));
  TFileTimes t;
  t.Valid = true;
  t.CreationTime = {1370088000, 600000000};  // 2013-06-01 12:00:00.6 UTC
  t.LastAccessTime = {1380000000, 0};
  // The fraction is 1234567 whole steps of 100 ns, so the comparison after reading back can be
  // exact.
  t.LastWriteTime = {1390000000, 123456700};  // FILETIME keeps 100 ns steps
  ASSERT_EQ(0, SetFileTimes(file, t, false, false, true));
  const TFileTimes r = GetFileTimes(file, false);
  ASSERT_TRUE(r.Valid);
  EXPECT_EQ(t.LastAccessTime, r.LastAccessTime);
  EXPECT_EQ(t.LastWriteTime, r.LastWriteTime);
  // Wine on a Linux file system has no creation time to set: it shows one
  // made from the others, so only Windows itself can show this one
  if (!wintest::UnderWine()) {
    EXPECT_EQ(t.CreationTime, r.CreationTime);
    EXPECT_EQ(1370088001u, FileTimeToUnixTime(r.CreationTime));  // .6 rounds up
  }

  // without AllTimes only the last-write time changes
  TFileTimes w;
  w.Valid = true;
  // A value unlike the one set before, so that a creation time written by mistake would show in
  // the last check.
  w.CreationTime = {1000000000, 0};
  w.LastWriteTime = {1400000000, 0};
  ASSERT_EQ(0, SetFileTimes(file, w, false, false, false));
  const TFileTimes r2 = GetFileTimes(file, false);
  EXPECT_EQ(w.LastWriteTime, r2.LastWriteTime);
  if (!wintest::UnderWine()) {
    EXPECT_EQ(t.CreationTime, r2.CreationTime);
  }
}

TEST(FileTimesWin, FutureTimesAreClampedOnlyPastOneDay) {
  TTempDir dir;
  const std::string file = dir / "f.txt";
  ASSERT_TRUE(wintest::WriteFile(file, "f"));
  // Taken once, before the times are set. The checks allow 60 seconds between this moment and the
  // clock reading used for clamping.
  const int64_t now = NowFileTime().sec;
  TFileTimes t;
  t.Valid = true;
  t.CreationTime = {now + 2 * 86400, 0};
  // 12 hours are 43200 seconds, within the 86400 of one day, so this time must come back exactly;
  // the two others lie 172800 seconds ahead and become the present time.
  t.LastAccessTime = {now + 12 * 3600, 0};
  t.LastWriteTime = {now + 2 * 86400, 0};
  ASSERT_EQ(0, SetFileTimes(file, t, true, false, true));
  const TFileTimes r = GetFileTimes(file, false);
  if (!wintest::UnderWine()) {
    EXPECT_LE(std::llabs(r.CreationTime.sec - now), 60);
  }
  EXPECT_LE(std::llabs(r.LastWriteTime.sec - now), 60);
  EXPECT_EQ(now + 12 * 3600, r.LastAccessTime.sec);
}

TEST(FileTimesWin, InvalidTimesStampNowAndFoldersHaveNoFileTime) {
  TTempDir dir;
  const std::string file = dir / "n.txt";
  ASSERT_TRUE(wintest::WriteFile(file, "n"));
  TFileTimes old;
  old.Valid = true;
  // The file is made old first. A file just written already carries the present time, and the
  // checks below would then pass without any stamping.
  old.CreationTime = old.LastAccessTime = old.LastWriteTime = {1000000000, 0};
  ASSERT_EQ(0, SetFileTimes(file, old, false, false, true));
  // A default TFileTimes is not Valid, which asks for the present time instead of the values it
  // holds.
  ASSERT_EQ(0, SetFileTimes(file, TFileTimes{}, false, false, true));
  const int64_t now = NowFileTime().sec;
  const TFileTimes r = GetFileTimes(file, false);
  EXPECT_LE(std::llabs(r.CreationTime.sec - now), 60);
  EXPECT_LE(std::llabs(r.LastWriteTime.sec - now), 60);

  // A folder, a missing file and an empty path all give the zero time, so a caller cannot tell
  // them apart by this result.
  EXPECT_TRUE(GetFileLastWriteTime(dir.Path()).IsZero());
  EXPECT_TRUE(GetFileLastWriteTime(dir / "missing").IsZero());
  EXPECT_TRUE(GetFileLastWriteTime("").IsZero());
  EXPECT_EQ(0, GetFileSize64(dir.Path()));
  EXPECT_FALSE(GetFileTimes(dir.Path(), false).Valid);
}

TEST(AttributesWin, RealBitsRoundTrip) {
  TTempDir dir;
  const std::string file = dir / "a.txt";
  ASSERT_TRUE(wintest::WriteFile(file, "a"));
  for (int attr : {faReadOnly, faHidden, faSystem, faArchive, faReadOnly | faHidden | faArchive}) {
    ASSERT_EQ(0, FileSetAttrLong(file, attr)) << attr;
    const int got = FileGetAttrLong(file);
    // Only these three bits are compared, since the system may add others such as the archive bit.
    EXPECT_EQ(attr & (faReadOnly | faHidden | faSystem), got & (faReadOnly | faHidden | faSystem)) << attr;
    // Wine marks every file for archiving; Windows keeps the bit as set
    if (attr & faArchive) {
      EXPECT_TRUE(got & faArchive) << attr;
    }
  }
  ASSERT_EQ(0, FileSetAttrLong(file, 0));
  EXPECT_EQ(0, FileGetAttrLong(file) & (faReadOnly | faHidden | faSystem));
  EXPECT_TRUE(FileGetAttrLong(dir.Path()) & faDirectory);
  // -1 has all its bits set, so a caller must compare with it before testing single bits: -1 &
  // faDirectory is not zero, and a missing file would look like a folder.
  EXPECT_EQ(-1, FileGetAttrLong(dir / "missing"));
}

TEST(AttributesWin, ReleasePlaceClearsReadOnlyOfAPlainFile) {
  TTempDir dir;
  ASSERT_TRUE(wintest::WriteFile(dir / "ro.txt", "r"));
  ASSERT_EQ(0, FileSetAttrLong(dir / "ro.txt", faReadOnly));
  TTargetTree tree;
  ASSERT_TRUE(tree.Open(dir.Path()));
  TDestPlace place;
  TTreeFailure fail;
  ASSERT_TRUE(tree.Place(dir / "ro.txt", false, place, fail));
  // StatPlace is asked anew after the release, so the second answer comes from the file and not
  // from a value kept in place.
  EXPECT_TRUE(StatPlace(place).ReadOnly);
  EXPECT_TRUE(ReleasePlace(place));
  EXPECT_FALSE(StatPlace(place).ReadOnly);
  // The root is recognised with a delimiter at its end too, although it was opened without one.
  EXPECT_TRUE(tree.IsRootFolder(dir.Path() + "\\"));
}

TEST(NamesWin, CharactersOutsideWindows1252) {
  TTempDir dir;
  // Greek, Cyrillic, CJK and a character beyond the BMP (a surrogate pair)
  const std::string name =
      "\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1-\xD0\x96-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.txt";
  const std::string file = dir / name;
  ASSERT_NO_FATAL_FAILURE(CreateWithText(file, "abc"));
  // The name has gone from UTF-8 to UTF-16 and back. A character replaced on the way, or a
  // surrogate pair split, would make it differ.
  EXPECT_EQ(std::vector<std::string>{name}, wintest::ListDir(dir.Path()));
}

// Settings under a user folder outside the ANSI code page (C:\users\Jörg-Ж):
// written whole by the wide name, replaced, read back, nothing left beside.
TEST(NamesWin, SettingsTextWrittenAndReplacedByItsWideName) {
  TTempDir dir;
  const std::string folder = dir / "J\xC3\xB6rg-\xD0\x96";
  ASSERT_TRUE(ForceDirectoriesLong(folder));
  const std::string file = folder + "\\tsrestore.ini";
  // The second text is shorter than the first, so an overwrite in place that did not cut the file
  // would leave the first one's tail behind.
  for (const std::string text : {"[Main]\r\nSource=E:\\Backup\r\n", "[Main]\r\nSource=D:\\\r\n"}) {
    ASSERT_TRUE(ReplaceFileText(file, text));
    std::string read;
    bool found = false;
    ASSERT_TRUE(ReadRegularFile(file, 1 << 20, read, found));
    EXPECT_EQ(text, read);
    EXPECT_EQ(std::vector<std::string>{"tsrestore.ini"}, wintest::ListDir(folder));
    EXPECT_EQ(0, FileGetAttrLong(file) & (faHidden | faReadOnly));
  }
}

TEST(NamesWin, LetterCaseIsIgnored) {
  TTempDir dir;
  ASSERT_TRUE(wintest::WriteFile(dir / "MiXeD-\xC3\x84.txt", "m"));  // Ä
  EXPECT_TRUE(FileExistsLong(dir / "mixed-\xC3\xA4.TXT"));           // ä
  EXPECT_TRUE(SamePath("C:\\Ab\\\xC3\x9C", "c:\\aB\\\xC3\xBC"));     // Ü, ü
  EXPECT_FALSE(SamePath("C:\\Ab", "C:\\Abc"));
  EXPECT_TRUE(PathIsBelowOrSame("C:\\DATA\\x", "c:\\data"));
  // "c:\data" is the leading text of "C:\database", yet the match must end at a delimiter or at
  // the end of the path.
  EXPECT_FALSE(PathIsBelowOrSame("C:\\database", "c:\\data"));
}

TEST(FoldersWin, EmptyAndMissing) {
  TTempDir dir;
  // A missing folder counts as empty, so this answer does not prove that the folder exists.
  EXPECT_TRUE(IsDirEmpty(dir / "missing"));
  EXPECT_TRUE(IsDirEmpty(dir.Path()));
  ASSERT_TRUE(ForceDirectoriesLong(dir / "only\\empty"));
  // A subfolder is content even when it is empty itself, while CountFiles below counts files alone
  // and gives 0.
  EXPECT_FALSE(IsDirEmpty(dir / "only"));
  EXPECT_EQ(0, CountFiles(dir.Path(), true));
}

// A junction (mount point) from Link to Target, made as mklink /J does.
bool MakeJunction(const std::string& Link, const std::string& Target) {
  if (!CreateDirectoryW(win::LongW(Link).c_str(), nullptr)) return false;
  // Backup semantics are needed to open a folder at all, and the reparse flag opens the folder
  // itself instead of following a link.
  HANDLE h = CreateFileW(win::LongW(Link).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const std::wstring subst = L"\\??\\" + win::Widen(Target), print = win::Widen(Target);
  // The lengths are in bytes, two for each UTF-16 unit, and leave out the closing zero.
  const USHORT substBytes = static_cast<USHORT>(subst.size() * 2), printBytes = static_cast<USHORT>(print.size() * 2);
  // the layout of REPARSE_DATA_BUFFER for a mount point
  std::vector<uint8_t> buf(8 + 8 + substBytes + 2 + printBytes + 2, 0);
  auto put16 = [&](size_t at, USHORT v) { std::memcpy(buf.data() + at, &v, 2); };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buf.data(), &tag, 4);
  // The data length leaves out the 8 bytes of tag, length and reserved field. For the target C:\t
  // the names take 16 and 8 bytes, the buffer is 8 + 8 + 16 + 2 + 8 + 2 = 44 and this field 36.
  put16(4, static_cast<USHORT>(buf.size() - 8));
  put16(8, 0);
  put16(10, substBytes);
  // The print name starts after the substitute name and its two zero bytes, counted from the start
  // of the names: 18 for C:\t.
  put16(12, static_cast<USHORT>(substBytes + 2));
  put16(14, printBytes);
  // The names begin at byte 16, after the header and the four offset and length fields. The zeros
  // between and after them are there from the buffer's construction.
  std::memcpy(buf.data() + 16, subst.data(), substBytes);
  std::memcpy(buf.data() + 16 + substBytes + 2, print.data(), printBytes);
  DWORD done = 0;
  const bool ok = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buf.data(), static_cast<DWORD>(buf.size()), nullptr, 0,
                                  &done, nullptr);
  CloseHandle(h);
  return ok;
}

TEST(JunctionsWin, ReparsePointsAreJunctionsAndLoopsAreFound) {
  TTempDir dir;
  ASSERT_TRUE(ForceDirectoriesLong(dir / "tree\\sub"));
  ASSERT_TRUE(ForceDirectoriesLong(dir / "elsewhere"));
  ASSERT_TRUE(wintest::WriteFile(dir / "elsewhere\\x.txt", "x"));
  // "up" points back to a parent of its own and so forms a loop; "away" leads to a folder outside
  // the tree.
  if (!MakeJunction(dir / "tree\\sub\\up", dir / "tree") || !MakeJunction(dir / "tree\\away", dir / "elsewhere"))
    GTEST_SKIP() << "this system makes no junctions (error " << GetLastError() << ")";
  EXPECT_TRUE(IsJunction(dir / "tree\\sub\\up", false));
  EXPECT_TRUE(IsJunction(dir / "tree\\away", false));
  EXPECT_FALSE(IsJunction(dir / "tree\\sub", false));
  // only a link to one of its own parents is a loop
  EXPECT_TRUE(IsJunction(dir / "tree\\sub\\up", true));
  EXPECT_FALSE(IsJunction(dir / "tree\\away", true));
  EXPECT_TRUE(SamePath(dir / "elsewhere", GetLinkTarget(dir / "tree\\away")));
  EXPECT_TRUE(FileGetAttrLong(dir / "tree\\away", false) & faReparsePoint);
  // the target tree never walks through one
  TTargetTree tree;
  ASSERT_TRUE(tree.Open(dir / "tree"));
  TDestPlace place;
  TTreeFailure fail;
  // x.txt does exist behind the junction, so the refusal comes from the link and not from a
  // missing file.
  EXPECT_FALSE(tree.Place(dir / "tree\\away\\x.txt", true, place, fail));
  EXPECT_TRUE(fail.IsLink);
  // deleting the tree removes the junction, never what it points to
  EXPECT_TRUE(DeleteDirectory(dir / "tree"));
  EXPECT_EQ("x", wintest::ReadFile(dir / "elsewhere\\x.txt"));
}

TEST(TempFilesWin, CommitReplacesButAReadOnlyTargetRefuses) {
  TTempDir dir;
  ASSERT_TRUE(wintest::WriteFile(dir / "t.txt", "old"));
  std::string temp;
  auto f = CreateTempIn(dir.Path(), "t.txt", temp);
  ASSERT_TRUE(f);
  // CommitTempIn takes the folder and the leaf apart, while CreateTempIn gave the full path.
  const std::string leaf = temp.substr(temp.find_last_of('\\') + 1);
  EXPECT_EQ(0u, leaf.find(".t.txt.tsr-"));
  ASSERT_EQ(3, f->Write("new", 3));
  // The stream must be closed first: Windows can refuse to rename a file that is still open.
  f.reset();
  ASSERT_EQ(0, FileSetAttrLong(dir / "t.txt", faReadOnly));
  // A refused commit leaves both files as they were, so the same temporary file can be committed
  // again below.
  EXPECT_NE(0, CommitTempIn(dir.Path(), leaf, "t.txt"));
  EXPECT_EQ("old", wintest::ReadFile(dir / "t.txt"));
  ASSERT_EQ(0, FileSetAttrLong(dir / "t.txt", 0));
  EXPECT_EQ(0, CommitTempIn(dir.Path(), leaf, "t.txt"));
  EXPECT_EQ("new", wintest::ReadFile(dir / "t.txt"));
  // The temporary name is gone: the file was moved into place, not copied.
  EXPECT_EQ(std::vector<std::string>{"t.txt"}, wintest::ListDir(dir.Path()));
}

TEST(SettingsFileWin, ReadOnlyFromAFileOnDisk) {
  TTempDir dir;
  ASSERT_TRUE(wintest::WriteFile(dir / "Tessary.cfg", "[Language]\r\nLangID=de\r\n"));
  ASSERT_TRUE(ForceDirectoriesLong(dir / "folder"));
  // a pipe that no one writes: reading it would wait for ever
  const std::string pipe = "\\\\.\\pipe\\tsr-settings-" + std::to_string(GetCurrentProcessId());
  // The server end stays open through all the cases, so the pipe exists while its path is tried.
  // It must be found but not read.
  HANDLE server = CreateNamedPipeW(win::Widen(pipe).c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096,
                                   4096, 0, nullptr);
  ASSERT_NE(server, INVALID_HANDLE_VALUE);
  const struct {
    std::string Path;
    bool Read, Found;
    std::string Text;
  } cases[] = {
      {dir / "Tessary.cfg", true, true, "[Language]\r\nLangID=de\r\n"},
      {dir / "missing.cfg", false, false, ""},
      {dir / "missing\\below.cfg", false, false, ""},
      {dir / "folder", false, true, ""},
      {pipe, false, true, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Path);
    std::string text = "old";
    // Preset to the opposite of what is expected, so the call must set it itself in each case; the
    // old text must likewise be replaced, or emptied when nothing is read.
    bool found = !c.Found;
    EXPECT_EQ(ReadRegularFile(c.Path, kSettingsMaxBytes, text, found), c.Read);
    EXPECT_EQ(found, c.Found);
    EXPECT_EQ(text, c.Text);
  }
  CloseHandle(server);
  std::string text;
  bool found = false;
  // The file holds 23 bytes. One over the bound is refused, not cut to its first 10 bytes, and
  // still reported as found.
  EXPECT_FALSE(ReadRegularFile(dir / "Tessary.cfg", 10, text, found));  // larger than the bound
  EXPECT_TRUE(found);
}

TEST(SystemInfoWin, UsableProcessorsAreThoseOfTheAffinityMask) {
  DWORD_PTR process = 0, system = 0;
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  int n = 0;
  // m & (m - 1) clears the lowest bit that is set, so the loop runs once for each processor: 1011
  // becomes 1010, 1000 and 0, which counts 3.
  for (DWORD_PTR m = process; m != 0; m &= m - 1) ++n;
  EXPECT_EQ(UsableProcessors(), n);
}

}  // namespace
}  // namespace tsr
