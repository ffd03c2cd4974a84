// The command line in German: usage errors, --help and questions follow
// LANGUAGE, while the JSON keys and the exit statuses stay as they are.
#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"

namespace tsr::test {
namespace {

// A German user's environment: LANGUAGE picks the catalog, LC_ALL a UTF-8
// locale that every system has.
const std::vector<std::string> kGerman = {"LANGUAGE=de", "LC_ALL=C.UTF-8"};

// Columns of a line of ASCII and UTF-8 text (no wide characters in these texts).
size_t Columns(const std::string& Line) {
  size_t n = 0;
  for (unsigned char c : Line) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

TEST(CliLanguageTest, UsageErrorsAndHelpInGerman) {
  TCliResult bad = RunTsrestore({{"--bogus", "dir"}, kGerman, {}});
  EXPECT_EQ(bad.Exit, 2);
  EXPECT_EQ(bad.Err,
            "tsrestore: unbekannte Option '--bogus'\n"
            "Mit 'tsrestore --help' erhalten Sie weitere Informationen.\n");
  TCliResult noTarget = RunTsrestore({{"dir", "/"}, kGerman, {}});
  EXPECT_EQ(noTarget.Exit, 2);
  EXPECT_EQ(noTarget.Err.rfind("tsrestore: kein Zielordner angegeben (-t ORDNER)\n", 0), 0u) << noTarget.Err;

  TCliResult help = RunTsrestore({{"--help"}, kGerman, {}});
  EXPECT_EQ(help.Exit, 0);
  EXPECT_EQ(help.Out.rfind("Aufruf:\n  tsrestore files    [Optionen] QUELLE...\n", 0), 0u) << help.Out;
  for (const char* part : {"\nOptionen:\n", "  -t, --target ORDNER      Ordner, in den wiederhergestellt wird\n",
                           "  -q, --quiet              keine Fortschrittszeile\n", "Rückgabewert: 0 alles in Ordnung"})
    EXPECT_NE(help.Out.find(part), std::string::npos) << part << "\n" << help.Out;
  // every line fits a terminal of 80 columns, in both languages
  TCliResult english = RunTsrestore({{"--help"}, {}, {}});
  EXPECT_EQ(english.Out.rfind("Usage:\n", 0), 0u);
  for (const TCliResult* r : {&help, &english})
    for (const std::string& line : SplitLines(r->Out)) EXPECT_LE(Columns(line), 79u) << line;
}

TEST(CliLanguageTest, LanguageOptionCountsAlsoAfterTheFaultyArgument) {
  // /lang:de is read before the rest, so the error about an earlier word speaks it
  TCliResult r = RunTsrestore({{"--bogus", "/lang:de"}, {}, {}});
  EXPECT_EQ(r.Exit, 2);
  EXPECT_EQ(r.Err.rfind("tsrestore: unbekannte Option '--bogus'\n", 0), 0u) << r.Err;
  // the value of an option is not a language option
  TCliResult v = RunTsrestore({{"dir", "--mask", "/lang:de"}, {}, {}});
  EXPECT_EQ(v.Exit, 2);
  EXPECT_EQ(v.Err.rfind("tsrestore: dir: give exactly one FOLDER\n", 0), 0u) << v.Err;
}

TEST(CliLanguageTest, JsonKeysAndExitStatusStayUntranslated) {
  TCliResult r = RunTsrestore({{"--json", "dir", "--overwrite", "manchmal", "/"}, kGerman, {}});
  EXPECT_EQ(r.Exit, 2);
  int status = -1;
  std::string py = Python(
      "import json, sys\no = json.load(sys.stdin)\nprint(sorted(o), o['exit'], o['version'])\n"
      "print(o['error'])\n",
      r.Out, status);
  EXPECT_EQ(status, 0) << py;
  EXPECT_EQ(py,
            "['error', 'exit', 'version'] 2 2\n"
            "--overwrite erwartet never, older oder always, nicht 'manchmal'\n");
}

}  // namespace
}  // namespace tsr::test
