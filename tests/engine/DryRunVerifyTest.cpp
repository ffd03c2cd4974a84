// The hooks of the command line: a dry run lists and writes nothing; a
// verify run reads and checks every file without a target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "support/ZipOk.h"
#include "util/ErrorCodes.h"
#include "util/Endian.h"
#include "platform/FileLayer.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipEntry.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

// Tests the two run options that must leave the target untouched. With DryRun the engine hands the
// host a plan of decisions; with Verify it reads and checks the files, and the usual counters then
// mean passed and failed. Most cases build good input, damage chosen bytes and expect exactly the
// damaged file among the failures. Several run a restore and a verify over the same data, with
// separate targets, to show that both judge it alike and that only the restore creates files.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A backup folder with one file of every kind, and one bad file of each kind that can be checked.
void MakeBackup(const std::string& Root, bool WithBad) {
  MakeFile(Root + "/plain.txt", "plain");
  MakeDir(Root + "/sub");
  // ASSERT_TRUE needs a function returning void, and a failure here leaves just this helper, not
  // the test that called it.
  ASSERT_TRUE(tools::GzipToFile(Bytes("gz body"), Root + "/sub/packed.txt.gz"));
  tools::TGzOptions locked;
  locked.Password = "pw";
  ASSERT_TRUE(tools::GzipToFile(Bytes("gze body"), Root + "/sub/both.txt.gze", locked));
  WriteFileBytes(Root + "/sub/secret.doc.enc", tools::EncryptStream("pw", 0, Bytes("enc body")));
  if (!WithBad) return;
  std::vector<uint8_t> gz = tools::GzipBytes(RandomBytes(5000, 9));
  // The last 8 bytes are four of CRC and four of length, so the sixth from the end is the third
  // CRC byte. The packed data stays intact and only the checksum can reveal the damage.
  gz[gz.size() - 6] ^= 0x55;  // CRC in the trailer
  WriteFileBytes(Root + "/sub/crc.bin.gz", gz);
  std::vector<uint8_t> enc = tools::EncryptStream("pw", 0, Bytes("tampered body"));
  enc[enc.size() - 12] ^= 1;  // data under the authentication code
  WriteFileBytes(Root + "/tampered.enc", enc);
}

// A verify run over Selected in Directory mode, as a host without a terminal
// answers: the known password, and a failure when it does not fit.
void SetVerifyRun(TRestoreEngine& Engine, ScriptedHost& Host, const std::string& Selected, const std::string& Target) {
  // The target is set although nothing may be written there, so that the tests can check it was
  // not created.
  SetDirectoryMode(Engine.Options, Selected, Target);
  Engine.Options.Verify = true;
  Host.PasswordPolicy = KnownPassword("pw");
}

TEST(DryRun, ListsDecisionsAndWritesNothing) {
  TempDir dir;
  MakeBackup(dir / "backup", false);
  ScriptedHost host;
  TRestoreEngine engine(host);
  SetDirectoryMode(engine.Options, dir / "backup", dir / "out");
  engine.Options.DryRun = true;
  EXPECT_EQ(engine.Run(), TRunEnd::Completed);
  EXPECT_FALSE(Exists(dir / "out"));  // not even folders
  EXPECT_TRUE(host.Questions.empty());
  EXPECT_TRUE(host.PasswordRequests.empty());
  ASSERT_EQ(host.Plan.size(), 4u);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const TPlanItem& p : host.Plan) {
    EXPECT_TRUE(p.Restore);
    EXPECT_FALSE(p.TargetExists);
    pairs.push_back({p.Source, p.Target});
  }
  // The order in which the walk lists the files is not part of this test, so the pairs are sorted
  // before comparing.
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {dir / "backup/plain.txt", dir / "out/plain.txt"},
                       {dir / "backup/sub/both.txt.gze", dir / "out/sub/both.txt"},
                       {dir / "backup/sub/packed.txt.gz", dir / "out/sub/packed.txt"},
                       {dir / "backup/sub/secret.doc.enc", dir / "out/sub/secret.doc"}}));
}

