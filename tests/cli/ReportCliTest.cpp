// What tsrestore tells: one JSON object also when no run starts, a target
// that is not a folder, names from a hostile backup shown escaped, and
// summaries that say what happened, with plural forms in English and German.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "cli/CliTestSupport.h"
#include "writers/EncWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

using CliReportTest = CliBackupTest;

TEST_F(CliReportTest, JsonErrorObjectWhenTheRunNeverStarts) {
  PutText(backup + "/a.txt", "a\n", kTime);
  PutText(dir / "file.txt", "a file\n");
  struct TCase {
    std::vector<std::string> Args;
    int Exit;
    std::string ErrorPart;  // a piece of the "error" text
  };
  const std::vector<TCase> cases = {
      {{"--json"}, 2, "no command given"},
      {{"--bogus", "--json", "dir", "-t", target, backup}, 2, "unknown option '--bogus'"},
      {{"dir", "--overwrite", "sometimes", "--js", "-t", target, backup}, 2, "--overwrite takes never"},
      {{"schedule", "--json", "--date", "2024-02-30", "-t", target, backup}, 2, "--date takes a day"},
      {{"dir", "--json", "-t", target, dir / "nope"}, 1, "nope: no such folder"},
      {{"files", "--json", "-t", target, backup + "/missing.txt"}, 1, "missing.txt: no such file"},
      {{"dir", "--json", "--password-file", dir / "nopw.txt", "-t", target, backup}, 2, "nopw.txt"},
      {{"files", "--json", "-t", target, backup + "/some.zip"}, 2, "is a zip archive"},
      {{"dir", "--json", "-y", "-t", dir / "file.txt", backup}, 2, "file.txt is not a folder"},
  };
  for (const TCase& c : cases) {
    std::string joined;
    for (const auto& a : c.Args) joined += a + " ";
    SCOPED_TRACE(joined);
    TCliResult r = Tsr(c.Args);
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    // exactly one object, with exactly these keys
    std::string py = Py(R"(import json, sys
text = sys.stdin.read()
o = json.loads(text)
assert text.count("\n") == 1 and text.endswith("\n"), repr(text)
print(sorted(o.keys()), o["exit"])
print(o["error"])
)",
                        r.Out);
    EXPECT_EQ(SplitLines(py).at(0), "['error', 'exit', 'version'] " + std::to_string(c.Exit)) << py;
    EXPECT_NE(py.find(c.ErrorPart), std::string::npos) << py;
    EXPECT_NE(r.Err.find(c.ErrorPart), std::string::npos) << r.Err;
  }
  EXPECT_FALSE(Exists(target));

  // a run that started keeps its keys and carries the same "exit"
  TCliResult ok = Tsr({"dir", "--json", "-y", "-t", target, backup});
  EXPECT_EQ(ok.Exit, 0) << ok.Err;
  EXPECT_EQ(Py("import json, sys\no = json.load(sys.stdin)\nprint(o['exit'], 'exit_code' in o, o['restored'], "
               "o['summary'])\n",
               ok.Out),
            "0 False 1 1 file copied\n");
}

