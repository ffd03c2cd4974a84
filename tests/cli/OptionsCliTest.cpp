// tsrestore end to end: questions without a terminal, --dry-run, --verify,
// --json, usage errors and the start-up options.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/CliTestSupport.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

// Runs the tsrestore program through Tsr with an argument list and, where needed, environment
// entries, then checks its exit code, stdout, stderr and the files left on disk. Exit 0 stands for
// success, 1 for files that failed or a missing source, and 2 for usage errors and for questions
// nobody could answer. Tests put their source files under backup and start without a target
// folder, so a run that must not write is caught by target appearing or by a changed TreeOf
// snapshot. Runs expected to restore pass -y or have an empty target folder ready.
class CliOptionsTest : public CliBackupTest {
 protected:
  // One plain, one gzip and one encrypted file. Restoring c.txt needs the password "pw"; tests
  // that leave it out rely on the run ending before any decryption.
  void MakeSmallBackup() {
    PutText(backup + "/a.txt", "a\n", kTime);
    PutFile(backup + "/sub/b.txt.gz", tools::GzipBytes(Bytes("b b b\n")), kTime);
    PutFile(backup + "/sub/c.txt.enc", tools::EncryptStream("pw", 0, Bytes("c\n")), kTime);
  }
};

TEST_F(CliOptionsTest, QuestionWithoutTerminalEndsTheRun) {
  MakeSmallBackup();
  PutText(dir / "full/old.txt", "old\n");
  fs::create_directories(dir / "empty");
  struct TCase {
    std::vector<std::string> Args;
    std::string Question;
    std::string Folder;  // must look the same afterwards
  };
  // The cases cover a missing target in both dir and files mode, a non-empty one, and an empty
  // one. The empty folder raises no question about the destination, so schedule mode gets as far
  // as asking about the 3 files it found.
  const std::vector<TCase> cases = {
      {{"dir", "-t", target, backup}, "Destination directory not found - create?", target},
      {{"files", "-t", target, backup + "/a.txt"}, "Destination directory not found - create?", target},
      {{"dir", "-t", dir / "full", backup}, "Destination directory not empty - start restore anyway?", dir / "full"},
      {{"schedule", "--date", "2023-06-01", "-t", dir / "empty", dir.Path()},
       "3 files found - start restore?",
       dir / "empty"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Question);
    std::vector<std::string> before = Exists(c.Folder) ? TreeOf(c.Folder) : std::vector<std::string>{};
    // Taken before the run, because a run that wrongly created the folder would make a later check
    // compare it with itself.
    bool existed = Exists(c.Folder);
    TCliResult r = Tsr(c.Args, {"TSRESTORE_PASSWORD=pw"});
    EXPECT_EQ(r.Exit, 2);
    // The question belongs on stderr, so stdout stays empty for callers that read it.
    EXPECT_EQ(r.Out, "");
    EXPECT_NE(r.Err.find(c.Question), std::string::npos) << r.Err;
    EXPECT_NE(r.Err.find("--yes"), std::string::npos) << r.Err;
    EXPECT_EQ(Exists(c.Folder), existed);
    if (existed) {
      EXPECT_EQ(TreeOf(c.Folder), before);
    }
  }
}

TEST_F(CliOptionsTest, DryRunListsDecisionsAndWritesNothing) {
  MakeSmallBackup();
  // An empty source folder adds no line to the listing and does not change the count of 3.
  fs::create_directories(backup + "/emptydir");
  // target missing: not even the folder may appear
  TCliResult r = Tsr({"dir", "--dry-run", "-t", target, backup});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_FALSE(Exists(target));
  std::vector<std::string> lines = SplitLines(r.Out);
  // The order of the listing is not part of the test. Sorting puts the summary first, since "3"
  // sorts before "create".
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "3 files would be restored",
                       "create    " + backup + "/a.txt -> " + target + "/a.txt",
                       "create    " + backup + "/sub/b.txt.gz -> " + target + "/sub/b.txt",
                       "create    " + backup + "/sub/c.txt.enc -> " + target + "/sub/c.txt (encrypted)",
                   }));

  // existing targets: the policy's decision for each
  PutText(target + "/a.txt", "old a\n", kTime - 100);
  PutText(target + "/sub/b.txt", "old b\n", kTime + 100);
  std::vector<std::string> before = TreeOf(target);
  // With "older", a.txt is overwritten because the target's copy is 100 before the source time,
  // and b.txt is kept because its copy is 100 after it.
  TCliResult o = Tsr({"dir", "-n", "--overwrite", "older", "-t", target, backup});
  EXPECT_EQ(o.Exit, 0) << o.Err;
  EXPECT_NE(o.Out.find("overwrite " + backup + "/a.txt -> " + target + "/a.txt\n"), std::string::npos) << o.Out;
  EXPECT_NE(o.Out.find("keep      " + backup + "/sub/b.txt.gz -> " + target + "/sub/b.txt\n"), std::string::npos)
      << o.Out;
  EXPECT_EQ(TreeOf(target), before);
  EXPECT_EQ(ReadFileText(target + "/a.txt"), "old a\n");
}