TEST(DryRun, ShowsTheOverwriteDecisionWithoutReleasingProtection) {
  TempDir dir;
  // The existing targets are dated 1500000000. new.txt at 2000000000 is later and would replace
  // its target, old.txt at 1000000000 is earlier and would not.
  MakeFile(dir / "src/new.txt", "n", 2000000000);
  MakeFile(dir / "src/old.txt", "o", 1000000000);
  MakeFile(dir / "out/new.txt", "existing", 1500000000);
  MakeFile(dir / "out/old.txt", "existing", 1500000000);
  // The target that would be overwritten is read-only. The dry run must decide to restore over it
  // and still leave the attribute set.
  ASSERT_EQ(FileSetAttrLong(dir / "out/new.txt", FileGetAttrLong(dir / "out/new.txt") | faReadOnly), 0);
  ScriptedHost host;
  TRestoreEngine engine(host);
  engine.Options.Target = dir / "out";
  engine.Options.Overwrite = TOverwriteMode::OnlyOlder;
  engine.Options.Items = {{dir / "src/new.txt", true}, {dir / "src/old.txt", true}, {dir / "src/gone.txt", true}};
  engine.Options.DryRun = true;
  engine.Run();
  // gone.txt was never created. It gets no plan item but counts as left alone, which together with
  // old.txt makes the two below.
  ASSERT_EQ(host.Plan.size(), 2u);
  EXPECT_TRUE(host.Plan[0].Restore && host.Plan[0].TargetExists);
  EXPECT_FALSE(host.Plan[1].Restore);
  EXPECT_NE(FileGetAttrLong(dir / "out/new.txt") & faReadOnly, 0);
  EXPECT_EQ(ReadFileText(dir / "out/new.txt"), "existing");
  EXPECT_EQ(engine.Stats().Restored, 1u);  // decisions: one would be restored
  EXPECT_EQ(engine.Stats().LeftAlone, 2u);
}

TEST(Verify, GoodFilesPassAndDamagedOnesAreFailures) {
  TempDir dir;
  MakeBackup(dir / "backup", true);
  ScriptedHost host;
  TRestoreEngine engine(host);
  SetVerifyRun(engine, host, dir / "backup", dir / "out");
  EXPECT_EQ(engine.Run(), TRunEnd::Completed);
  EXPECT_FALSE(Exists(dir / "out"));
  // The four good files of MakeBackup pass; the damaged .gz and .enc are the two failures.
  EXPECT_EQ(engine.Stats().Restored, 4u);
  EXPECT_EQ(engine.Stats().Failed, 2u);
  std::vector<std::string> bad;
  for (const TFailure& f : engine.Stats().Failures) bad.push_back(f.Source);
  std::sort(bad.begin(), bad.end());
  EXPECT_EQ(bad, (std::vector<std::string>{dir / "backup/sub/crc.bin.gz", dir / "backup/tampered.enc"}));
  for (const TFailure& f : engine.Stats().Failures) {
    // Changed ciphertext has to be reported as a decryption error, while for the gzip file any
    // error detail will do.
    if (f.Source.ends_with(".enc"))
      EXPECT_EQ(f.Code.Detail(), errDecrypt);
    else
      EXPECT_NE(f.Code.Detail(), errNone);
  }
}

