// tsrestore end to end: the three modes, the overwrite policy and the
// password sources, on backups made at test time by our writers and by real
// zip and 7-Zip.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>

#include "cli/CliTestSupport.h"
#include "crypto/AesLib.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;
using tools::TGzOptions;

// Typed as UTF-8; the backup side keys with its Windows-1252 bytes.
const std::string kPassword = "Pässwort 7";
const std::string kWrongPassword = "not it";
// 2023-06-01 10:00:00 UTC
constexpr time_t kBackupTime = 1685613600;
constexpr time_t kDay = 86400;

// The a-umlaut is two bytes (C3 A4) in kPassword but one byte (E4) here, so the files are keyed
// with other bytes than the tests hand to tsrestore, and a successful decryption covers the
// conversion too.
std::string BackupPwd() { return Utf8ToCp1252(kPassword); }

// Base of all the fixtures below. Expected contents are not stored anywhere: a test calls Notes(),
// Report() or RandomBytes again with the same arguments, which works only while these give the
// same bytes on each call.
class CliRestoreTest : public CliBackupTest {
 protected:
  // Every storage kind of a mirrored backup, plus an empty folder.
  void MakeMirror() {
    PutText(backup + "/plain.txt", "plain text\n", kBackupTime);
    TGzOptions gz;
    gz.Name = "notes.txt";
    PutFile(backup + "/docs/notes.txt.gz", tools::GzipBytes(Notes(), gz), kBackupTime);
    PutFile(backup + "/docs/secret.txt.enc", tools::EncryptStream(BackupPwd(), 0, Bytes("secret\n")), kBackupTime);
    TGzOptions gze;
    gze.Name = "report.txt";
    gze.Password = BackupPwd();
    PutFile(backup + "/docs/report.txt.gze", tools::GzipBytes(Report(), gze), kBackupTime);
    PutFile(backup + "/sub/deep/data.bin", RandomBytes(200000, 7), kBackupTime);
    fs::create_directories(backup + "/docs/empty");
  }
  // 5013 bytes: a long run that packs very small, then a distinct tail, so output that is cut
  // short does not compare equal.
  static std::vector<uint8_t> Notes() { return Bytes(std::string(5000, 'n') + "end of notes\n"); }
  static std::vector<uint8_t> Report() { return RandomBytes(70000, 3); }
};

TEST_F(CliRestoreTest, DirectoryModeRestoresEveryStorageKind) {
  MakeMirror();
  TCliResult r = Tsr({"dir", "--yes", "-t", target, backup}, {"TSRESTORE_PASSWORD=" + kPassword});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "5 files copied\n");
  EXPECT_EQ(r.Err, "");
  // The whole tree is compared, so a file left under its stored name, such as secret.txt.enc, or a
  // leftover temporary file fails the test just as a missing one does.
  EXPECT_EQ(TreeOf(target),
            (std::vector<std::string>{"docs/", "docs/empty/", "docs/notes.txt", "docs/report.txt", "docs/secret.txt",
                                      "plain.txt", "sub/", "sub/deep/", "sub/deep/data.bin"}));
  EXPECT_EQ(ReadFileBytes(target + "/docs/notes.txt"), Notes());
  EXPECT_EQ(ReadFileBytes(target + "/docs/report.txt"), Report());
  EXPECT_EQ(ReadFileText(target + "/docs/secret.txt"), "secret\n");
  EXPECT_EQ(ReadFileBytes(target + "/sub/deep/data.bin"), RandomBytes(200000, 7));
  EXPECT_EQ(MTimeOf(target + "/plain.txt"), kBackupTime);
}

// The pointers are borrowed. The cases below point into kPassword and kWrongPassword, which live
// as long as the test program; a pointer into a temporary string would dangle by the time the test
// runs.
struct TPasswordCase {
  const char* Name;
  const char* FileLine;  // first line of --password-file; nullptr: no file
  const char* Env;       // TSRESTORE_PASSWORD; nullptr: unset
  bool Decrypts;
};

class CliPasswordTest : public CliRestoreTest, public ::testing::WithParamInterface<TPasswordCase> {};

