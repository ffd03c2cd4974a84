// The hooks of the command line: a dry run lists and writes nothing; a
// verify run reads and checks every file without a target.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "ScriptedHost.h"
#include "engine/RestoreMain.h"
#include "support/TestSupport.h"
#include "util/ErrorCodes.h"
#include "util/FileLayer.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

// Covers the two engine options that leave the target untouched. With DryRun the engine hands the
// host a plan of what it would restore; with Verify it reads, decrypts and unpacks the sources,
// and counts good ones as restored and bad ones as failures. The tests build sources by the
// writers, damage some of them at chosen bytes, and then read the plan, the statistics and the
// target folder. Verify tests also supply a password, which the dry runs must not ask for.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A backup folder with one file of every kind, and one bad file of each kind that can be checked.
void MakeBackup(const std::string& Root, bool WithBad) {
  MakeFile(Root + "/plain.txt", "plain");
  MakeDir(Root + "/sub");
  // A failed ASSERT leaves just this helper, not the calling test, which goes on with an
  // incomplete folder.
  ASSERT_TRUE(tools::GzipToFile(Bytes("gz body"), Root + "/sub/packed.txt.gz"));
  tools::TGzOptions locked;
  locked.Password = "pw";
  ASSERT_TRUE(tools::GzipToFile(Bytes("gze body"), Root + "/sub/both.txt.gze", locked));
  WriteFileBytes(Root + "/sub/secret.doc.enc", tools::EncryptStream("pw", 0, Bytes("enc body")));
  if (!WithBad) return;
  std::vector<uint8_t> gz = tools::GzipBytes(RandomBytes(5000, 9));
  // The gzip trailer is 4 bytes of CRC and 4 of length, so the sixth byte from the end is the
  // third CRC byte. The compressed data stays intact and only the checksum can reveal the damage.
  gz[gz.size() - 6] ^= 0x55;  // CRC in the trailer
  WriteFileBytes(Root + "/sub/crc.bin.gz", gz);
  std::vector<uint8_t> enc = tools::EncryptStream("pw", 0, Bytes("tampered body"));
  enc[enc.size() - 12] ^= 1;  // data under the authentication code
  WriteFileBytes(Root + "/tampered.enc", enc);
}

TEST(DryRun, ListsDecisionsAndWritesNothing) {
  TempDir dir;
  MakeBackup(dir / "backup", false);
  ScriptedHost host;
  TRestoreEngine engine(host);
  engine.Options.Mode = TRestoreMode::Directory;
  engine.Options.SelectedFolder = dir / "backup";
  engine.Options.Target = dir / "out";
  engine.Options.DryRun = true;
  EXPECT_EQ(engine.Run(), TRunEnd::Completed);
  EXPECT_FALSE(Exists(dir / "out"));  // not even folders
  EXPECT_TRUE(host.Questions.empty());
  // Two of the files are encrypted, but deciding about them needs no password.
  EXPECT_TRUE(host.PasswordRequests.empty());
  ASSERT_EQ(host.Plan.size(), 4u);
  std::vector<std::pair<std::string, std::string>> pairs;
  for (const TPlanItem& p : host.Plan) {
    EXPECT_TRUE(p.Restore);
    EXPECT_FALSE(p.TargetExists);
    pairs.push_back({p.Source, p.Target});
  }
  // Sorted first, so the test does not depend on the order of the walk. The expected targets have
  // lost their .gz, .gze and .enc endings.
  std::sort(pairs.begin(), pairs.end());
  EXPECT_EQ(pairs, (std::vector<std::pair<std::string, std::string>>{
                       {dir / "backup/plain.txt", dir / "out/plain.txt"},
                       {dir / "backup/sub/both.txt.gze", dir / "out/sub/both.txt"},
                       {dir / "backup/sub/packed.txt.gz", dir / "out/sub/packed.txt"},
                       {dir / "backup/sub/secret.doc.enc", dir / "out/sub/secret.doc"}}));
}

