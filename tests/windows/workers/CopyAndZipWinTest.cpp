// The workers on Windows: a read-only target, the creation time carried
// over, a locked source, thread priorities, and zip names that Windows would
// take for something else.
#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>

#include "support/WinTestSupport.h"
#include "support/ZipOk.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "concurrency/OwnerQueue.h"
#include "platform/win/WinText.h"
#include "job/CopyThread.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipNames.h"
// the shared zip record writer, header-only: the Windows build has no writers library
#include "../../../tools/writers/ZipRecords.h"

namespace tsr {
namespace {

using wintest::TTempDir;

// The handler is set before Resume so that it is in place when the thread starts. After WaitFor
// the error code and the files on disk are final and can be read without a race.
void RunWorker(TCopyThread& W) {
  W.SetOnProgress([](TFileAction, int64_t) {});
  W.Resume();
  W.WaitFor();
}

// Finds temporary files by the ".tsr-" in their names. Only the folder itself is searched, not its
// subfolders; an empty result means the worker cleaned up.
std::vector<std::string> Leftovers(const std::string& Dir) {
  std::vector<std::string> out;
  for (const auto& n : wintest::ListDir(Dir))
    if (n.find(".tsr-") != std::string::npos) out.push_back(n);
  return out;
}

TEST(CopyThreadWin, ReadOnlyTargetFailsWithCreateErrorUnlessReleased) {
  TTempDir dir;
  ASSERT_TRUE(wintest::WriteFile(dir / "src", "new content"));
  ASSERT_TRUE(wintest::WriteFile(dir / "dst", "old"));
  ASSERT_EQ(0, FileSetAttrLong(dir / "dst", faReadOnly));
  {
    TCopyThread w(dir / "src", dir / "dst", true);
    RunWorker(w);
    EXPECT_EQ(TErrorCode::Of(opCopy, ecError, errCreate), w.ErrorCode());  // the copy operation's errCreate
    // A failed copy must leave the old target whole, neither emptied nor half overwritten.
    EXPECT_EQ("old", wintest::ReadFile(dir / "dst"));
  }
  // Only the attribute changes between the two runs, so the success below shows that it alone
  // caused the failure above.
  ASSERT_EQ(0, FileSetAttrLong(dir / "dst", 0));  // released
  {
    TCopyThread w(dir / "src", dir / "dst", true);
    RunWorker(w);
    EXPECT_EQ(TErrorCode{}, w.ErrorCode());
    EXPECT_EQ("new content", wintest::ReadFile(dir / "dst"));
  }
  EXPECT_TRUE(Leftovers(dir.Path()).empty());
}

TEST(CopyThreadWin, WriteTimeComesAlongAndTheCopyKeepsItsOwnCreationTime) {
  TTempDir dir;
  // 2 * 524288 + 1000 = 1049576 bytes, so the length is no multiple of 0x80000 and the copy has an
  // odd tail to carry.
  const std::string data(0x80000 * 2 + 1000, 'd');
  ASSERT_TRUE(wintest::WriteFile(dir / "src", data));
  // The three times lie 50000000 seconds apart, so one taken for another would show in the
  // comparisons below.
  TFileTimes t;
  t.Valid = true;
  t.CreationTime = {1300000000, 500000000};
  t.LastAccessTime = {1350000000, 0};
  t.LastWriteTime = {1400000000, 250000000};
  ASSERT_EQ(0, SetFileTimes(dir / "src", t, false, false, true));
  // Wine has no creation time to keep on a Linux file system (see FileTimesWin)
  const bool creationKept = !wintest::UnderWine();
  if (creationKept) {
    // Makes sure the old creation time really took on the source; without that the last comparison
    // would prove nothing.
    ASSERT_EQ(t.CreationTime, GetFileTimes(dir / "src", false).CreationTime);
  }
  const std::string dst = dir / "copy";
  TCopyThread w(dir / "src", dst, true);
  RunWorker(w);
  EXPECT_EQ(TErrorCode{}, w.ErrorCode());
  const TFileTimes r = GetFileTimes(dst, false);  // before a read changes the access time
  EXPECT_EQ(data, wintest::ReadFile(dst));
  EXPECT_EQ(t.LastWriteTime, r.LastWriteTime);
  if (creationKept) {
    EXPECT_GT(r.CreationTime.sec, t.CreationTime.sec);  // the copy's own
  }
  EXPECT_TRUE(Leftovers(dir.Path()).empty());
}

// Another program holds the source open without sharing: the open fails
// with its code and nothing is written (POSIX modes stand for this on Linux).
TEST(CopyThreadWin, SourceLockedByAnotherProgramGivesOpenError) {
  TTempDir dir;
  ASSERT_TRUE(wintest::WriteFile(dir / "src", "locked"));
  // Share mode 0 makes every further open of the file fail with a sharing violation until this
  // handle is closed.
  HANDLE lock = CreateFileW(win::LongW(dir / "src").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, lock);
  {
    TCopyThread w(dir / "src", dir / "dst", true);
    RunWorker(w);
    EXPECT_EQ(TErrorCode::Of(opCopy, ecError, errOpen), w.ErrorCode());
  }
  // The lock has to go before the second half, which copies the same source and must fail on its
  // target alone.
  CloseHandle(lock);
  // The exact listing rules out both a target and a temporary file.
  EXPECT_EQ((std::vector<std::string>{"src"}), wintest::ListDir(dir.Path()));
  // a folder where the file should go
  ASSERT_TRUE(ForceDirectoriesLong(dir / "adir"));
  // The source opens now, so the code moves from errOpen to errCreate.
  TCopyThread w(dir / "src", dir / "adir", true);
  RunWorker(w);
  EXPECT_EQ(TErrorCode::Of(opCopy, ecError, errCreate), w.ErrorCode());
  // The copy must not be put inside the folder under some other name either.
  EXPECT_TRUE(wintest::ListDir(dir / "adir").empty());
  EXPECT_TRUE(Leftovers(dir.Path()).empty());
}

// The system's own message for a Win32 error, without its full stop.
std::string SystemMessage(DWORD Error) {
  wchar_t buf[512];
  // Language 0 lets the system choose the language, so the text is not tied to English.
  // IGNORE_INSERTS leaves placeholders as they are, since no arguments are passed. The result is 0
  // if there is no message.
  DWORD n =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, Error, 0, buf, 512, nullptr);
  std::string text = win::Narrow(buf, static_cast<int>(n));
  // System messages end in a full stop and a line break, so "in use.\r\n" becomes "in use".
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  return text;
}

TEST(CopyThreadWin, TargetHeldByAnotherProgramSaysSo) {
  TTempDir dir;
  ASSERT_TRUE(wintest::WriteFile(dir / "src", "new content"));
  ASSERT_TRUE(wintest::WriteFile(dir / "dst", "old"));
  // another program holds the target open and shares nothing
  HANDLE lock = CreateFileW(win::LongW(dir / "dst").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(INVALID_HANDLE_VALUE, lock);
  TCopyThread w(dir / "src", dir / "dst", true);
  RunWorker(w);
  // Closed only after the worker has ended, so the target was held throughout, and before ReadFile
  // below, which could not open it otherwise.
  CloseHandle(lock);
  EXPECT_EQ(TErrorCode::Of(opCopy, ecError, errCreate), w.ErrorCode());
  // the reason is the system's: the file is in use (not "access denied", which
  // is what replacing an open file answers)
  const std::string why = SystemErrorText(w.SysError());
  EXPECT_EQ(why, SystemMessage(ERROR_SHARING_VIOLATION));
  // Two empty texts would also compare equal above.
  EXPECT_FALSE(why.empty());
  EXPECT_EQ("old", wintest::ReadFile(dir / "dst"));
  EXPECT_TRUE(Leftovers(dir.Path()).empty());
}

// ---------------------------------------------------------------- zip names

using Bytes = std::string;
// A zip of stored members, each holding its own name as data.
Bytes StoredZip(const std::vector<std::string>& Names) {
  // Local records and data go straight into z, while the central records gather apart and are
  // appended once all offsets are known.
  Bytes z, central;
  for (const std::string& n : Names) {
    tools::TZipRecordFields f;
    f.Flags = 0x0800;  // UTF-8 names
    f.DosTime = 0x5A8C6000;
    // The data is the name itself, so the CRC is taken over the name, and both sizes are its
    // length because nothing is compressed.
    f.Crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(n.data()), n.size()));
    f.CSize = f.USize = static_cast<uint32_t>(n.size());
    f.ExtAttr = 0x20;
    // Must be read before the local header is appended: it is where this record starts. The first
    // is at 0; after "ok.txt" the next is 30 + 6 + 6 = 42 bytes on, given a header without extra
    // field.
    f.Offset = static_cast<uint32_t>(z.size());
    tools::PutLocalHeader(z, f, n);
    z += n;
    tools::PutCentralHeader(central, f, n);
  }
  // Taken before the central records are appended, as the end record needs the position where they
  // begin.
  const uint32_t cdAt = static_cast<uint32_t>(z.size());
  z += central;
  tools::PutEndRecord(z, static_cast<uint16_t>(Names.size()), static_cast<uint32_t>(central.size()), cdAt);
  return z;
}