// The five files of MakeMirror() split into three that need no password and two that do,
// secret.txt.enc and report.txt.gze. Hence 5 copied with the right password, and 3 copied with 2
// errors and exit code 1 without it.
TEST_P(CliPasswordTest, SourcesAndMissingPasswords) {
  const TPasswordCase& c = GetParam();
  MakeMirror();
  std::vector<std::string> args = {"dir", "-y", "-t", target, backup};
  std::vector<std::string> env;
  if (c.FileLine) {
    // With the second line the content is no longer the password, so the File case passes only if
    // the reader stops at the first line end.
    PutText(dir / "pw.txt", std::string(c.FileLine) + "\nsecond line is ignored\n");
    args.push_back("--password-file");
    args.push_back(dir / "pw.txt");
  }
  if (c.Env) env.push_back(std::string("TSRESTORE_PASSWORD=") + c.Env);
  TCliResult r = Tsr(args, env);
  // the plain and packed files are restored whatever happens to the encrypted ones
  EXPECT_EQ(ReadFileBytes(target + "/docs/notes.txt"), Notes());
  EXPECT_EQ(ReadFileText(target + "/plain.txt"), "plain text\n");
  if (c.Decrypts) {
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "5 files copied\n");
    EXPECT_EQ(ReadFileText(target + "/docs/secret.txt"), "secret\n");
    EXPECT_EQ(ReadFileBytes(target + "/docs/report.txt"), Report());
    return;
  }
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "3 files copied - 2 errors\n");
  std::vector<std::string> err = SplitLines(r.Err);
  auto has = [&](const std::string& line) { return std::find(err.begin(), err.end(), line) != err.end(); };
  EXPECT_TRUE(has("Error restoring file: " + backup + "/docs/secret.txt.enc")) << r.Err;
  // no password at all is told apart from a wrong one
  const std::string why = c.FileLine || c.Env ? "" : ": a password is needed";
  // The word in brackets depends on the file kind: Decrypt for .enc, gunzip for .gze. Since has()
  // compares full lines, the line must end at the bracket for a wrong password and go on with the
  // hint only in the Missing case.
  EXPECT_TRUE(has("   Error: Decryption failed (Decrypt)" + why)) << r.Err;
  EXPECT_TRUE(has("Error restoring file: " + backup + "/docs/report.txt.gze")) << r.Err;
  EXPECT_TRUE(has("   Error: Decryption failed (gunzip)" + why)) << r.Err;
  EXPECT_FALSE(Exists(target + "/docs/secret.txt"));
  EXPECT_FALSE(Exists(target + "/docs/report.txt"));
}

// FileBeforeEnv and WrongFile belong together: the first has the right password in the file and
// the wrong one in the environment, the second the reverse. Since the second must fail, the
// environment is no fallback when the file's password does not fit.
INSTANTIATE_TEST_SUITE_P(
    Sources, CliPasswordTest,
    ::testing::Values(TPasswordCase{"File", kPassword.c_str(), nullptr, true},
                      TPasswordCase{"Env", nullptr, kPassword.c_str(), true},
                      TPasswordCase{"FileBeforeEnv", kPassword.c_str(), kWrongPassword.c_str(), true},
                      TPasswordCase{"Missing", nullptr, nullptr, false},
                      TPasswordCase{"WrongEnv", nullptr, kWrongPassword.c_str(), false},
                      TPasswordCase{"WrongFile", kWrongPassword.c_str(), kPassword.c_str(), false}),
    [](const auto& info) { return std::string(info.param.Name); });

// What Notepad and PowerShell save: a byte order mark, UTF-16 in either
// order, Windows line ends; kPassword in each. A name in another script
// reaches the file.
TEST_F(CliRestoreTest, PasswordFileWithAMarkOrInUtf16) {
  MakeMirror();
  // Every character of the text lies below U+10000, so each takes one 16-bit unit and no surrogate
  // pairs are needed. For U+00E4 hi is 00 and lo is E4, written as E4 00 in little endian and 00
  // E4 in big endian.
  auto utf16 = [](bool BigEndian) {
    std::string out = BigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char32_t c : std::u32string{U"P\u00E4sswort 7\r\nzweite Zeile\r\n"}) {
      const char hi = static_cast<char>(c >> 8), lo = static_cast<char>(c & 0xFF);
      // The braces make a string of exactly two characters, so a zero high byte is kept; appended
      // as a C string it would end the text.
      out += BigEndian ? std::string{hi, lo} : std::string{lo, hi};
    }
    return out;
  };
  const std::pair<const char*, std::string> files[] = {
      {"bom-utf8.txt", "\xEF\xBB\xBF" + kPassword + "\r\nsecond\r\n"},
      {"utf16le.txt", utf16(false)},
      {"utf16be.txt", utf16(true)},
      {"\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C.txt", kPassword + "\n"},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    // Each round needs an empty target: under the default policy files already there are kept, and
    // the count would no longer be 5.
    fs::remove_all(target);
    PutText(dir / name, bytes);
    TCliResult r = Tsr({"dir", "-y", "--password-file", dir / name, "-t", target, backup});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "5 files copied\n");
    EXPECT_EQ(ReadFileText(target + "/docs/secret.txt"), "secret\n");
  }
}

