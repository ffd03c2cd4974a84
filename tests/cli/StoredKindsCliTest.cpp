// The shared stored files through the command line: ls tells each one's
// kind, encryption, restored name and whether it is an archive as the
// classifier, the mount and the window do; dir and versions open exactly
// those archives.
#include <gtest/gtest.h>

#include "cli/CliTestSupport.h"
#include "support/StoredFixtures.h"

namespace tsr::test {
namespace {

constexpr long kDay1 = 1709294400;  // 2024-03-01 12:00:00 UTC

class CliStoredKindsTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string backup = dir / "backup";
  void SetUp() override {
    if (!HaveProgram("zip") || !HaveProgram("python3")) GTEST_SKIP() << "zip or python3 is not installed";
    ASSERT_TRUE(WriteStoredFixtures(backup + "/R1", kDay1));
  }
  TCliResult Tsr(std::vector<std::string> Args) { return RunTsrestore({std::move(Args), {"TZ=UTC"}, {}}); }
};

TEST_F(CliStoredKindsTest, LsTellsWhatTheClassifierTells) {
  TCliResult r = Tsr({"ls", "--json", "--date", "2024-03-01", backup});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  int status = -1;
  const std::string rows = Python(
      "import json, sys\n"
      "for o in json.load(sys.stdin):\n"
      "  print(o['stored'], o['kind'], o['encrypted'], o['path'], o['archive'])\n",
      r.Out, status);
  ASSERT_EQ(status, 0) << rows;
  std::string expected;
  for (const TStoredCase& c : StoredCases())
    expected += c.Name + " " + c.Kind + " " + (c.Encrypted ? "True" : "False") + " " + c.Restored + " " +
                (c.Archive ? "True" : "False") + "\n";
  // ls goes by restored name; the fixtures' restored names sort as their stored names do
  EXPECT_EQ(rows, expected);
  r = Tsr({"ls", "--date", "2024-03-01", backup});
  ASSERT_EQ(r.Exit, 0) << r.Err;
  for (const TStoredCase& c : StoredCases()) {
    const bool marked = r.Out.find("  " + c.Restored + "  (zip archive)\n") != std::string::npos;
    EXPECT_EQ(marked, c.Archive) << c.Name << "\n" << r.Out;
  }
}

TEST_F(CliStoredKindsTest, DirAndVersionsOpenTheArchives) {
  for (const TStoredCase& c : StoredCases()) {
    SCOPED_TRACE(c.Name);
    const std::string source = backup + "/R1/" + c.Name;
    // a file named on the command line is looked inside whatever its name (the .docx too)
    const bool opens = c.Opens || c.Name == "report.docx";
    TCliResult r = Tsr({"dir", "-n", "-t", dir / "out", source});
    EXPECT_EQ(r.Exit, opens ? 0 : 1) << r.Err;
    EXPECT_EQ(r.Out.find(source + ":docs/a.txt -> ") != std::string::npos, opens) << r.Out;
    if (!c.Archive && !opens) {
      EXPECT_NE(r.Err.find("is neither a folder nor a zip archive"), std::string::npos) << r.Err;
    }
    // a damaged archive still is one: its row carries the reader's error
    r = Tsr({"versions", backup, c.Name + "/docs/a.txt"});
    EXPECT_EQ(r.Exit, opens || c.Archive ? 0 : 1) << r.Err;
    EXPECT_EQ(r.Out.find(" zip-entry ") != std::string::npos, opens || c.Archive) << r.Out;
    EXPECT_EQ(r.Out.find("no end of central directory record") != std::string::npos, c.Archive && !opens) << r.Out;
  }
}

}  // namespace
}  // namespace tsr::test