TEST_F(CliOptionsTest, DryRunOfAZipArchiveCreatesNoFolders) {
  PutText(dir / "src/docs/a.txt", "a\n");
  fs::create_directories(dir / "src/docs/empty");
  fs::create_directories(backup);
  // Running zip inside src makes the member names start with "docs/". With -r the archive also
  // gets entries for the folders, including the empty one, and those must produce neither output
  // nor a folder.
  ASSERT_EQ(tsr::test::Run("cd " + dir / "src" + " && zip -q -r " + backup + "/z.zip docs"), 0);
  TCliResult r = Tsr({"dir", "-n", "-t", target, backup + "/z.zip"});
  EXPECT_EQ(r.Exit, 0) << r.Err;
  EXPECT_EQ(r.Out,
            "create    " + backup + "/z.zip:docs/a.txt -> " + target + "/docs/a.txt\n" + "1 file would be restored\n");
  EXPECT_FALSE(Exists(target));
}

TEST_F(CliOptionsTest, ArchiveUnderAnotherNameIsAFolderOperand) {
  PutText(dir / "src/docs/a.txt", "a\n");
  fs::create_directories(backup);
  ASSERT_EQ(tsr::test::Run("cd " + dir / "src" + " && zip -q -r " + backup + "/made.zip docs"), 0);
  for (const std::string name : {"z.jar", "z.zipx"}) {
    SCOPED_TRACE(name);
    fs::copy_file(backup + "/made.zip", backup + "/" + name);
    // Each name gets its own folder, created empty beforehand, so the run meets neither the
    // missing nor the non-empty destination question and needs no -y.
    const std::string out = dir / ("out-" + name);
    fs::create_directories(out);
    TCliResult r = Tsr({"dir", "-t", out, backup + "/" + name});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(ReadFileText(out + "/docs/a.txt"), "a\n");
  }
}

// Flips one byte at the first place where Needle occurs in the file.
void Corrupt(const std::string& Path, const std::string& Needle) {
  std::vector<uint8_t> data = ReadFileBytes(Path);
  std::string text(data.begin(), data.end());
  size_t at = text.find(Needle);
  // ASSERT_NE returns from this helper only and requires it to return void; the calling test
  // records the failure and carries on.
  ASSERT_NE(at, std::string::npos);
  // Picks the middle of the needle: for "flipped byte", 12 / 2 = 6 hits the "d", which becomes
  // "D". The length stays the same, so only the content is wrong.
  data[at + Needle.size() / 2] ^= 0x20;
  WriteFileBytes(Path, data);
}