// An empty Options list tests the default policy. Summary lacks the line end, which the test adds.
// Replaced must name missing.txt too, because a file absent from the target is copied under each
// policy tested.
struct TOverwriteCase {
  std::vector<std::string> Options;
  std::string Summary;
  std::vector<std::string> Replaced;  // files whose target takes the source's content
};

class CliOverwriteTest : public CliRestoreTest, public ::testing::WithParamInterface<TOverwriteCase> {};

TEST_P(CliOverwriteTest, PolicyDecidesPerFile) {
  const TOverwriteCase& c = GetParam();
  const time_t t = kBackupTime;
  // target older by 10 s, newer by 10 s, older by 1 s (within the tolerance), older by 3600 s, missing
  const std::vector<std::pair<std::string, long>> files = {
      {"older.txt", -10}, {"newer.txt", 10}, {"close.txt", -1}, {"hour.txt", -3600}, {"missing.txt", 0}};
  // delta is the target's time minus the source's. The old and new text of a file have the same
  // length, as in "new hour.txt" and "old hour.txt", so the size gives no hint.
  for (const auto& [name, delta] : files) {
    PutText(backup + "/" + name, "new " + name, t);
    if (name != "missing.txt") PutText(target + "/" + name, "old " + name, t + delta);
  }
  std::vector<std::string> args = {"dir", "--yes", "-t", target};
  args.insert(args.end(), c.Options.begin(), c.Options.end());
  args.push_back(backup);
  TCliResult r = Tsr(args);
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, c.Summary + "\n");
  for (const auto& [name, delta] : files) {
    bool replaced = std::find(c.Replaced.begin(), c.Replaced.end(), name) != c.Replaced.end();
    EXPECT_EQ(ReadFileText(target + "/" + name), (replaced ? "new " : "old ") + name) << name;
  }
}

// With plain older, older.txt (10 s) and hour.txt (3600 s) are replaced and missing.txt is
// created, while newer.txt and close.txt (1 s) stay: 3 copied, 2 kept. With --ignore-dst a
// difference of exactly one hour does not count, so hour.txt stays as well. With --tolerance 20
// the 10 s of older.txt are within the tolerance, but 3600 s are not.
INSTANTIATE_TEST_SUITE_P(
    Policies, CliOverwriteTest,
    ::testing::Values(
        TOverwriteCase{{}, "1 file copied, 4 kept", {"missing.txt"}},
        TOverwriteCase{{"--overwrite", "never"}, "1 file copied, 4 kept", {"missing.txt"}},
        TOverwriteCase{{"--overwrite", "older"}, "3 files copied, 2 kept", {"older.txt", "hour.txt", "missing.txt"}},
        TOverwriteCase{{"--overwrite=older", "--ignore-dst"}, "2 files copied, 3 kept", {"older.txt", "missing.txt"}},
        TOverwriteCase{
            {"--overwrite", "older", "--tolerance", "20"}, "2 files copied, 3 kept", {"hour.txt", "missing.txt"}},
        TOverwriteCase{{"--overwrite", "always"},
                       "5 files copied",
                       {"older.txt", "newer.txt", "close.txt", "hour.txt", "missing.txt"}},
        // abbreviated option and value
        TOverwriteCase{
            {"--over", "a"}, "5 files copied", {"older.txt", "newer.txt", "close.txt", "hour.txt", "missing.txt"}}),
    [](const auto& info) {  // the options' letters and digits
      std::string name;
      for (const std::string& option : info.param.Options) {
        // GoogleTest wants unique names without punctuation. The underscore between options keeps
        // them apart: "--overwrite", "older" gives overwrite_older, while "--overwrite=older",
        // "--ignore-dst" gives overwriteolder_ignoredst.
        if (!name.empty()) name += '_';
        for (char ch : option) {
          if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
        }
      }
      return name.empty() ? std::string("Default") : name;
    });

