// --password-command and TSRESTORE_PASSWORD_COMMAND: the password is the
// first line a program prints, run without a shell; a failing program is an
// error naming its exit status, and the password is never shown.
#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"

namespace tsr::test {
namespace {

class CliPasswordCommandTest : public CliBackupTest {
 protected:
  std::string sample = dir / "sb";
  std::string letter = sample + "/mirror/docs/letter.txt.enc";
  void SetUp() override { MakeSample(sample); }
};

const std::string kLetter = "Dear reader,\nthis letter was stored encrypted.\n";

TEST_F(CliPasswordCommandTest, TheFirstLineOfTheOutputIsThePassword) {
  const std::string pw = kSamplePassword;
  struct TCase {
    std::string Command;
  } cases[] = {
      {"printf '" + pw + "\\nsecond line\\n'"},
      {"printf %s\\\\n " + pw},                     // a backslash outside quotes keeps the next one
      {"sh -c 'echo " + pw + "; echo noise >&2'"},  // the quotes keep the script one word
      {"printf \"%s\\r\\n\" \"" + pw + "\""},       // a Windows line end
      {"printf " + pw},                             // no line end at all
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    TCliResult r = RunTsrestore({{"cat", "--password-command", c.Command, letter}, {}, {}});
    EXPECT_EQ(r.Exit, 0) << r.Err;
    EXPECT_EQ(r.Out, kLetter);
  }
  // from the environment, also for a restore; an explicit password wins over it
  TCliResult env = RunTsrestore({{"cat", letter}, {"TSRESTORE_PASSWORD_COMMAND=printf " + pw}, {}});
  EXPECT_EQ(env.Exit, 0) << env.Err;
  EXPECT_EQ(env.Out, kLetter);
  TCliResult both =
      RunTsrestore({{"cat", letter}, {"TSRESTORE_PASSWORD=" + pw, "TSRESTORE_PASSWORD_COMMAND=false"}, {}});
  EXPECT_EQ(both.Exit, 0) << both.Err;
  TCliResult dir = RunTsrestore(
      {{"dir", "-y", "-q", "--password-command", "printf " + pw, "-t", target, sample + "/mirror/docs"}, {}, {}});
  EXPECT_EQ(dir.Exit, 0) << dir.Err;
  EXPECT_EQ(TreeOf(target), (std::vector<std::string>{"empty/", "letter.txt", "notes.txt", "report.txt"}));
}

TEST_F(CliPasswordCommandTest, AFailingCommandIsAnErrorAndThePasswordIsNeverShown) {
  struct TCase {
    std::string Command;
    int Exit;
    std::string Err;
  } cases[] = {
      {"false", 2, "the password command 'false' failed with exit status 1"},
      {"sh -c 'echo secret-output; exit 7'", 2, "the password command 'sh' failed with exit status 7"},
      {"sh -c 'kill -TERM $$'", 2, "was ended by signal 15"},
      {"no-such-program-of-tsrestore x", 2, "'no-such-program-of-tsrestore' could not be run"},
      {"printf ''", 2, "printed nothing"},
      {"printf '\\nsecret-output'", 2, "printed is empty"},
      {"echo 'secret-output", 2, "has a ' without its end"},
      {"   ", 2, "no command given"},
      // a wrong password is the file's failure, as from any other source
      {"printf secret-output", 1, "Decrypt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command);
    TCliResult r = RunTsrestore({{"cat", "--password-command", c.Command, letter}, {}, {}});
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    EXPECT_NE(r.Err.find(c.Err), std::string::npos) << r.Err;
    EXPECT_EQ(r.Err.find("secret-output"), std::string::npos) << r.Err;
    EXPECT_EQ(r.Out, "");
  }
  TCliResult json = RunTsrestore({{"files", "--json", "--password-command", "false", "-t", target, letter}, {}, {}});
  EXPECT_EQ(json.Exit, 2);
  EXPECT_EQ(Py("import json, sys\no = json.load(sys.stdin)\nprint(o['exit'], o['error'])\n", json.Out),
            "2 the password command 'false' failed with exit status 1\n");
  TCliResult twice = RunTsrestore({{"cat", "--password-file", "-", "--password-command", "false", letter}, {}, {}});
  EXPECT_EQ(twice.Exit, 2);
  EXPECT_NE(twice.Err.find("exclude each other"), std::string::npos) << twice.Err;
  TCliResult ls = RunTsrestore({{"ls", "--password-command", "false", sample}, {}, {}});
  EXPECT_EQ(ls.Exit, 2);
  EXPECT_NE(ls.Err.find("--password-command belongs to"), std::string::npos) << ls.Err;
}

}  // namespace
}  // namespace tsr::test