TEST(ZipNamesWin, NamesWindowsWouldMisreadAreRefused) {
  const std::vector<std::string> bad = {
      "../x.txt",    "a\\..\\..\\x.txt", "C:\\..\\x.txt", "\\..\\x.txt", "CON",    "nul.txt", "Aux",
      "a/COM1",      "lpt9.log",         "PRN.",          "trail.",      "trail ", "dir./x",  "dir /x",
      "name:stream", "file.txt::$DATA",  "q?.txt",        "star*.txt",   "pipe|x",
  };
  // Near misses that must pass: CONSOLE only begins like CON, com10 has one digit too many, and
  // nul_x goes on after the device name without a dot.
  const std::vector<std::string> good = {"ok.txt", "dir/sub/ok.txt", "CONSOLE.txt", "com10.txt", "a.b.c", "nul_x"};
  // The bad names come first, so an index below bad.size() marks a bad entry in both loops.
  std::vector<std::string> all = bad;
  all.insert(all.end(), good.begin(), good.end());
  TTempDir dir;
  ASSERT_TRUE(wintest::WriteFile(dir / "h.zip", StoredZip(all)));
  ASSERT_TRUE(ForceDirectoriesLong(dir / "target"));
  TZipRead zip(dir / "h.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  // Bad names are still listed; they are turned down at extraction, not dropped while reading.
  ASSERT_EQ(static_cast<int>(all.size()), zip.Directory().Count());
  for (int i = 0; i < zip.Directory().Count(); ++i) {
    const std::string& listed = zip.Directory().Strings(i);
    const bool isBad = static_cast<size_t>(i) < bad.size();
    SCOPED_TRACE(listed);
    EXPECT_EQ(!isBad, IsSafeZipName(listed));
    if (!isBad) continue;
    std::string dest = listed;
    for (char& c : dest)
      if (c == '/') c = '\\';
    // The path is a plain join with the bad name in it, so the refusal has to come from
    // ExtractToFile itself.
    const TZipResult r = zip.ExtractToFile(*zip.Directory().Objects(i), dir / "target" + "\\" + dest);
    EXPECT_FALSE(r.Ok()) << "extracted";
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errExtract), r.Code);
    // The text tells a refused name from other failures that share errExtract.
    EXPECT_NE(std::string::npos, r.Text.find("and was refused")) << r.Text;
  }
  EXPECT_TRUE(wintest::ListDir(dir / "target").empty());
  // A name that climbed out with ".." would have left its file here, beside the target.
  EXPECT_EQ((std::vector<std::string>{"h.zip", "target"}), wintest::ListDir(dir.Path()));
  // the sound names extract
  for (int i = static_cast<int>(bad.size()); i < zip.Directory().Count(); ++i) {
    std::string name = zip.Directory().Strings(i);
    for (char& c : name)
      if (c == '/') c = '\\';
    // For "dir\sub\ok.txt" the last backslash is at 7 and substr(0, 8) gives "dir\sub\". Without a
    // backslash npos + 1 wraps to 0, which leaves the target folder itself.
    ForceDirectoriesLong(dir / "target" + "\\" + name.substr(0, name.find_last_of('\\') + 1));
    ASSERT_TRUE(ZipOk(zip.ExtractToFile(*zip.Directory().Objects(i), dir / "target" + "\\" + name)));
    EXPECT_EQ(zip.Directory().Strings(i), wintest::ReadFile(dir / "target" + "\\" + name));
  }
}