TEST_F(CliOptionsTest, VerifyReportsEveryBadFileAndWritesNothing) {
  PutText(dir / "src/good.txt", "good member, stored\n");
  PutText(dir / "src/bad.txt", "this member gets a flipped byte\n");
  fs::create_directories(backup);
  // -0 stores the members uncompressed, so the text that Corrupt searches for appears literally in
  // the archive.
  ASSERT_EQ(tsr::test::Run("cd " + dir / "src" + " && zip -q -0 " + backup + "/z.zip good.txt bad.txt"), 0);
  Corrupt(backup + "/z.zip", "flipped byte");
  PutFile(backup + "/ok.txt.gz", tools::GzipBytes(Bytes("fine\n")), kTime);
  std::vector<uint8_t> gz = tools::GzipBytes(Bytes("crc will not match\n"));
  // A gzip trailer is 4 bytes of CRC-32 followed by 4 bytes of length, so size - 6 is the third
  // CRC byte.
  gz[gz.size() - 6] ^= 0x01;  // inside the CRC-32 of the trailer
  PutFile(backup + "/badcrc.txt.gz", gz, kTime);
  std::vector<uint8_t> enc = tools::EncryptStream("pw", 0, Bytes("authenticated\n"));
  enc[enc.size() - 12] ^= 0x01;  // the data, so the authentication code fails
  PutFile(backup + "/badmac.txt.enc", enc, kTime);
  PutFile(backup + "/ok.txt.enc", tools::EncryptStream("pw", 0, Bytes("ok\n")), kTime);

  struct TCase {
    std::string Selection, Summary;
    std::vector<std::string> BadSources;
  };
  // Selected by itself, the zip is checked member by member: 2 files, 1 bad. Selected through its
  // folder it counts as one of 5 files, and its damaged member is not among the failures.
  const std::vector<TCase> cases = {
      {backup + "/z.zip", "2 files checked, 1 bad", {backup + "/z.zip:bad.txt"}},
      {backup, "5 files checked, 2 bad", {backup + "/badcrc.txt.gz", backup + "/badmac.txt.enc"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Selection);
    // No target is given, so the snapshot covers the whole working folder to catch output written
    // anywhere in it.
    std::vector<std::string> before = TreeOf(dir.Path());
    TCliResult r = Tsr({"dir", "--verify", c.Selection}, {"TSRESTORE_PASSWORD=pw"});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_EQ(r.Out, c.Summary + "\n");
    size_t failures = 0;
    for (const std::string& line : SplitLines(r.Err))
      if (line.rfind("Error restoring file: ", 0) == 0) ++failures;
    // The count together with the search for each source proves that exactly the expected files
    // failed, with no extra ones.
    EXPECT_EQ(failures, c.BadSources.size()) << r.Err;
    for (const std::string& bad : c.BadSources)
      EXPECT_NE(r.Err.find("Error restoring file: " + bad + "\n"), std::string::npos) << r.Err;
    EXPECT_EQ(TreeOf(dir.Path()), before);
  }
}

TEST_F(CliOptionsTest, JsonIsOneObjectWithCountsAndEscapedFailures) {
  PutText(backup + "/a.txt", "a\n", kTime);
  PutText(backup + "/kept.txt", "new\n", kTime);
  PutText(target + "/kept.txt", "old\n", kTime);
  // a name that needs escaping, and a byte that is not UTF-8
  const std::string odd = "we\"ird\\name\t\xff.txt.enc";
  PutFile(backup + "/" + odd, tools::EncryptStream("pw", 0, Bytes("x\n")), kTime);

  // No password is passed, so the encrypted file fails. kept.txt has the same time on both sides
  // and is left alone, which leaves a.txt as the only restored file, with 2 bytes.
  TCliResult r = Tsr({"dir", "--json", "-y", "-t", target, backup});
  EXPECT_EQ(r.Exit, 1);
  int status = -1;
  // json.load rejects anything after the first object, so stray text on stdout gives a non-zero
  // status. The raw string hands the backslashes to Python unchanged, and the byte 0xff is
  // expected back as U+FFFD.
  std::string py = Python(R"(import json, sys
o = json.load(sys.stdin)
f = o["failures"]
print(o["restored"], o["failed"], o["left_alone"], o["restored_bytes"], "total_bytes" in o, o["exit"])
print(len(f), f[0]["source"].endswith('/we"ird\\name\t\ufffd.txt.enc'), f[0]["code"], f[0]["message"])
print(o["summary"])
)",
                          r.Out, status);
  EXPECT_EQ(status, 0) << py << "\nstdout was:\n" << r.Out;
  EXPECT_EQ(py, "1 1 1 2 False 1\n1 True " + std::to_string(0x6100 + 11) +
                    " Error: Decryption failed (Decrypt): a password is needed\n1 file copied, 1 kept - 1 error\n");

  // Schedule mode has byte totals
  fs::remove_all(target);
  // With target removed, kept.txt is restored too, giving 2 restored. The encrypted file still
  // fails for lack of a password, yet total_bytes includes it.
  TCliResult s = Tsr({"schedule", "--json", "-y", "--date", "2023-06-01", "-t", target, dir.Path()});
  EXPECT_EQ(s.Exit, 1);
  py = Python("import json, sys\no = json.load(sys.stdin)\nprint(o['restored'], o['failed'], o['total_bytes'])\n",
              s.Out, status);
  EXPECT_EQ(status, 0) << py << "\nstdout was:\n" << s.Out;
  // a.txt 2 bytes, kept.txt 4 bytes, the ".enc" of 2 bytes counts its size less 30
  int64_t enc = static_cast<int64_t>(fs::file_size(backup + "/" + odd)) - 30;
  EXPECT_EQ(py, "2 1 " + std::to_string(2 + 4 + enc) + "\n");
}

