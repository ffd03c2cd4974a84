// What tsrestore reads before a run: the password file, the language of
// its messages, the configuration file.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "cli/CliTestSupport.h"
#include "writers/EncWriter.h"

namespace tsr::test {
namespace {

using CliStartupTest = CliBackupTest;

TEST_F(CliStartupTest, PasswordFileGivesItsFirstLineOnly) {
  // The longest first line that is accepted: the 4096 bytes of pw-long pass, and the 4097 of
  // pw-toolong are refused.
  const std::string longPassword(4096, 'p');
  // The two files are in separate folders because a run has one password and would fail on the
  // other file.
  PutFile(backup + "/short/short.txt.enc", tools::EncryptStream("pw", 0, Bytes("secret\n")));
  PutFile(backup + "/long/long.txt.enc", tools::EncryptStream(longPassword, 0, Bytes("secret\n")));
  PutText(dir / "pw-lf", "pw\nsecond line\n");
  PutText(dir / "pw-crlf", "pw\r\n");
  PutText(dir / "pw-noend", "pw");
  PutText(dir / "pw-long", longPassword + "\n");
  PutText(dir / "pw-toolong", longPassword + "p\n");
  // The second line is there to show that an empty first line is an error and is not skipped in
  // favour of the next.
  PutText(dir / "pw-empty", "\nlater\n");
  // An empty File leaves out --password-file, an empty Env passes no variable, and an empty Folder
  // stands for /short. The /dev/zero case never reaches a line end, so the reader has to give up
  // at the limit instead of reading on.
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
    // Exit code 0 must leave standard error empty. With 1 the password was read but does not open
    // the file, which is then named. With 2 no usable password was obtained, and the message must
    // stand at the very start, which is what rfind with position 0 tests.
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

// The German catalog of the build, copied to Folder/de/LC_MESSAGES.
void CopyGermanCatalog(const std::string& Folder) {
  // copy_file throws if the target already exists or the catalog has not been built, so call this
  // once for each folder.
  std::filesystem::create_directories(Folder + "/de/LC_MESSAGES");
  std::filesystem::copy_file(std::string(TSR_BINARY_DIR) + "/locale/de/LC_MESSAGES/tsrestore.mo",
                             Folder + "/de/LC_MESSAGES/tsrestore.mo");
}

bool SaysGerman(const TCliResult& R) {
  return R.Err.find("tsrestore: unbekannte Option '--bogus'\n") != std::string::npos;
}
// Tested on its own and not as the opposite of SaysGerman(), so output with neither message, or
// with both, fails.
bool SaysEnglish(const TCliResult& R) {
  return R.Err.find("tsrestore: unknown option '--bogus'\n") != std::string::npos;
}

TEST_F(CliStartupTest, LanguageCodeIsTwoLetters) {
  // where "/lang:.." would lead gettext: a catalog beside the folder of the catalogs
  const std::string locale = dir / "locale/catalogs";
  CopyGermanCatalog(locale);
  std::filesystem::create_directories(dir / "locale/LC_MESSAGES");
  // From locale/catalogs the path ../LC_MESSAGES/tsrestore.mo leads to this copy, so a program
  // that took the two dots for a code would answer in German and fail the case.
  std::filesystem::copy_file(locale + "/de/LC_MESSAGES/tsrestore.mo", dir / "locale/LC_MESSAGES/tsrestore.mo");
  PutText(dir / "cfg-bad/Tessary.cfg", "[Language]\nLangID=d1\n");
  // The test creates no x.ini in either folder: the /ini: argument names it, and the Tessary.cfg
  // beside it is what gets read.
  PutText(dir / "cfg-good/Tessary.cfg", "[Language]\nLangID=deu\n");
  struct TCase {
    std::string Arg;
    bool German;
    std::string Warning;  // on standard error before the rest; empty: none
  } cases[] = {
      {"/lang:de", true, ""},
      {"/lang:DE", true, ""},
      {"-l:deu", true, ""},  // a longer value counts by its first two letters
      {"/lang:..", false, "tsrestore: /lang:..: not a language code of two letters, such as de; ignored\n"},
      {"/lang:d", false, "tsrestore: /lang:d: not a language code of two letters, such as de; ignored\n"},
      {"/lang:d1", false, "tsrestore: /lang:d1: not a language code of two letters, such as de; ignored\n"},
      {"/lang:\xc3\xa4\xc3\xa4", false,
       "tsrestore: /lang:\xc3\xa4\xc3\xa4: not a language code of two letters, such as de; ignored\n"},
      {"/ini:" + dir / "cfg-bad/x.ini", false,
       "tsrestore: " + dir / "cfg-bad/Tessary.cfg" +
           ": LangID=d1: not a language code of two letters, such as de; ignored\n"},
      {"/ini:" + dir / "cfg-good/x.ini", true, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Arg);
    // The unknown option provokes a message in every case, which shows the language in use. It
    // stands before the language argument and must still be reported in that language, so the
    // choice has to be made before the options are judged.
    TCliResult r = RunTsrestore({{"--bogus", c.Arg}, {"TSR_LOCALEDIR=" + locale}, {}});
    // The 2 is owed to --bogus; a rejected language code only warns, and the run goes on in
    // English.
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(SaysGerman(r), c.German) << r.Err;
    EXPECT_EQ(SaysEnglish(r), !c.German) << r.Err;
    if (c.Warning.empty())
      EXPECT_EQ(r.Err.find("language code"), std::string::npos) << r.Err;
    else
      EXPECT_EQ(r.Err.rfind(c.Warning, 0), 0u) << r.Err;
  }
}

TEST_F(CliStartupTest, EnvironmentChoosesTheLanguageInTheCLibrarysOrder) {
  const std::string locale = dir / "locale";
  CopyGermanCatalog(locale);
  // LC_ALL counts before LC_MESSAGES, and that before LANG. LANGUAGE is ignored while the locale
  // so found is C or POSIX, but C.UTF-8 does not switch it off. So LANG=de_DE.UTF-8 with
  // LC_MESSAGES=C gives English, and LC_ALL=C.UTF-8 with LANGUAGE=de gives German.
  struct TCase {
    std::vector<std::string> Env;
    std::vector<std::string> Args;
    bool German;
  } cases[] = {
      {{"LC_ALL=C", "LANGUAGE=de"}, {}, false},  // the habit of every script
      {{"LC_ALL=POSIX", "LANGUAGE=de"}, {}, false},
      {{"LANG=C", "LANGUAGE=de"}, {}, false},
      {{"LANG=de_DE.UTF-8", "LC_MESSAGES=C"}, {}, false},
      {{"LC_ALL=C", "LANG=de_DE.UTF-8"}, {}, false},
      // a German locale, installed or not
      {{"LANG=de_DE.UTF-8"}, {}, true},
      {{"LC_MESSAGES=de_DE.UTF-8"}, {}, true},
      {{"LC_ALL=C.UTF-8", "LANGUAGE=de"}, {}, true},
      // the program's own choice goes before the environment's
      {{"LC_ALL=C", "LANGUAGE=de"}, {"/lang:de"}, true},
      {{"LANG=de_DE.UTF-8"}, {"/lang:en"}, false},
  };
  for (const TCase& c : cases) {
    std::vector<std::string> env = c.Env;
    env.push_back("TSR_LOCALEDIR=" + locale);
    std::vector<std::string> args = {"--bogus"};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    std::string trace;
    for (const std::string& e : env) trace += e + " ";
    SCOPED_TRACE(trace + (c.Args.empty() ? "" : c.Args[0]));
    TCliResult r = RunTsrestore({args, env, {}});
    EXPECT_EQ(r.Exit, 2);
    EXPECT_EQ(SaysGerman(r), c.German) << r.Err;
    EXPECT_EQ(SaysEnglish(r), !c.German) << r.Err;
  }
}

TEST_F(CliStartupTest, ConfigurationFileThatIsAFifoDoesNotBlock) {
  std::filesystem::create_directories(dir / "cfg");
  // Opening a FIFO for reading normally waits until a writer opens it, and nothing writes here, so
  // a plain open of the file would hang.
  ASSERT_EQ(::mkfifo((dir / "cfg/Tessary.cfg").c_str(), 0600), 0);
  const std::string out = dir / "out", err = dir / "err";
  // Started without waiting for its end, because a blocking call would hang along with the
  // program.
  const pid_t pid = SpawnTsrestore({{"--bogus", "/ini:" + dir / "cfg/x.ini"}, {}, {}}, out, err);
  ASSERT_GT(pid, 0);
  // the watchdog: a program still waiting after a minute is killed, and the test fails
  bool ended = false;
  for (int i = 0; i < 600 && !ended; ++i) {
    int status = 0;
    // With WNOHANG waitpid returns 0 at once while the child runs, and its pid when it has ended;
    // status is filled in only then. 600 rounds of 100 ms make up the minute.
    ended = ::waitpid(pid, &status, WNOHANG) == pid;
    if (ended) {
      EXPECT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 2);
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  // The waitpid after the kill collects the child, so no process outlives the test.
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
  }
  EXPECT_TRUE(ended) << "tsrestore blocked on a FIFO as its configuration file";
}

}  // namespace
}  // namespace tsr::test