TEST(ZipNamesWin, AbsoluteNamesAreRestoredBelowTheTarget) {
  // Paired by index with the listed names: a drive, a leading backslash or a whole server and
  // share is taken off, and folders after it stay, as in "d/z.txt".
  const std::vector<std::string> stored = {"C:\\x.txt", "c:y.txt", "D:/d/z.txt", "\\abs.txt", "\\\\srv\\share\\u.txt"};
  const std::vector<std::string> listed = {"x.txt", "y.txt", "d/z.txt", "abs.txt", "u.txt"};
  TTempDir dir;
  ASSERT_TRUE(wintest::WriteFile(dir / "r.zip", StoredZip(stored)));
  TZipRead zip(dir / "r.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  ASSERT_EQ(static_cast<int>(stored.size()), zip.Directory().Count());
  for (int i = 0; i < zip.Directory().Count(); ++i) {
    SCOPED_TRACE(stored[static_cast<size_t>(i)]);
    EXPECT_EQ(listed[static_cast<size_t>(i)], zip.Directory().Strings(i));
    // The part taken off is not lost but kept in Root.
    EXPECT_FALSE(zip.Directory().Objects(i)->Root.empty());
    ASSERT_TRUE(IsSafeZipName(zip.Directory().Strings(i)));
    std::string name = zip.Directory().Strings(i);
    for (char& c : name)
      if (c == '/') c = '\\';
    // Also creates the target folder, which this test does not make beforehand.
    ForceDirectoriesLong(dir / "target" + "\\" + name.substr(0, name.find_last_of('\\') + 1));
    ASSERT_TRUE(ZipOk(zip.ExtractToFile(*zip.Directory().Objects(i), dir / "target" + "\\" + name)));
    // The content is the name as stored, prefix included, so it is compared with stored and not
    // with listed.
    EXPECT_EQ(stored[static_cast<size_t>(i)], wintest::ReadFile(dir / "target" + "\\" + name));
  }
  EXPECT_EQ((std::vector<std::string>{"r.zip", "target"}), wintest::ListDir(dir.Path()));
}

}  // namespace
}  // namespace tsr