// A loose file lands directly in the target, while a zip entry keeps its path from inside the
// archive: data.zip/docs/a.txt becomes docs/a.txt. The unselected b.txt of the same archive must
// not appear in the tree.
TEST_F(CliRestoreTest, FilesModeTakesFilesAndZipEntries) {
  PutText(backup + "/plain.txt", "plain\n", kBackupTime);
  TGzOptions gz;
  PutFile(backup + "/packed.txt.gz", tools::GzipBytes(Notes(), gz), kBackupTime);
  PutFile(backup + "/keep.txt.gz", tools::GzipBytes(Notes(), gz), kBackupTime);
  PutText(dir / "zipsrc/docs/a.txt", "entry a\n");
  PutText(dir / "zipsrc/docs/b.txt", "entry b\n");
  // The slash binds tighter than the plus, so the path is joined before the command is put
  // together. Changing to that folder first makes the entry names start with docs/.
  ASSERT_EQ(tsr::test::Run("cd " + dir / "zipsrc" + " && zip -q -r " + backup + "/data.zip docs"), 0);

  TCliResult r = Tsr(
      {"files", "-y", "-t", target, backup + "/plain.txt", backup + "/packed.txt.gz", backup + "/data.zip/docs/a.txt"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "3 files copied\n");
  EXPECT_EQ(TreeOf(target), (std::vector<std::string>{"docs/", "docs/a.txt", "packed.txt", "plain.txt"}));
  EXPECT_EQ(ReadFileText(target + "/docs/a.txt"), "entry a\n");
  EXPECT_EQ(ReadFileBytes(target + "/packed.txt"), Notes());

  // --no-unpack copies the member as it is
  TCliResult k = Tsr({"files", "-y", "--no-unpack", "-t", target, backup + "/keep.txt.gz"});
  EXPECT_EQ(k.Exit, 0) << k.Err;
  EXPECT_EQ(ReadFileBytes(target + "/keep.txt.gz"), ReadFileBytes(backup + "/keep.txt.gz"));
}

// The summary stays at "0 files copied" with no error count although the exit code is 1; in
// CliPasswordTest a folder run reports "- 2 errors" instead.
TEST_F(CliRestoreTest, SingleFileFailureIsShownAtOnceAndNotCounted) {
  PutFile(backup + "/secret.txt.enc", tools::EncryptStream(BackupPwd(), 0, Bytes("secret\n")), kBackupTime);
  fs::create_directories(target);
  TCliResult r = Tsr({"files", "-t", target, backup + "/secret.txt.enc"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Out, "0 files copied\n");
  std::vector<std::string> err = SplitLines(r.Err);
  ASSERT_GE(err.size(), 2u) << r.Err;
  EXPECT_EQ(err[0], "Error restoring file: " + backup + "/secret.txt.enc");
  EXPECT_EQ(err[1], "   Error: Decryption failed (Decrypt): a password is needed");
  EXPECT_EQ(TreeOf(target), std::vector<std::string>{});
}

class CliScheduleTest : public CliRestoreTest {
 protected:
  // 1, 5 and 9 March 2024, 10:00 UTC
  const time_t run1 = 1709287200, run2 = run1 + 4 * kDay, run3 = run1 + 8 * kDay;

  // The three versions of a.txt differ in length (5, 12 and 16 bytes), so the byte total in the
  // summary shows which one was picked. XX04 is as new as BD03, and its a.txt would compete if
  // --mask BD* did not exclude it.
  void MakeRuns() {
    PutText(backup + "/BD01/docs/a.txt", "a v1\n", run1);
    TGzOptions gz;
    PutFile(backup + "/BD01/docs/b.txt.gz", tools::GzipBytes(Bytes("b of run 1\n"), gz), run1);
    PutText(backup + "/BD02/docs/a.txt", "a version 2\n", run2);
    PutFile(backup + "/BD02/docs/c.txt.enc", tools::EncryptStream(BackupPwd(), 0, Bytes("c, secret\n")), run2);
    PutText(backup + "/BD03/docs/a.txt", "a third version\n", run3);
    PutText(backup + "/BD03/d.txt", "d\n", run3);
    PutText(backup + "/XX04/docs/a.txt", "not a run of this backup\n", run3);
  }
  // The summary counts an encrypted file with its size on disk less 30 bytes. The file must exist,
  // as fs::file_size throws otherwise, so call this after MakeRuns().
  int64_t EncCounted(const std::string& Path) { return static_cast<int64_t>(fs::file_size(Path)) - 30; }
};

TEST_F(CliScheduleTest, DatePicksTheLatestVersionBeforeTheCutOff) {
  MakeRuns();
  struct TCase {
    std::string Date;
    std::string A;  // content of the a.txt restored
    bool C, D;      // c.txt and d.txt restored
    int64_t Bytes;  // total size of the candidates
    int Count;
  };
  const int64_t c = EncCounted(backup + "/BD02/docs/c.txt.enc");
  // The date includes its own day: run2 is at 10:00 UTC on 5 March, and 2024-03-05 already picks
  // it. For 2024-03-04 the set is a.txt (5) and b.txt (11), so 2 files and 16 B; b.txt counts with
  // its unpacked size although it is stored as .gz.
  const std::vector<TCase> cases = {
      {"2024-03-04", "a v1\n", false, false, 5 + 11, 2},
      {"2024-03-05", "a version 2\n", true, false, 12 + 11 + c, 3},
      {"2024-03-09", "a third version\n", true, true, 16 + 11 + c + 2, 4},
  };
  for (const TCase& t : cases) {
    SCOPED_TRACE(t.Date);
    fs::remove_all(target);
    TCliResult r = Tsr({"schedule", "-y", "--date", t.Date, "--mask", "BD*", "-t", target, backup},
                       {"TSRESTORE_PASSWORD=" + kPassword});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    std::string n = std::to_string(t.Count), b = std::to_string(t.Bytes) + " B";
    EXPECT_EQ(r.Out, n + " of " + n + " files copied (" + b + " of " + b + ")\n");
    EXPECT_EQ(ReadFileText(target + "/docs/a.txt"), t.A);
    // Present for every date although only BD01 holds it: a later run that lacks a file does not
    // remove it from the set.
    EXPECT_EQ(ReadFileText(target + "/docs/b.txt"), "b of run 1\n");
    EXPECT_EQ(Exists(target + "/docs/c.txt"), t.C);
    if (t.C) {
      EXPECT_EQ(ReadFileText(target + "/docs/c.txt"), "c, secret\n");
    }
    EXPECT_EQ(Exists(target + "/d.txt"), t.D);
  }
}

// With --drive LwE, y.txt under Other is neither counted nor restored. The run and drive folders
// are dropped from the restored path, so R1/LwE/docs/x.txt becomes docs/x.txt. The 15 B are the
// text of x.txt with its line end.
TEST_F(CliScheduleTest, DriveFolderAndNothingFound) {
  PutText(backup + "/R1/LwE/docs/x.txt", "x on drive LwE\n", run1);
  PutText(backup + "/R1/Other/docs/y.txt", "y elsewhere\n", run1);
  TCliResult r = Tsr({"schedule", "-y", "--date", "2024-03-01", "--drive", "LwE", "-t", target, backup});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "1 of 1 file copied (15 B of 15 B)\n");
  EXPECT_EQ(TreeOf(target), (std::vector<std::string>{"docs/", "docs/x.txt"}));

  // the day before the first run: no candidate
  TCliResult none = Tsr({"schedule", "-y", "--date", "2024-02-29", "-t", dir / "t2", backup});
  // An empty selection is a failure: no summary on standard output, and the reason on standard
  // error.
  EXPECT_EQ(none.Exit, 1);
  EXPECT_EQ(none.Out, "");
  EXPECT_NE(none.Err.find("No files found!"), std::string::npos) << none.Err;
}

TEST_F(CliRestoreTest, SevenZipAesArchive) {
  std::string sevenZip = SevenZip();
  if (sevenZip.empty()) GTEST_SKIP() << "neither 7zz nor 7z is installed";
  PutText(dir / "src/docs/a.txt", "seven a\n");
  PutFile(dir / "src/docs/big.bin", RandomBytes(300000, 11));
  fs::create_directories(dir / "src/docs/empty");
  // 7-Zip takes the password as typed; ASCII keeps both sides the same
  ASSERT_EQ(tsr::test::Run("cd " + dir / "src" + " && " + sevenZip + " a -tzip -mem=AES256 -pSevenPass " + backup +
                           "/s.zip docs >/dev/null"),
            0);
  TCliResult r = Tsr({"dir", "-y", "-t", target, backup + "/s.zip"}, {"TSRESTORE_PASSWORD=SevenPass"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "2 files copied\n");
  EXPECT_EQ(ReadFileText(target + "/docs/a.txt"), "seven a\n");
  EXPECT_EQ(ReadFileBytes(target + "/docs/big.bin"), RandomBytes(300000, 11));
  EXPECT_TRUE(fs::is_directory(target + "/docs/empty"));

  // a wrong password fails each entry once; the run goes on and ends
  TCliResult w = Tsr({"dir", "-y", "-t", dir / "t2", backup + "/s.zip"}, {"TSRESTORE_PASSWORD=wrong"});
  EXPECT_EQ(w.Exit, 1);
  // One error for each of the two files; the empty folder adds none. An entry is reported as the
  // archive's path, a colon and the name inside it.
  EXPECT_EQ(w.Out, "0 files copied - 2 errors\n");
  EXPECT_NE(w.Err.find("Error restoring file: " + backup + "/s.zip:docs/a.txt"), std::string::npos) << w.Err;
  EXPECT_NE(w.Err.find("Decryption failed"), std::string::npos) << w.Err;
}

TEST_F(CliRestoreTest, ZipFolderAsSelection) {
  PutText(dir / "src/docs/a.txt", "a\n");
  // docs2 begins with the same letters as docs, so a selection that compared only the start of
  // entry names would restore b.txt as well.
  PutText(dir / "src/docs2/b.txt", "b\n");
  PutText(dir / "src/top.txt", "top\n");
  fs::create_directories(backup);
  ASSERT_EQ(tsr::test::Run("cd " + dir / "src" + " && zip -q -r " + backup + "/z.zip docs docs2 top.txt"), 0);
  TCliResult r = Tsr({"dir", "-y", "-t", target, backup + "/z.zip/docs"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out, "1 file copied\n");
  EXPECT_EQ(TreeOf(target), (std::vector<std::string>{"docs/", "docs/a.txt"}));
}

TEST_F(CliRestoreTest, AbsoluteEntryNamesGiveOneWarningLineEach) {
  if (!HaveProgram("python3")) GTEST_SKIP() << "python3 is not installed";
  fs::create_directories(backup);
  ASSERT_EQ(tsr::test::Run("cd " + backup + " && python3 '" TSR_TEST_DATA "/zip-names-links/make.py'"), 0);
  const std::vector<std::string> warnings = {
      "tsrestore: warning: Entry /test.txt has an absolute name and is restored as test.txt below the target folder",
      "tsrestore: warning: Entry C:/x.txt has an absolute name and is restored as x.txt below the target folder",
      "tsrestore: warning: Entry //server/share/s.txt has an absolute name and is restored as s.txt below the "
      "target folder",
  };
  // Both rounds must give the same warnings and exit code. The tree is compared once after both,
  // so files added by the verify round would show up too.
  for (bool verify : {false, true}) {
    SCOPED_TRACE(verify ? "verify" : "restore");
    std::vector<std::string> args = {"dir", "-y", "-t", target, backup + "/absolute.zip"};
    if (verify) args.insert(args.begin() + 1, "--verify");
    TCliResult r = Tsr(args);
    EXPECT_EQ(1, r.Exit) << r.Err;  // the entry that climbs after its root fails
    // Standard error also carries the message for the failing entry, so the warnings are picked
    // out first. Comparing the vectors then checks text, order and number at once.
    std::vector<std::string> seen;
    for (const std::string& line : SplitLines(r.Err))
      if (line.find("warning:") != std::string::npos) seen.push_back(line);
    EXPECT_EQ(warnings, seen) << r.Err;
  }
  EXPECT_EQ(TreeOf(target), (std::vector<std::string>{"plain.txt", "s.txt", "test.txt", "x.txt"}));
}

}  // namespace
}  // namespace tsr::test