TEST_F(CliOptionsTest, UsageErrors) {
  MakeSmallBackup();
  // Most entries are a valid command line with one flaw. 2024-02-30 is well formed but no such day
  // exists, while 1.3.2024 has the wrong format; 0 and 257 are both refused as job counts.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"restore", "-t", target, backup},
      {"dir", "-t", target},
      {"dir", "-t", target, backup, backup},
      {"files", "-t", target},
      {"dir", backup},
      {"dir", "--bogus", "-t", target, backup},
      {"dir", "-x", "-t", target, backup},
      {"dir", "--overwrite", "sometimes", "-t", target, backup},
      {"dir", "--tolerance", "-3", "-t", target, backup},
      {"dir", "--t", target, backup},  // ambiguous: --target, --tolerance
      {"dir", "--jobs", "0", "-t", target, backup},
      {"dir", "--jobs", "257", "-t", target, backup},
      {"dir", "--jobs", "two", "-t", target, backup},
      {"schedule", "-t", target, backup},
      {"schedule", "--date", "2024-02-30", "-t", target, backup},
      {"schedule", "--date", "1.3.2024", "-t", target, backup},
      {"dir", "--date", "2024-03-01", "-t", target, backup},
      {"dir", "--dry-run", "--verify", backup},
      {"dir", "--password-file", dir / "missing.txt", "-t", target, backup},
      {"dir", "-t"},
      {"files", "-t", target, backup + "/some.zip"},  // an archive is restored by dir
  };
  for (const auto& args : cases) {
    std::string joined;
    for (const auto& a : args) joined += a + " ";
    SCOPED_TRACE(joined);
    TCliResult r = Tsr(args);
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(r.Out, "");
    // rfind with position 0 can match only at the very start, so this is a prefix test.
    EXPECT_EQ(r.Err.rfind("tsrestore: ", 0), 0u) << r.Err;
  }
  // All cases share this target, so one check after the loop covers them all.
  EXPECT_FALSE(Exists(target));
}

TEST_F(CliOptionsTest, StartupOptionsAndHelp) {
  MakeSmallBackup();
  PutText(dir / "cfg/Tessary.cfg", "[Language]\nLangID=en\n");
  // Start-up options come before the command word and accept a slash or a dash, either letter
  // case, and a short or empty name. x.ini is never created here; only Tessary.cfg lies in that
  // folder, and the run must still succeed.
  const std::vector<std::vector<std::string>> forms = {
      {"/lang:en"},
      {"-lang:en"},
      {"-LANG:en"},
      {"/l:en"},
      {"/:en"},
      {"/ini:" + dir / "cfg/x.ini"},
      {"/lang:en", "/ini:%apppath%/x.ini"},
  };
  int n = 0;
  for (const auto& form : forms) {
    SCOPED_TRACE(form.front());
    // A fresh target per form, numbered 0 to 6, so no run finds the a.txt of an earlier one and
    // each reports 1 file copied.
    std::string t = target + std::to_string(n++);
    std::vector<std::string> args = form;
    for (std::string a : {"files", "-y", "-t"}) args.push_back(a);
    args.push_back(t);
    args.push_back(backup + "/a.txt");
    TCliResult r = Tsr(args);
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, "1 file copied\n");
    EXPECT_EQ(ReadFileText(t + "/a.txt"), "a\n");
  }
  TCliResult h = Tsr({"--help"});
  EXPECT_EQ(h.Exit, 0);
  EXPECT_EQ(h.Out.rfind("Usage:\n", 0), 0u) << h.Out;
  EXPECT_NE(h.Out.find("tsrestore schedule"), std::string::npos);
}

TEST_F(CliOptionsTest, MissingSourceIsReportedBeforeAnything) {
  // -y would let the run create target without asking, so its absence afterwards shows that the
  // source is checked first. stderr is compared whole, which rules out any further message.
  TCliResult r = Tsr({"dir", "-y", "-t", target, dir / "nope"});
  EXPECT_EQ(r.Exit, 1);
  EXPECT_EQ(r.Err, "tsrestore: " + dir / "nope" + ": no such folder\n");
  EXPECT_FALSE(Exists(target));
}

}  // namespace
}  // namespace tsr::test
