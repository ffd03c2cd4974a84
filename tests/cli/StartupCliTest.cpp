// What tsrestore reads before a run: the password file.
#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"
#include "writers/EncWriter.h"

namespace tsr::test {
namespace {

class CliStartupTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string backup = dir / "backup";
};

TEST_F(CliStartupTest, PasswordFileGivesItsFirstLineOnly) {
  const std::string longPassword(4096, 'p');
  PutFile(backup + "/short/short.txt.enc", tools::EncryptStream("pw", 0, Bytes("secret\n")));
  PutFile(backup + "/long/long.txt.enc", tools::EncryptStream(longPassword, 0, Bytes("secret\n")));
  PutText(dir / "pw-lf", "pw\nsecond line\n");
  PutText(dir / "pw-crlf", "pw\r\n");
  PutText(dir / "pw-noend", "pw");
  PutText(dir / "pw-long", longPassword + "\n");
  PutText(dir / "pw-toolong", longPassword + "p\n");
  PutText(dir / "pw-empty", "\nlater\n");
  struct TCase {
    std::string File, Stdin, Env, Folder;
    int Exit;
    std::string Err;  // the start of standard error
  } cases[] = {
      {dir / "pw-lf", "", "", "", 0, ""},
      {dir / "pw-crlf", "", "", "", 0, ""},
      {dir / "pw-noend", "", "", "", 0, ""},
      {dir / "pw-long", "", "", "/long", 0, ""},
      {"-", dir / "pw-lf", "", "", 0, ""},
      // the file wins over the environment
      {dir / "pw-lf", "", "TSRESTORE_PASSWORD=wrong", "", 0, ""},
      {"/dev/zero", "", "", "", 2,
       "tsrestore: the first line of the password file '/dev/zero' is longer than 4096 bytes\n"},
      {dir / "pw-toolong", "", "", "", 2,
       "tsrestore: the first line of the password file '" + dir / "pw-toolong" + "' is longer than 4096 bytes\n"},
      {dir / "pw-empty", "", "", "", 2,
       "tsrestore: the first line of the password file '" + dir / "pw-empty" + "' is empty\n"},
      {"-", "", "", "", 2, "tsrestore: the first line of the password file '-' is empty\n"},
      {dir / "missing", "", "", "", 2, "tsrestore: cannot read the password file '" + dir / "missing" + "'\n"},
      // the environment's value is used as it is: its line end is part of it
      {"", "", "TSRESTORE_PASSWORD=pw", "", 0, ""},
      {"", "", "TSRESTORE_PASSWORD=pw\n", "", 1, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File + " " + c.Stdin + " " + c.Env);
    std::vector<std::string> args = {"dir", "--verify", "-q"};
    if (!c.File.empty()) args.insert(args.end(), {"--password-file", c.File});
    args.push_back(backup + (c.Folder.empty() ? "/short" : c.Folder));
    TCliStreams streams;
    streams.Stdin = c.Stdin;
    TCliResult r = RunTsrestore({args, c.Env.empty() ? std::vector<std::string>{} : std::vector{c.Env}, {}}, streams);
    EXPECT_EQ(r.Signal, 0);
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    if (c.Exit == 0) {
      EXPECT_EQ(r.Err, "");
    } else if (c.Exit == 1) {
      EXPECT_NE(r.Err.find("short.txt.enc"), std::string::npos) << r.Err;
    } else {
      EXPECT_EQ(r.Err.rfind(c.Err, 0), 0u) << r.Err;
    }
  }
  // the mount takes its password from the same reader, before anything is mounted
  TCliResult m = RunTsrestore({{"mount", "--password-file", "/dev/zero", backup, dir / "mnt"}, {}, {}});
  EXPECT_EQ(m.Signal, 0);
  EXPECT_EQ(m.Exit, 2);
  EXPECT_EQ(m.Err.rfind("tsrestore: the first line of the password file '/dev/zero' is longer than 4096 bytes\n", 0),
            0u)
      << m.Err;
}

}  // namespace
}  // namespace tsr::test