// A .gze whose valid encrypted body holds half a deflate stream used to pass
// as restored; a file of two gzip members used to lose the second.
TEST(Verify, GzeOfTheWrongSizeFailsAndEveryGzipMemberCounts) {
  TempDir dir;
  MakeDir(dir / "backup");
  const auto data = RandomBytes(300000, 5);
  const auto deflated = tools::DeflateRaw(data);
  tools::TGzOptions locked;
  locked.Password = "pw";
  // The deflate stream is cut before it is encrypted, so the authentication code fits the half and
  // decryption succeeds. The fault can show only when unpacking.
  const auto body = tools::EncryptStream(
      "pw", 0, std::vector<uint8_t>(deflated.begin(), deflated.begin() + long(deflated.size() / 2)));
  // The header gives the full data size, not that of the half.
  auto half = tools::GzHeaderBytes(locked, int64_t(body.size()), int64_t(data.size()));
  half.insert(half.end(), body.begin(), body.end());
  const auto whole = tools::GzipBytes(data);
  // The last 8 bytes of a complete gzip file of the same data supply the CRC and length of the
  // whole, so the file contradicts itself in its content alone.
  half.insert(half.end(), whole.end() - 8, whole.end());
  WriteFileBytes(dir / "backup/half.bin.gze", half);
  auto two = tools::GzipBytes(Bytes("first member, "));
  const auto second = tools::GzipBytes(Bytes("second member"));
  two.insert(two.end(), second.begin(), second.end());
  WriteFileBytes(dir / "backup/two.txt.gz", two);

  ScriptedHost host;
  TRestoreEngine engine(host);
  SetVerifyRun(engine, host, dir / "backup", dir / "out");
  EXPECT_EQ(engine.Run(), TRunEnd::Completed);
  EXPECT_FALSE(Exists(dir / "out"));
  EXPECT_EQ(engine.Stats().Restored, 1u);
  ASSERT_EQ(engine.Stats().Failed, 1u);
  EXPECT_EQ(engine.Stats().Failures[0].Source, dir / "backup/half.bin.gze");
  EXPECT_EQ(engine.Stats().Failures[0].Code, TErrorCode::Of(opGunzip, ecError, errCorrupt));
}

TEST(Verify, ZipEntriesAreCheckedWithoutATarget) {
  TempDir dir;
  std::vector<uint8_t> good = RandomBytes(3000, 4);
  tools::TZipEntrySpec a = ZipEntry("good.bin", good),
                       b = ZipEntry("bad.bin", Bytes("stored text that will be damaged")),
                       c = ZipEntry("locked.txt", Bytes("locked"));
  // Stored, so that the text can be found in the archive as it is and a changed byte upsets the
  // CRC instead of a deflate stream.
  b.Deflate = false;
  c.Password = "pw";
  std::vector<uint8_t> zip = tools::BuildZip({a, b, c});
  std::string needle = "stored text";
  // Finds the "s" of "stored"; flipping bit 0x20 turns it into "S", leaving all lengths as they
  // were.
  auto at = std::search(zip.begin(), zip.end(), needle.begin(), needle.end());
  ASSERT_NE(at, zip.end());
  *at ^= 0x20;
  WriteFileBytes(dir / "data.zip", zip);
  ScriptedHost host;
  TRestoreEngine engine(host);
  SetDirectoryMode(engine.Options, dir / "data.zip", dir / "out");
  engine.Options.Verify = true;
  host.Passwords = {{TPasswordAnswer::Ok, "pw"}};
  // entries under test pass through a private scratch folder that must not stay behind
  MakeDir(dir / "tmp");
  const char* oldTmp = std::getenv(kTempFolderVariable);
  // Copied before the variable is changed, because the pointer from getenv may not survive that.
  // Afterwards oldTmp only tells whether the variable was set at all.
  std::string saved = oldTmp ? oldTmp : "";
  SetEnv(kTempFolderVariable, dir / "tmp");
  engine.Run();
  // The environment belongs to the whole process, so later tests need it as it was: an unset
  // variable is removed again, not left empty.
  if (oldTmp)
    SetEnv(kTempFolderVariable, saved);
  else
    UnsetEnv(kTempFolderVariable);
  EXPECT_TRUE(ListDir(dir / "tmp").empty());
  EXPECT_FALSE(Exists(dir / "out"));
  EXPECT_EQ(engine.Stats().Restored, 2u);
  ASSERT_EQ(engine.Stats().Failures.size(), 1u);
  // An entry is named as the archive path, a colon and the entry name.
  EXPECT_EQ(engine.Stats().Failures[0].Source, dir / "data.zip:bad.bin");
  EXPECT_EQ(engine.Stats().Failures[0].Code.Operation(), opZip);
}

