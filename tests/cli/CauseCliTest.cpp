// A failure says why, in the user's words: one row per cause, each with
// the exact lines tsrestore prints for it. The fixtures are small and made
// here, the zip archives by Python's zipfile and by zip itself.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cli/CliTestSupport.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

const std::string kPwd = "pw";
// Printed once, after the errors of the single files, even when several files lacked the password.
const std::string kNoPassword =
    "tsrestore: encrypted files need a password: --password-file FILE or TSRESTORE_PASSWORD\n";
// Starts with a space because the rows append it directly to the path.
const std::string kSplitText = " is part of a multi-volume archive; join the parts first (zip -s 0)";

// A read-only folder, also for root: a tmpfs mounted read-only where this
// process may mount, else a folder without write permission (which root
// would pass). Empty Path when neither holds.
class TReadOnlyFolder {
 public:
  explicit TReadOnlyFolder(const std::string& At) {
    fs::create_directories(At);
    // Permission bits do not stop root, hence the mount in the other branch. FPath is set only
    // after success; the caller sees an empty Path, skips the test and gives SkipReason.
    if (::geteuid() != 0) {
      ::chmod(At.c_str(), 0555);
      FPath = At;
      FWhy = "Permission denied";
    } else if (::mount("tmpfs", At.c_str(), "tmpfs", MS_RDONLY | MS_NOSUID | MS_NODEV, "size=64k") == 0) {
      FMounted = true;
      FPath = At;
      FWhy = "Read-only file system";
    } else {
      FSkip = std::string("root, and no read-only tmpfs can be mounted: ") + std::strerror(errno);
    }
  }
  // Has to run before the scratch folder is removed. The test holds this object as a local, so it
  // goes before the fixture that owns the folder.
  ~TReadOnlyFolder() {
    // MNT_DETACH takes the mount out of the tree at once, even if something still uses it.
    if (FMounted) ::umount2(FPath.c_str(), MNT_DETACH);
    if (!FPath.empty() && !FMounted) ::chmod(FPath.c_str(), 0755);  // so that the scratch folder goes
  }
  const std::string& Path() const { return FPath; }
  const std::string& Why() const { return FWhy; }  // the system's reason for a file made there
  const std::string& SkipReason() const { return FSkip; }

 private:
  std::string FPath, FWhy, FSkip;
  bool FMounted = false;
};

class CliCauseTest : public ::testing::Test {
 public:  // the rows' fixtures reach in
  // Stays first: backup and target are built from it, and members are initialised in the order of
  // their declaration.
  TempDir dir;
  std::string backup = dir / "backup";
  std::string target = dir / "target";

  // Runs a python script that finds the backup folder in "backup"; fails
  // the test when python does.
  void Py(const std::string& Script) {
    int status = -1;
    // The path comes in through standard input and needs no quoting. The rows' scripts are
    // appended behind these lines, so they have to start without indentation.
    std::string out = Python("import sys, zipfile\nbackup = sys.stdin.read()\n" + Script, backup, status);
    EXPECT_EQ(status, 0) << out;
  }
};

// One failure with its complete expected output. Make has to return the mode and "-y" as the first
// two arguments, because the loop inserts the target right behind them.
struct TCauseRow {
  const char* Name;
  // Makes the fixture and answers the arguments (the target comes after them)
  std::function<std::vector<std::string>(CliCauseTest&)> Make;
  int Exit;
  std::string Out;  // the summary line, or nothing when the run never starts
  // standard error, exactly; "@" stands for the backup folder
  std::string Err;
};

std::string Expand(std::string Text, const std::string& Backup) {
  // The search goes on behind the inserted path, so an "@" within the folder's own name is not
  // replaced again, which would never end. "@/a and @/b" with folder /x becomes "/x/a and /x/b".
  for (size_t at = Text.find('@'); at != std::string::npos; at = Text.find('@', at + Backup.size()))
    Text.replace(at, 1, Backup);
  return Text;
}

const std::string kLong(300, 'n');  // past NAME_MAX on ext4 and tmpfs