TEST(DryRun, ShowsTheOverwriteDecisionWithoutReleasingProtection) {
  TempDir dir;
  // The existing targets, at 1500000000, lie between the two sources: new.txt is newer than its
  // target and would replace it, old.txt is older and must not.
  MakeFile(dir / "src/new.txt", "n", 2000000000);
  MakeFile(dir / "src/old.txt", "o", 1000000000);
  MakeFile(dir / "out/new.txt", "existing", 1500000000);
  MakeFile(dir / "out/old.txt", "existing", 1500000000);
  // The flag is added to the present attributes so that the others are kept. A real overwrite
  // would have to clear it; the dry run must not.
  ASSERT_EQ(FileSetAttrLong(dir / "out/new.txt", FileGetAttrLong(dir / "out/new.txt") | faReadOnly), 0);
  ScriptedHost host;
  TRestoreEngine engine(host);
  engine.Options.Target = dir / "out";
  engine.Options.Overwrite = TOverwriteMode::OnlyOlder;
  // gone.txt does not exist. It gets no plan item, hence 2 in the plan, but it is counted as left
  // alone together with old.txt.
  engine.Options.Items = {{dir / "src/new.txt", true}, {dir / "src/old.txt", true}, {dir / "src/gone.txt", true}};
  engine.Options.DryRun = true;
  engine.Run();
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
  engine.Options.Mode = TRestoreMode::Directory;
  engine.Options.SelectedFolder = dir / "backup";
  engine.Options.Target = dir / "out";
  engine.Options.Verify = true;
  // like a host without a terminal: the known password, and a failure when it does not fit
  host.PasswordPolicy = [](const TPasswordRequest& r) {
    return r.Retry ? ScriptedHost::PwdAnswer{TPasswordAnswer::Fail, ""}
                   : ScriptedHost::PwdAnswer{TPasswordAnswer::Ok, "pw"};
  };
  EXPECT_EQ(engine.Run(), TRunEnd::Completed);
  EXPECT_FALSE(Exists(dir / "out"));
  // In a verify run this counts the files that passed: the four good ones from MakeBackup.
  EXPECT_EQ(engine.Stats().Restored, 4u);
  EXPECT_EQ(engine.Stats().Failed, 2u);
  std::vector<std::string> bad;
  for (const TFailure& f : engine.Stats().Failures) bad.push_back(f.Source);
  std::sort(bad.begin(), bad.end());
  EXPECT_EQ(bad, (std::vector<std::string>{dir / "backup/sub/crc.bin.gz", dir / "backup/tampered.enc"}));
  for (const TFailure& f : engine.Stats().Failures) {
    // Damaged encrypted data must be reported as a decryption error; for the bad gzip file any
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
  // Just the first half of the deflate data is encrypted, so decryption and its authentication
  // succeed and the fault shows only when unpacking.
  const auto body = tools::EncryptStream(
      "pw", 0, std::vector<uint8_t>(deflated.begin(), deflated.begin() + long(deflated.size() / 2)));
  // The header states the true length of the encrypted body but the size of the whole data, 300000
  // bytes, which the half stream cannot deliver.
  auto half = tools::GzHeaderBytes(locked, int64_t(body.size()), int64_t(data.size()));
  half.insert(half.end(), body.begin(), body.end());
  const auto whole = tools::GzipBytes(data);
  // The last 8 bytes of a full gzip file are its CRC and length, so the trailer also describes the
  // whole data.
  half.insert(half.end(), whole.end() - 8, whole.end());
  WriteFileBytes(dir / "backup/half.bin.gze", half);
  auto two = tools::GzipBytes(Bytes("first member, "));
  const auto second = tools::GzipBytes(Bytes("second member"));
  // Gzip members placed one after another form a valid file, so this one must pass.
  two.insert(two.end(), second.begin(), second.end());
  WriteFileBytes(dir / "backup/two.txt.gz", two);

  ScriptedHost host;
  TRestoreEngine engine(host);
  engine.Options.Mode = TRestoreMode::Directory;
  engine.Options.SelectedFolder = dir / "backup";
  engine.Options.Target = dir / "out";
  engine.Options.Verify = true;
  host.PasswordPolicy = [](const TPasswordRequest& r) {
    return r.Retry ? ScriptedHost::PwdAnswer{TPasswordAnswer::Fail, ""}
                   : ScriptedHost::PwdAnswer{TPasswordAnswer::Ok, "pw"};
  };
  EXPECT_EQ(engine.Run(), TRunEnd::Completed);
  EXPECT_FALSE(Exists(dir / "out"));
  EXPECT_EQ(engine.Stats().Restored, 1u);
  ASSERT_EQ(engine.Stats().Failed, 1u);
  EXPECT_EQ(engine.Stats().Failures[0].Source, dir / "backup/half.bin.gze");
  // The error has to come from unpacking, not from decryption.
  EXPECT_EQ(engine.Stats().Failures[0].Code, TErrorCode::Of(opGunzip, ecError, errCorrupt));
}

TEST(Verify, ZipEntriesAreCheckedWithoutATarget) {
  TempDir dir;
  std::vector<uint8_t> good = RandomBytes(3000, 4);
  tools::TZipEntrySpec a = ZipEntry("good.bin", good),
                       b = ZipEntry("bad.bin", Bytes("stored text that will be damaged")),
                       c = ZipEntry("locked.txt", Bytes("locked"));
  // Stored without compression, the text appears literally in the archive and can be found by the
  // search below.
  b.Deflate = false;
  c.Password = "pw";
  std::vector<uint8_t> zip = tools::BuildZip({a, b, c});
  std::string needle = "stored text";
  // Finds the start of the stored text; flipping bit 0x20 there turns "s" into "S". No size
  // changes, so it takes the entry's CRC to notice.
  auto at = std::search(zip.begin(), zip.end(), needle.begin(), needle.end());
  ASSERT_NE(at, zip.end());
  *at ^= 0x20;
  WriteFileBytes(dir / "data.zip", zip);
  ScriptedHost host;
  TRestoreEngine engine(host);
  engine.Options.Mode = TRestoreMode::Directory;
  engine.Options.SelectedFolder = dir / "data.zip";
  engine.Options.Target = dir / "out";
  engine.Options.Verify = true;
  host.Passwords = {{TPasswordAnswer::Ok, "pw"}};
  // entries under test pass through a private scratch folder that must not stay behind
  MakeDir(dir / "tmp");
  const char* oldTmp = std::getenv(kTempFolderVariable);
  // The value is copied before the variable changes, because the pointer from getenv may no longer
  // be valid afterwards. From then on oldTmp just tells whether the variable was set.
  std::string saved = oldTmp ? oldTmp : "";
  SetEnv(kTempFolderVariable, dir / "tmp");
  engine.Run();
  // Puts the environment back for later tests in the same process; a variable that was not set is
  // removed again, not left empty.
  if (oldTmp)
    SetEnv(kTempFolderVariable, saved);
  else
    UnsetEnv(kTempFolderVariable);
  EXPECT_TRUE(ListDir(dir / "tmp").empty());
  EXPECT_FALSE(Exists(dir / "out"));
  // good.bin and locked.txt pass; the damaged entry does not keep the one after it from being
  // checked.
  EXPECT_EQ(engine.Stats().Restored, 2u);
  ASSERT_EQ(engine.Stats().Failures.size(), 1u);
  EXPECT_EQ(engine.Stats().Failures[0].Source, dir / "data.zip:bad.bin");
  EXPECT_EQ(engine.Stats().Failures[0].Code.Operation(), opZip);
}

}  // namespace
}  // namespace tsr::test