// The host gets no passwords, so this is for archives without encrypted entries. The statistics
// are returned by value because the engine ends with the call.
TRunStats RunOverArchive(const std::string& Zip, const std::string& Target, bool Verify) {
  ScriptedHost host;
  TRestoreEngine engine(host);
  SetDirectoryMode(engine.Options, Zip, Target);
  engine.Options.Verify = Verify;
  engine.Run();
  return engine.Stats();
}

// Deflate64 members as 7-Zip packs them: a verify run finds good and bad
// exactly where a restore does.
TEST(Verify, Deflate64MembersPassAndFailAsTheyRestore) {
  const std::string sz = SevenZip();
  if (sz.empty()) GTEST_SKIP() << "7z is not installed";
  TempDir dir;
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "entry " + std::to_string(i % 777) + " of the member\n";
  MakeFile(dir / "in/good.txt", text);
  MakeFile(dir / "in/bad.txt", text + "the damaged one");
  ASSERT_EQ(
      0, test::Run("cd '" + dir / "in" + "' && " + sz + " a -tzip -bso0 -mm=Deflate64 ../data.zip good.txt bad.txt"));
  std::vector<uint8_t> zip = ReadFileBytes(dir / "data.zip");
  {
    // The block ends the reader's life before data.zip is written again below.
    TZipRead read(dir / "data.zip");
    ASSERT_TRUE(ZipOk(read.ReadDirectory()));
    const int i = read.Directory().IndexOf("bad.txt");
    ASSERT_GE(i, 0);
    const TPkHeader& h = *read.Directory().Objects(i);
    // Makes sure that 7-Zip really chose method 9, Deflate64; otherwise the test would pass
    // without touching that decoder.
    ASSERT_EQ(9, h.CompMethode);
    // The data follows the 30 fixed bytes, the name and the extra field. Their lengths are read
    // from the local header because the extra field in the directory may have another length.
    const size_t data = static_cast<size_t>(h.Offset) + 30 + GetLe16(&zip[static_cast<size_t>(h.Offset) + 26]) +
                        GetLe16(&zip[static_cast<size_t>(h.Offset) + 28]);
    // Hits the middle of the packed data, well away from the headers, so the entry is still found
    // and opened.
    zip.at(data + static_cast<size_t>(h.CSize) / 2) ^= 0x10;
  }
  WriteFileBytes(dir / "data.zip", zip);
  const TRunStats restored = RunOverArchive(dir / "data.zip", dir / "out", false);
  const TRunStats verified = RunOverArchive(dir / "data.zip", dir / "checked", true);
  for (const TRunStats* s : {&restored, &verified}) {
    EXPECT_EQ(1u, s->Restored);
    ASSERT_EQ(1u, s->Failures.size());
    EXPECT_EQ(dir / "data.zip:bad.txt", s->Failures[0].Source);
    EXPECT_EQ(opZip, s->Failures[0].Code.Operation());
  }
  EXPECT_EQ(text, ReadFileText(dir / "out/good.txt"));
  EXPECT_FALSE(Exists(dir / "out/bad.txt"));
  EXPECT_FALSE(Exists(dir / "checked"));
}