TEST_F(CliCauseTest, EachFailureSaysWhy) {
  const std::vector<TCauseRow> rows = {
      {"NameTooLongForTheFileSystem",
       [](CliCauseTest& t) {
         // The second, short entry shows that one failing name does not stop the rest: 1 file
         // copied and 1 error.
         t.Py(R"(with zipfile.ZipFile(backup + '/long.zip', 'w') as z:
    z.writestr('n' * 300 + '.txt', 'too long')
    z.writestr('short.txt', 'fine')
)");
         return std::vector<std::string>{"dir", "-y", t.backup + "/long.zip"};
       },
       1, "1 file copied - 1 error\n",
       "Error restoring file: @/long.zip:" + kLong +
           ".txt\n   Error: Could not create file (Zip): File name too long\n"},
      {"LinkNameTooLongForTheFileSystem",
       [](CliCauseTest& t) {
         // The upper 16 bits of external_attr hold the Unix mode, and 0o120777 marks a symbolic
         // link; the entry's content, short.txt, is where it points. A link that cannot be made
         // must give the same reason as a file.
         t.Py(R"(with zipfile.ZipFile(backup + '/links.zip', 'w') as z:
    i = zipfile.ZipInfo('n' * 300)  # a symbolic link made on Unix
    i.create_system = 3
    i.external_attr = 0o120777 << 16
    z.writestr(i, 'short.txt')
    z.writestr('short.txt', 'fine')
)");
         return std::vector<std::string>{"dir", "-y", t.backup + "/links.zip"};
       },
       1, "1 file copied - 1 error\n",
       "Error restoring file: @/links.zip:" + kLong + "\n   Error: Could not create file (Zip): File name too long\n"},
      {"NoPasswordForEncAndGze",
       [](CliCauseTest& t) {
         // Made before report.txt.gze but reported after it: the errors come in the order of the
         // names.
         PutFile(t.backup + "/s/secret.txt.enc", tools::EncryptStream(kPwd, 0, Bytes("secret\n")), kTime);
         tools::TGzOptions gze;
         gze.Password = kPwd;
         PutFile(t.backup + "/s/report.txt.gze", tools::GzipBytes(Bytes("report\n"), gze), kTime);
         return std::vector<std::string>{"dir", "-y", t.backup + "/s"};
       },
       1, "0 files copied - 2 errors\n",
       "Error restoring file: @/s/report.txt.gze\n   Error: Decryption failed (gunzip): a password is needed\n"
       "Error restoring file: @/s/secret.txt.enc\n   Error: Decryption failed (Decrypt): a password is needed\n" +
           kNoPassword},
      {"NoPasswordForAnAesEntry",
       [](CliCauseTest& t) {
         tools::TZipEntrySpec e;
         e.Name = "locked.txt";
         e.Data = Bytes("locked\n");
         e.Password = kPwd;
         EXPECT_TRUE(tools::WriteZip(t.backup + "/aes.zip", {e}));
         return std::vector<std::string>{"dir", "-y", t.backup + "/aes.zip"};
       },
       1, "0 files copied - 1 error\n",
       "Error restoring file: @/aes.zip:locked.txt\n   Error: Decryption failed (Zip): a password is needed\n" +
           kNoPassword},
      {"DirectoryModeGivenAFile",
       [](CliCauseTest& t) {
         PutText(t.backup + "/notes.txt", "a file, no archive\n", kTime);
         return std::vector<std::string>{"dir", "-y", t.backup + "/notes.txt"};
       },
       1, "", "tsrestore: @/notes.txt is neither a folder nor a zip archive\n"},
      {"FilesModeThroughAFile",
       [](CliCauseTest& t) {
         // The path goes on below a plain file, as it would for a zip member, so the run is
         // refused before it starts and prints no summary.
         PutText(t.backup + "/notes.txt", "a file, no archive\n", kTime);
         return std::vector<std::string>{"files", "-y", t.backup + "/notes.txt/inner.txt"};
       },
       1, "", "tsrestore: @/notes.txt is not a zip archive\n"},
      {"EntryWithAnEmptyName",
       [](CliCauseTest& t) {
         // With no name to show, nothing follows the colon in the error; the named entry beside it
         // is still restored.
         t.Py(R"(with zipfile.ZipFile(backup + '/empty.zip', 'w') as z:
    z.writestr('ok.txt', 'fine')
    z.writestr(zipfile.ZipInfo(''), 'no name')
)");
         return std::vector<std::string>{"dir", "-y", t.backup + "/empty.zip"};
       },
       1, "1 file copied - 1 error\n",
       "Error restoring file: @/empty.zip:\n   An entry without a name cannot be restored and was refused\n"},
      {"LastPartOfASplitArchive",
       [](CliCauseTest& t) {
         // Random bytes do not pack, so 150000 of them need three parts of 64k (65536 bytes): two
         // full parts hold only 131072. The parts before the last are split.z01 and split.z02, and
         // the last is split.zip.
         PutFile(t.backup + "/in/big.bin", RandomBytes(150000, 5), kTime);
         for (int i = 0; i < 3; ++i) PutText(t.backup + "/in/f" + std::to_string(i) + ".txt", "small\n", kTime);
         // The test:: is needed: inside a test body a plain Run would find the member of that name
         // in ::testing::Test.
         EXPECT_EQ(test::Run("cd '" + t.backup + "/in' && zip -q -s 64k ../split.zip big.bin f0.txt f1.txt f2.txt"), 0);
         EXPECT_TRUE(Exists(t.backup + "/split.z01"));
         return std::vector<std::string>{"dir", "-y", t.backup + "/split.zip"};
       },
       1, "0 files copied - 1 error\n", "Error restoring file: @/split.zip\n   @/split.zip" + kSplitText + "\n"},
      {"FirstPartOfASplitArchive",
       [](CliCauseTest& t) {
         PutFile(t.backup + "/in/big.bin", RandomBytes(150000, 5), kTime);
         EXPECT_EQ(test::Run("cd '" + t.backup + "/in' && zip -q -s 64k ../split.zip big.bin"), 0);
         // The first part is refused as a source before the run starts, with no summary, while the
         // last part above counts as one file that failed.
         return std::vector<std::string>{"dir", "-y", t.backup + "/split.z01"};
       },
       1, "", "tsrestore: @/split.z01" + kSplitText + "\n"},
  };
  if (!HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  for (const TCauseRow& row : rows) {
    SCOPED_TRACE(row.Name);
    // Both folders go before each row, so nothing an earlier row made or restored can change the
    // counts.
    fs::remove_all(backup);
    fs::remove_all(target);
    fs::create_directories(backup);
    std::vector<std::string> args = row.Make(*this);
    // Gives for example "dir -y -t TARGET SOURCE", with the options in front of the source.
    args.insert(args.begin() + 2, {"-t", target});
    // No password is passed for any row; the rows about a missing one depend on that.
    TCliResult r = RunTsrestore({args, {}, {}});
    EXPECT_EQ(r.Exit, row.Exit) << r.Err;
    EXPECT_EQ(r.Out, row.Out);
    EXPECT_EQ(r.Err, Expand(row.Err, backup));
  }
}

// A target folder that cannot be written: each kind of file, one by one and
// alongside each other, with the system's reason.
TEST_F(CliCauseTest, ReadOnlyTargetGivesTheSystemsReason) {
  TReadOnlyFolder ro(dir / "ro");
  if (ro.Path().empty()) GTEST_SKIP() << ro.SkipReason();
  PutText(backup + "/plain.txt", "plain\n", kTime);
  PutFile(backup + "/packed.txt.gz", tools::GzipBytes(Bytes("packed\n")), kTime);
  PutFile(backup + "/secret.txt.enc", tools::EncryptStream(kPwd, 0, Bytes("secret\n")), kTime);
  const std::string why = ro.Why();
  // The order is that of the names, packed, plain, secret, and has to be the same with four jobs
  // as with one.
  const std::string expected =
      "Error restoring file: " + backup + "/packed.txt.gz\n" + "   Error: Could not create file (gunzip): " + why +
      "\n" + "Error restoring file: " + backup + "/plain.txt\n" + "   Error: Could not create file (Copy): " + why +
      "\n" + "Error restoring file: " + backup + "/secret.txt.enc\n" +
      "   Error: Could not create file (Decrypt): " + why + "\n";
  for (const char* jobs : {"1", "4"}) {
    SCOPED_TRACE(std::string("--jobs ") + jobs);
    TCliResult r =
        RunTsrestore({{"dir", "-y", "--jobs", jobs, "-t", ro.Path(), backup}, {"TSRESTORE_PASSWORD=" + kPwd}, {}});
    EXPECT_EQ(r.Exit, 1) << r.Err;
    EXPECT_EQ(r.Out, "0 files copied - 3 errors\n");
    EXPECT_EQ(r.Err, expected);
  }
  // Nothing may be left behind, not even a temporary file.
  EXPECT_EQ(ListDir(ro.Path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace tsr::test