TEST_F(CliReportTest, TargetThatIsNotAFolderIsRefusedBeforeAnything) {
  PutText(backup + "/a.txt", "a\n", kTime);
  PutText(dir / "file.txt", "a file\n");
  ASSERT_EQ(::symlink((dir / "file.txt").c_str(), (dir / "tofile").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling").c_str()), 0);
  struct TCase {
    std::string Target, Named;  // the target given, the path the error names
  };
  const std::vector<TCase> cases = {
      {dir / "file.txt", dir / "file.txt"},
      {dir / "tofile", dir / "tofile"},
      {dir / "dangling", dir / "dangling"},
      {dir / "file.txt/sub/deeper", dir / "file.txt"},
  };
  const std::vector<std::vector<std::string>> modes = {
      {"dir", "-y"}, {"dir", "--dry-run"}, {"files", "-y", "--overwrite", "always"}};
  for (const TCase& c : cases) {
    for (const auto& mode : modes) {
      SCOPED_TRACE(c.Target + " " + mode[0] + " " + mode[1]);
      std::vector<std::string> args = mode;
      args.push_back("-t");
      args.push_back(c.Target);
      args.push_back(mode[0] == "dir" ? backup : backup + "/a.txt");
      std::vector<std::string> before = TreeOf(dir.Path());
      TCliResult r = Tsr(args);
      EXPECT_EQ(r.Exit, 2);
      EXPECT_EQ(r.Out, "");
      // one clear line, nothing else
      EXPECT_EQ(r.Err, "tsrestore: " + c.Named + " is not a folder" +
                           (c.Target == dir / "dangling" ? " (a symbolic link to nothing)" : "") +
                           "\nTry 'tsrestore --help' for more information.\n");
      EXPECT_EQ(TreeOf(dir.Path()), before);
      EXPECT_EQ(ReadFileText(dir / "file.txt"), "a file\n");
      EXPECT_FALSE(Exists(dir / "nowhere"));
    }
  }
}

// A zip archive made by Python, whose entry names hold a terminal escape and
// a line break that would forge a failure line of its own.
const std::string kForged = "evil\x1b[2J\x1b]0;owned\x07\nError restoring file: forged.txt";
const std::string kForgedShown = "evil\\x1b[2J\\x1b]0;owned\\x07\\nError restoring file: forged.txt";

TEST_F(CliReportTest, NamesFromTheBackupAreShownEscaped) {
  fs::create_directories(backup);
  const std::string zip = backup + "/z.zip";
  Py("import sys, zipfile\n"
     "name = sys.stdin.buffer.read().decode('utf-8')\n"
     "with zipfile.ZipFile('" +
         zip +
         "', 'w', zipfile.ZIP_STORED) as z:\n"
         "    z.writestr(name, b'payload that gets a flipped byte')\n",
     kForged);
  // flip one byte of the stored data, so that its check fails
  std::vector<uint8_t> data = ReadFileBytes(zip);
  std::string text(data.begin(), data.end());
  size_t at = text.find("flipped byte");
  ASSERT_NE(at, std::string::npos);
  data[at] ^= 0x20;
  WriteFileBytes(zip, data);

  // a failure line: one line, escaped, no control byte on the screen
  TCliResult v = Tsr({"dir", "--verify", zip});
  EXPECT_EQ(v.Exit, 1);
  std::vector<std::string> lines = SplitLines(v.Err);
  ASSERT_GE(lines.size(), 2u) << v.Err;
  EXPECT_EQ(lines[0], "Error restoring file: " + zip + ":" + kForgedShown);
  size_t failureLines = 0;
  for (const std::string& line : lines) failureLines += line.rfind("Error restoring file: ", 0) == 0 ? 1 : 0;
  EXPECT_EQ(failureLines, 1u) << v.Err;
  for (char ch : v.Err + v.Out) EXPECT_FALSE(ch == '\x1b' || ch == '\x07') << v.Err;

  // a dry run's plan line
  TCliResult n = Tsr({"dir", "-n", "-t", target, zip});
  EXPECT_EQ(n.Exit, 0) << n.Err;
  EXPECT_EQ(SplitLines(n.Out).at(0), "create    " + zip + ":" + kForgedShown + " -> " + target + "/" + kForgedShown);

  // JSON keeps the raw name, in its own escaping
  TCliResult j = Tsr({"dir", "--verify", "--json", zip});
  EXPECT_EQ(j.Exit, 1);
  EXPECT_EQ(Py("import json, sys\no = json.load(sys.stdin)\n"
               "print(o['failures'][0]['source'] == "
               "'" +
                   zip + ":' + " + "'evil\\x1b[2J\\x1b]0;owned\\x07\\nError restoring file: forged.txt')\n",
               j.Out),
            "True\n");

  // bytes that are not UTF-8, a bell and a right-to-left override in a plain
  // name; no password is known, so the file fails
  const std::string odd =
      "odd\xff\x07\xe2\x80\xae"
      "cod.exe.txt.enc";
  PutFile(dir / "plain/" + odd, tools::EncryptStream("pw", 0, Bytes("x\n")), kTime);
  TCliResult p = Tsr({"dir", "-y", "-t", target, dir / "plain"});
  EXPECT_EQ(p.Exit, 1);
  EXPECT_EQ(SplitLines(p.Err).at(0), "Error restoring file: " + dir / "plain/odd\\xff\\x07\\u202ecod.exe.txt.enc")
      << p.Err;
  EXPECT_EQ(p.Err.find("\xef\xbf\xbd"), std::string::npos) << "U+FFFD shown: " << p.Err;
}

struct TSummaryCase {
  const char* Name;
  std::vector<std::string> Args;  // after the language option; "@B" is the backup, "@T" the target
  int Exit;
  std::string English, German;  // the summary line
};

class CliSummaryTest : public CliReportTest, public ::testing::WithParamInterface<TSummaryCase> {
 protected:
  // one.txt, and two/ with two files; bad/ with one file that cannot be
  // decrypted (no password is known)
  void MakeBackup() {
    PutText(backup + "/one/a.txt", "a\n", kTime);
    PutText(backup + "/two/a.txt", "a\n", kTime);
    PutText(backup + "/two/b.txt", "bb\n", kTime);
    PutFile(backup + "/bad/c.txt.enc", tools::EncryptStream("pw", 0, Bytes("c\n")), kTime);
    PutText(dir / "runs/BD1/a.txt", "a\n", kTime);
    fs::create_directories(dir / "empty");
  }
};

TEST_P(CliSummaryTest, SaysWhatHappenedWithTheRightPluralForm) {
  const TSummaryCase& c = GetParam();
  MakeBackup();
  for (const char* lang : {"en", "de"}) {
    SCOPED_TRACE(lang);
    fs::remove_all(target);
    std::vector<std::string> args = {std::string("/lang:") + lang};
    for (const std::string& a : c.Args) {
      if (a.rfind("@B", 0) == 0)
        args.push_back(backup + a.substr(2));
      else if (a == "@T")
        args.push_back(target);
      else if (a == "@R")
        args.push_back(dir / "runs");
      else if (a == "@E")
        args.push_back(dir / "empty");
      else
        args.push_back(a);
    }
    TCliResult r = Tsr(args);
    EXPECT_EQ(r.Exit, c.Exit) << r.Err;
    const std::string& want = std::string(lang) == "en" ? c.English : c.German;
    if (c.Exit == 2) {
      // a question without a terminal ends the run; it names the question
      EXPECT_EQ(r.Out, "");
      const std::string ended = std::string(lang) == "en" ? "run ended: " : "Lauf beendet: ";
      EXPECT_NE(r.Err.find(ended + want + " - "), std::string::npos) << r.Err;
    } else {
      std::vector<std::string> out = SplitLines(r.Out);
      ASSERT_FALSE(out.empty()) << r.Err;
      EXPECT_EQ(out.back(), want) << r.Err;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Runs, CliSummaryTest,
    ::testing::Values(
        TSummaryCase{"OneCopied", {"dir", "-y", "-t", "@T", "@B/one"}, 0, "1 file copied", "1 Datei kopiert"},
        TSummaryCase{"TwoCopied", {"dir", "-y", "-t", "@T", "@B/two"}, 0, "2 files copied", "2 Dateien kopiert"},
        TSummaryCase{"OneError",
                     {"dir", "-y", "-t", "@T", "@B/bad"},
                     1,
                     "0 files copied - 1 error",
                     "0 Dateien kopiert - 1 Fehler"},
        TSummaryCase{"DryRunOne",
                     {"dir", "-n", "-t", "@T", "@B/one"},
                     0,
                     "1 file would be restored",
                     "1 Datei würde wiederhergestellt"},
        TSummaryCase{"DryRunAll",
                     {"dir", "-n", "-t", "@T", "@B"},
                     0,
                     "4 files would be restored",
                     "4 Dateien würden wiederhergestellt"},
        TSummaryCase{
            "VerifyOne", {"dir", "--verify", "@B/one"}, 0, "1 file checked, 0 bad", "1 Datei geprüft, 0 fehlerhaft"},
        // a single file's failure is shown at once; it is still the bad one
        TSummaryCase{"VerifySingleBad",
                     {"files", "--verify", "@B/bad/c.txt.enc"},
                     1,
                     "1 file checked, 1 bad",
                     "1 Datei geprüft, 1 fehlerhaft"},
        TSummaryCase{
            "VerifyWithBad", {"dir", "--verify", "@B"}, 1, "4 files checked, 1 bad", "4 Dateien geprüft, 1 fehlerhaft"},
        TSummaryCase{"ScheduleOne",
                     {"schedule", "-y", "--date", "2023-06-01", "-t", "@T", "@R"},
                     0,
                     "1 of 1 file copied (2 B of 2 B)",
                     "1 von 1 Datei kopiert (2 B von 2 B)"},
        TSummaryCase{"ScheduleDryRun",
                     {"schedule", "-n", "--date", "2023-06-01", "-t", "@T", "@R"},
                     0,
                     "1 of 1 file would be restored (2 B of 2 B)",
                     "1 von 1 Datei würde wiederhergestellt (2 B von 2 B)"},
        TSummaryCase{"ScheduleQuestion",
                     {"schedule", "--date", "2023-06-01", "-t", "@E", "@R"},
                     2,
                     "1 file found - start restore?",
                     "1 Datei gefunden - Wiederherstellung starten?"}),
    [](const auto& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace tsr::test
