// Archives made at test time by real zip programs and by our own writer:
// every one is read and extracted, and every file compared byte for byte.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "crypto/AesLib.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "workers/ZipTestSupport.h"
#include "format/zip/ZipFileList.h"
#include "format/zip/ZipEntry.h"
#include "writers/ZipWriter.h"

namespace tsr {
namespace {

using namespace tsr::ziptest;

using test::SevenZip;

// A source tree with a sub-folder, an empty file, an empty folder, a UTF-8
// name, a compressible and an incompressible file.
void MakeTree(const std::string& root) {
  // Making the deepest folder also makes root and sub, which the callers have not created.
  ForceDirectoriesLong(root + "/sub/deeper");
  // No file lies in it, so comparing file maps cannot show whether it came back; the first test
  // asks for the folder itself.
  ForceDirectoriesLong(root + "/empty dir");
  std::string text;
  // The lines differ just in their number, so they pack well: 20000 times 19 fixed bytes plus
  // 88890 digits give 468890 bytes.
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of some text\n";
  test::WriteFileText(root + "/text.txt", text);
  test::WriteFileBytes(root + "/sub/random.bin", test::RandomBytes(1500000, 7));
  // A hex escape swallows all hex digits that follow it, so a character such as p, a space or a
  // dot has to come next; a letter from a to f there would change the name.
  test::WriteFileText(root + "/sub/deeper/\xC3\xA4pfel \xE6\x97\xA5\xE6\x9C\xAC.txt", "umlaut and kanji");
  test::WriteFileText(root + "/empty.txt", "");
}

TEST(ZipInterop, InfoZipTreeWithFoldersEmptyFileAndUtf8Name) {
  if (!test::HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir t;
  MakeTree(t / "src");
  ::chmod((t / "src/text.txt").c_str(), 0750);
  ::chmod((t / "src/sub/random.bin").c_str(), 0444);
  // The second is even because a DOS time counts in twos; an odd one could not come back
  // unchanged, and the st_mtime comparison at the end would fail.
  ASSERT_EQ(0, test::Run("touch -d '2021-03-04 05:06:08' '" + t / "src/text.txt" + "'"));
  // -X keeps the extra fields with Unix times out of the archive, which leaves the DOS time as the
  // source. The archive goes one level up so that zip does not meet its own output in the tree.
  ASSERT_EQ(0, test::Run("cd '" + t / "src" + "' && zip -q -r -X ../a.zip ."));

  TZipRead zip(t / "a.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  const TZipFileList& dir = zip.Directory();
  int emptyFile = dir.IndexOf("EMPTY.TXT");  // lookups ignore letter case
  ASSERT_GE(emptyFile, 0);
  EXPECT_FALSE(dir.Objects(emptyFile)->IsDir) << "a zero-length file is a file";
  int emptyDir = dir.IndexOf("empty dir/");
  ASSERT_GE(emptyDir, 0);
  EXPECT_TRUE(dir.Objects(emptyDir)->IsDir);
  EXPECT_GE(dir.IndexOf("sub/deeper/\xC3\xA4pfel \xE6\x97\xA5\xE6\x9C\xAC.txt"), 0);
  // \xC3\x84 is the capital of \xC3\xA4, so the lookup has to fold letters beyond ASCII too.
  EXPECT_GE(dir.IndexOf("SUB\\DEEPER\\\xC3\x84PFEL \xE6\x97\xA5\xE6\x9C\xAC.TXT"), 0) << "\\ and case fold";

  ExtractAll(zip, t / "out");
  EXPECT_EQ(TreeFiles(t / "src"), TreeFiles(t / "out"));
  EXPECT_TRUE(DirectoryExistsLong(t / "out/empty dir"));
  // Unix permissions of the archive come back, read-only included
  EXPECT_EQ(0750u, ModeOf(t / "out/text.txt"));
  EXPECT_EQ(0444u, ModeOf(t / "out/sub/random.bin"));
  // the time comes from the DOS date-time of the entry (two-second steps)
  struct stat st {};
  ASSERT_EQ(0, ::stat((t / "out/text.txt").c_str(), &st));
  struct stat src {};
  // Both times come from stat, not from a fixed number of seconds: touch reads its date as local
  // time, so such a number would hold in one time zone only.
  ASSERT_EQ(0, ::stat((t / "src/text.txt").c_str(), &src));
  EXPECT_EQ(src.st_mtime, st.st_mtime);
}

TEST(ZipInterop, InfoZipStoredMembersAndSetIdBitsDropped) {
  if (!test::HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir t;
  MakeTree(t / "src");
  ::chmod((t / "src/text.txt").c_str(), 06755);
  // -0 stores even the text that would shrink, which is why each file's method must be 0 below.
  ASSERT_EQ(0, test::Run("cd '" + t / "src" + "' && zip -q -0 -r ../a.zip ."));
  TZipRead zip(t / "a.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  for (const auto& item : zip.Directory()) {
    if (!item.Header->IsDir) {
      EXPECT_EQ(0, item.Header->CompMethode) << item.Name;
    }
  }
  ExtractAll(zip, t / "out");
  EXPECT_EQ(TreeFiles(t / "src"), TreeFiles(t / "out"));
  // 06755 is 04000 for set-user-ID, 02000 for set-group-ID and 0755 for the rest; only that rest
  // may come back.
  EXPECT_EQ(0755u, ModeOf(t / "out/text.txt")) << "set-id bits are never restored";
}

TEST(ZipInterop, InfoZipTraditionalEncryptionDecryptsWithThePassword) {
  if (!test::HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  TempDir t;
  test::WriteFileText(t / "f.txt", "secret text");
  ASSERT_EQ(0, test::Run("cd '" + t.Path() + "' && zip -q -P pw z.zip f.txt"));
  TZipRead zip(t / "z.zip", Utf8ToCp1252("pw"));
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  ASSERT_EQ(1, zip.Directory().Count());
  const TPkHeader& h = *zip.Directory().Objects(0);
  // Encryption alone is no reason to mark an entry as unreadable; the password matters once
  // ExtractToFile runs.
  EXPECT_EQ(errNone, h.ErrCode);
  EXPECT_TRUE(h.Encrypted());
  ASSERT_TRUE(ZipOk(zip.ExtractToFile(h, t / "f.out")));
  EXPECT_EQ("secret text", test::ReadFileText(t / "f.out"));
}

// One run of the 7-Zip test. Name becomes part of the test's name, so it has to be unique and made
// of letters and digits.
struct SevenCase {
  const char* Name;
  const char* Method;  // -mm value
  // Stands in single quotes in the shell command, so it may hold spaces and a comma but no single
  // quote.
  const char* Password;
};

class ZipSevenZip : public ::testing::TestWithParam<SevenCase> {};

TEST_P(ZipSevenZip, Aes256ArchiveExtractsWithItsPassword) {
  const std::string sz = SevenZip();
  if (sz.empty()) GTEST_SKIP() << "7zz is not installed";
  const SevenCase& c = GetParam();
  TempDir t;
  MakeTree(t / "src");
  // The password follows -p without a gap, inside the same quotes, since 7-Zip takes it as part of
  // that switch.
  ASSERT_EQ(0, test::Run("cd '" + t / "src" + "' && " + sz + " a -bd -bso0 -tzip -mem=AES256 -mm=" + c.Method + " '-p" +
                         c.Password + "' ../a.zip . >/dev/null"));
  // Opened without a password: the directory is not encrypted and must be readable all the same.
  TZipRead zip(t / "a.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  int big = zip.Directory().IndexOf("sub/random.bin");
  ASSERT_GE(big, 0);
  const TPkHeader& h = *zip.Directory().Objects(big);
  // 99 is the method number of WinZip's AES scheme; the method that packed the data stands in the
  // entry's AES block.
  EXPECT_EQ(99, h.CompMethode);
  EXPECT_EQ(3, h.EncMode) << "AES-256 whatever the password's length";
  EXPECT_TRUE(h.Encrypted());

  // without a password: errDecrypt and nothing written
  EXPECT_EQ(TErrorCode::Of(opZip, ecError, errDecrypt), zip.ExtractToFile(h, t / "nopw.bin").Code);
  EXPECT_FALSE(FileExistsLong(t / "nopw.bin"));

  // a wrong password fails before any output
  zip.InitEncryption(Utf8ToCp1252(std::string(c.Password) + "x"), 0);
  {
    const TZipResult r = zip.ExtractToFile(h, t / "wrong.bin");
    EXPECT_EQ(TErrorCode::Of(opZip, ecError, errDecrypt), r.Code);
    EXPECT_EQ("Error: Decryption failed", r.Text);
  }
  EXPECT_FALSE(FileExistsLong(t / "wrong.bin"));

  // The two failures before must not spoil the open reader: with the right password the same
  // object extracts the whole tree.
  zip.InitEncryption(Utf8ToCp1252(c.Password), 0);
  ExtractAll(zip, t / "out");
  EXPECT_EQ(TreeFiles(t / "src"), TreeFiles(t / "out"));
}

// The lambda names the runs, as in
// Methods/ZipSevenZip.Aes256ArchiveExtractsWithItsPassword/Stored. "Copy" is what 7-Zip calls
// storing.
INSTANTIATE_TEST_SUITE_P(Methods, ZipSevenZip,
                         ::testing::Values(SevenCase{"Deflate", "Deflate", "pw"},
                                           SevenCase{"Stored", "Copy",
                                                     "a much longer passphrase of 50 characters, yes"}),
                         [](const auto& info) { return std::string(info.param.Name); });

// Python's zipfile: Zip64 records forced, data descriptors written through an
// unseekable stream, an archive comment that contains a false end signature,
// entry comments, stored and deflated members.
TEST(ZipInterop, PythonZip64DescriptorsAndComments) {
  TempDir t;
  const std::string script = t / "mk.py";
  // A raw string: \n and \x05 reach Python as written and are decoded there. Unseekable offers
  // write but no seek, so zipfile cannot go back to fill in a local header and puts sizes and CRC
  // behind the data.
  test::WriteFileText(script, R"PY(
import io, sys, zipfile, random
random.seed(5)
blob = bytes(random.getrandbits(8) for _ in range(300000))
text = b"".join(b"row %d\n" % i for i in range(50000))
class Unseekable(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
def fill(zf):
    for name, data, method in [("blob.bin", blob, zipfile.ZIP_STORED), ("text.txt", text, zipfile.ZIP_DEFLATED),
                               ("dir/empty.txt", b"", zipfile.ZIP_DEFLATED), ("dir/stored-empty", b"", zipfile.ZIP_STORED)]:
        zi = zipfile.ZipInfo(name, date_time=(2020, 1, 2, 3, 4, 6))
        zi.compress_type = method
        zi.comment = ("comment of " + name).encode()
        with zf.open(zi, "w", force_zip64=True) as w:
            w.write(data)
    zf.comment = b"archive comment PK\x05\x06 with a false end signature"
with zipfile.ZipFile(sys.argv[1], "w", allowZip64=True) as zf:
    fill(zf)
with open(sys.argv[2], "wb") as raw:
    with zipfile.ZipFile(Unseekable(raw), "w", allowZip64=True) as zf:
        fill(zf)
open(sys.argv[3] + "/blob.bin", "wb").write(blob)
open(sys.argv[3] + "/text.txt", "wb").write(text)
)PY");
  // The script opens its two expected files in this folder and creates no folder itself, so this
  // has to come first. The two empty files are made here because the script does not write them.
  ForceDirectoriesLong(t / "expect/dir");
  test::WriteFileText(t / "expect/dir/empty.txt", "");
  test::WriteFileText(t / "expect/dir/stored-empty", "");
  ASSERT_EQ(0, test::Run("python3 '" + script + "' '" + t / "seek.zip" + "' '" + t / "stream.zip" + "' '" +
                         t / "expect" + "'"));
  for (const char* archive : {"seek.zip", "stream.zip"}) {
    SCOPED_TRACE(archive);
    TZipRead zip(t / archive);
    ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
    // Four files and no entry for dir itself, so extraction has to create that folder from the
    // names.
    ASSERT_EQ(4, zip.Directory().Count());
    bool sawDescriptor = false;
    for (const auto& item : zip.Directory()) {
      EXPECT_FALSE(item.Header->IsDir) << item.Name;
      sawDescriptor |= item.Header->HasDataDescriptor();
    }
    // seek.zip must have no descriptor and stream.zip at least one; otherwise both archives would
    // test the same layout.
    EXPECT_EQ(std::string(archive) == "stream.zip", sawDescriptor);
    // Each archive gets its own folder, so a file left by the first cannot hide one missing from
    // the second.
    const std::string out = t / (std::string("out-") + archive);
    ExtractAll(zip, out);
    EXPECT_EQ(TreeFiles(t / "expect"), TreeFiles(out));
  }
}

// More than 65,535 entries: the count lives only in the Zip64 end record.
TEST(ZipInterop, PythonArchiveWithSeventyThousandEntries) {
  TempDir t;
  // The \n has to be a real line break, since Python does not accept a with statement after a
  // semicolon.
  ASSERT_EQ(0, test::Run("python3 -c \"import zipfile,sys\nwith zipfile.ZipFile(sys.argv[1],'w') as z:\n"
                         " [z.writestr('d%d/f%05d.txt' % (i % 7, i), str(i)) for i in range(70000)]\" '" +
                         t / "many.zip" + "'"));
  TZipRead zip(t / "many.zip");
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  ASSERT_EQ(70000, zip.Directory().Count());
  // The last entry written: 69999 is 7 * 9999 + 6, hence folder d6, and its content is its own
  // number.
  int i = zip.Directory().IndexOf("d6/f69999.txt");
  ASSERT_GE(i, 0);
  ASSERT_TRUE(ZipOk(zip.ExtractToFile(*zip.Directory().Objects(i), t / "f.txt")));
  EXPECT_EQ("69999", test::ReadFileText(t / "f.txt"));
}

// Our own writer: AES of each key strength, stored and deflated, DOS names.
TEST(ZipInterop, OwnWriterAesStrengthsAndMethods) {
  TempDir t;
  std::vector<tools::TZipEntrySpec> specs;
  std::map<std::string, std::vector<uint8_t>> expect;
  int n = 0;
  for (int strength : {1, 2, 3}) {
    for (bool deflate : {false, true}) {
      // Three strengths, two methods and three sizes make 18 encrypted members, among them empty
      // ones that still carry AES data.
      for (size_t size : {size_t(0), size_t(70000), size_t(1200000)}) {
        tools::TZipEntrySpec s;
        // Strength 1, stored and empty gives "aes1s/0.bin". The digit at index 3 is read back
        // below, so the prefix must stay three letters long.
        s.Name = "aes" + std::to_string(strength) + (deflate ? "d" : "s") + "/" + std::to_string(size) + ".bin";
        // A new seed for each member, so that two non-empty members swapped by mistake would show.
        s.Data = test::RandomBytes(size, static_cast<uint32_t>(++n));
        // Half of one letter gives deflate something to pack, while the random half keeps the
        // packed data large.
        if (size > 0 && deflate) std::fill(s.Data.begin(), s.Data.begin() + static_cast<long>(size / 2), 'x');
        s.Deflate = deflate;
        s.Password = "pass";
        s.AesStrength = strength;
        s.DosTime = 0x5A8C6000;
        expect[s.Name] = s.Data;
        specs.push_back(s);
      }
    }
  }
  // The reader gets a password for the whole archive and must still leave a member alone that is
  // not encrypted.
  tools::TZipEntrySpec plain;
  plain.Name = "plain.txt";
  plain.Data = {'h', 'i'};
  plain.DosTime = 0x5A8C6000;
  expect[plain.Name] = plain.Data;
  specs.push_back(plain);
  ASSERT_TRUE(tools::WriteZip(t / "own.zip", specs));

  TZipRead zip(t / "own.zip", "pass", 0);
  ASSERT_TRUE(ZipOk(zip.ReadDirectory()));
  ASSERT_EQ(static_cast<int>(specs.size()), zip.Directory().Count());
  for (const auto& item : zip.Directory()) {
    if (item.Name == "plain.txt") continue;
    // An AE-2 entry leaves its CRC field at zero, so the authentication code is what vouches for
    // the data.
    EXPECT_TRUE(item.Header->IsAE2) << item.Name;
    EXPECT_EQ(item.Name[3] - '0', item.Header->EncMode) << item.Name;
  }
  ExtractAll(zip, t / "out");
  // Comparing whole maps finds missing and surplus files as well as wrong bytes.
  EXPECT_EQ(expect, TreeFiles(t / "out"));
}

}  // namespace
}  // namespace tsr