// A member past 4 GiB (Zip64 sizes), from a sparse file of zeros so that
// neither side costs disk: checked, not written.
TEST(Verify, Deflate64MemberOverFourGiB) {
  const std::string sz = SevenZip();
  if (sz.empty()) GTEST_SKIP() << "7z is not installed";
  TempDir dir;
  // 4295090753 bytes, too large for a 32-bit size field. Cut to 32 bits it would be 123457, so a
  // lost upper half shows as a wrong size.
  constexpr int64_t kSize = (int64_t{1} << 32) + 123457;
  // The zeros are removed once packed. The commands are joined with &&, so a failure in one of
  // them gives a non-zero result.
  ASSERT_EQ(0, test::Run("cd '" + dir.Path() + "' && truncate -s " + std::to_string(kSize) + " zeros.bin && " + sz +
                         " a -tzip -bso0 -bsp0 -mm=Deflate64 -mx=1 big.zip zeros.bin && rm zeros.bin"));
  {
    TZipRead read(dir / "big.zip");
    ASSERT_TRUE(ZipOk(read.ReadDirectory()));
    ASSERT_EQ(1, read.Directory().Count());
    EXPECT_EQ(9, read.Directory().Objects(0)->CompMethode);
    EXPECT_EQ(kSize, read.Directory().Objects(0)->USize);
  }
  const TRunStats good = RunOverArchive(dir / "big.zip", dir / "out", true);
  EXPECT_EQ(1u, good.Restored);
  EXPECT_TRUE(good.Failures.empty());
  // the same member a byte shorter than it says is a failure, found at its end
  std::vector<uint8_t> zip = ReadFileBytes(dir / "big.zip");
  {
    TZipRead read(dir / "big.zip");
    ASSERT_TRUE(ZipOk(read.ReadDirectory()));
    const TPkHeader& h = *read.Directory().Objects(0);
    const size_t local = static_cast<size_t>(h.Offset);
    // the Zip64 block of the local header holds the uncompressed size first
    const size_t extra = local + 30 + GetLe16(&zip[local + 26]);
    // Steps over other extra blocks, each a two-byte id, a two-byte length and a body, until it
    // reaches id 0x0001. The size then starts 4 bytes in.
    size_t at = extra;
    while (GetLe16(&zip[at]) != 0x0001) at += 4 + GetLe16(&zip[at + 2]);
    // Just the local header is changed: the packed data still unpacks to kSize bytes, one more
    // than the header now says.
    SetLe64(&zip[at + 4], static_cast<uint64_t>(kSize - 1));
  }
  WriteFileBytes(dir / "short.zip", zip);
  const TRunStats bad = RunOverArchive(dir / "short.zip", dir / "out", true);
  EXPECT_EQ(0u, bad.Restored);
  EXPECT_EQ(1u, bad.Failures.size());
}

// gzip members followed by the zero padding of a tape restore and verify;
// other bytes after the last member fail both, and the line says how many.
TEST(Verify, GzipPaddingPassesAndOtherTrailingBytesFailAsTheyRestore) {
  TempDir dir;
  MakeDir(dir / "backup");
  std::vector<uint8_t> padded = tools::GzipBytes(Bytes("padded body"));
  // The new length appends 4096 zero bytes behind the gzip trailer.
  padded.resize(padded.size() + 4096, 0);
  WriteFileBytes(dir / "backup/padded.txt.gz", padded);
  std::vector<uint8_t> junk = tools::GzipBytes(Bytes("junk body"));
  // "trailing junk" is 13 characters, the number the message has to name.
  for (char c : std::string("trailing junk")) junk.push_back(static_cast<uint8_t>(c));
  WriteFileBytes(dir / "backup/junk.txt.gz", junk);
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verify" : "restore");
    ScriptedHost host;
    TRestoreEngine engine(host);
    // Separate targets let the checks after the loop tell what the restore wrote from what the
    // verify run must not write.
    SetDirectoryMode(engine.Options, dir / "backup", dir / (verify ? "checked" : "out"));
    engine.Options.Verify = verify;
    EXPECT_EQ(engine.Run(), TRunEnd::Completed);
    EXPECT_EQ(1u, engine.Stats().Restored);
    ASSERT_EQ(1u, engine.Stats().Failures.size());
    EXPECT_EQ(dir / "backup/junk.txt.gz", engine.Stats().Failures[0].Source);
    EXPECT_NE(std::string::npos, engine.Stats().Failures[0].Message.find("13 bytes after the end of the gzip data"))
        << engine.Stats().Failures[0].Message;
  }
  EXPECT_EQ("padded body", ReadFileText(dir / "out/padded.txt"));
  // The junk file's own gzip member is valid, yet the bytes behind it make the file fail, and no
  // unpacked output may remain.
  EXPECT_FALSE(Exists(dir / "out/junk.txt"));
  EXPECT_FALSE(Exists(dir / "checked"));
}

}  // namespace
}  // namespace tsr::test
