// The one classifier of stored files: kind, encryption, restored name, size,
// and whether a file is a zip archive, read from the name first and from the
// end of the file only where the name leaves it open.
#include "engine/StoredFile.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <filesystem>

#include "support/StoredFixtures.h"
#include "support/TestSupport.h"
#include "format/zip/ZipProbe.h"

namespace tsr {
namespace {

using test::StoredCases;
using test::TStoredCase;

TEST(StoredFile, EveryKindFromTheSharedFixtures) {
  if (!test::HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  test::TempDir t;
  ASSERT_TRUE(test::WriteStoredFixtures(t.Path(), 0));
  for (const TStoredCase& c : StoredCases()) {
    SCOPED_TRACE(c.Name);
    const std::string path = t / c.Name;
    TClassifyAsk ask;
    ask.Archive = TArchiveLook::ByName;
    const TStoredFile f = ClassifyStoredFile(path, c.Name, ask);
    EXPECT_EQ(StoredKindName(f.Kind), c.Kind);
    EXPECT_EQ(f.Encrypted, c.Encrypted);
    EXPECT_EQ(f.Name, c.Restored);
    EXPECT_EQ(f.Archive, c.Archive);
    EXPECT_TRUE(f.HeaderRead);
    EXPECT_EQ(f.SizeUnpacked, c.Kind != "enc");
    if (c.Kind != "gz" && c.Kind != "gze") {
      EXPECT_EQ(f.Size, static_cast<int64_t>(std::filesystem::file_size(path)));
    }
    // the reader agrees: an archive that opens ends in a directory it finds
    if (f.Kind == TStorageKind::Plain) {
      EXPECT_EQ(IsZipArchive(path), c.Opens || c.Name == "report.docx");
    }
    // the restore copies an archive as any file, and never looks inside
    ask.Archive = TArchiveLook::No;
    EXPECT_FALSE(ClassifyStoredFile(path, c.Name, ask).Archive);
    // a file the user named is looked inside whatever its name
    EXPECT_EQ(IsStoredArchive(path, c.Name, TArchiveLook::Named), c.Archive || c.Name == "report.docx");
  }
}

TEST(StoredFile, SizesTimesAndTheOpenedSource) {
  test::TempDir t;
  test::WriteFileText(t / "a.txt", "12345");
  struct utimbuf when {
    1709294400, 1709294400
  };
  ASSERT_EQ(::utime((t / "a.txt").c_str(), &when), 0);
  TClassifyAsk ask;
  ask.WriteTime = true;
  std::shared_ptr<TOpenedSource> opened;
  ask.Open = &opened;
  const TStoredFile f = ClassifyStoredFile(t / "a.txt", "a.txt", ask);
  EXPECT_EQ(f.Size, 5);
  ASSERT_TRUE(opened && opened->Stream);  // the worker reads what this look opened
  EXPECT_EQ(FileTimeToUnixTime(f.WriteTime), FileTimeToUnixTime(opened->Times.LastWriteTime));
  EXPECT_EQ(FileTimeToUnixTime(f.WriteTime), 1709294400u);

  // a gzip member's header that cannot be read, and one that is not unpacked
  test::WriteFileText(t / "b.txt.gz", "no gzip here");
  EXPECT_FALSE(ClassifyStoredFile(t / "b.txt.gz", "b.txt.gz", {}).HeaderRead);
  TClassifyAsk keep;
  keep.Unpack = false;
  const TStoredFile packed = ClassifyStoredFile(t / "b.txt.gz", "b.txt.gz", keep);
  EXPECT_EQ(packed.Kind, TStorageKind::Plain);
  EXPECT_EQ(packed.Name, "b.txt.gz");
  EXPECT_EQ(packed.Size, 12);
  // the name alone, nothing read: a file that is not there still has its kind and name
  TClassifyAsk name;
  name.GzHeader = name.Size = false;
  const TStoredFile gone = ClassifyStoredFile(t / "none.TXT.GZE", "dir/none.TXT.GZE", name);
  EXPECT_EQ(gone.Kind, TStorageKind::Gze);
  EXPECT_EQ(gone.Name, "dir/none.TXT");
  EXPECT_EQ(gone.Size, -1);
}

TEST(StoredFile, ArchiveRuleAtItsEdges) {
  if (!test::HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  test::TempDir t;
  std::filesystem::create_directories(t / "folder.zip");
  std::filesystem::create_directories(t / "folder.jar");
  std::filesystem::create_directories(t / "in/docs");
  test::WriteFileText(t / "in/docs/a.txt", "alpha");
  ASSERT_EQ(0,
            test::Run("cd '" + t / "in" + "' && zip -q -r -z ../commented.jar docs <<'EOF'\nan archive comment\nEOF"));
  ASSERT_EQ(0, test::Run("cd '" + t / "in" + "' && zip -q -r ../noext docs"));
  ASSERT_EQ(0, test::Run("mv '" + t / "noext.zip" + "' '" + t / "noext" + "'"));
  // the first bytes of a zip, but no end record: a cut archive is no archive by its content
  std::vector<uint8_t> cut = test::ReadFileBytes(t / "commented.jar");
  cut.resize(cut.size() / 2);
  test::WriteFileBytes(t / "cut.jar", cut);
  struct {
    const char* Name;
    bool ByName, Named;
  } cases[] = {
      {"folder.zip", true, false},  // listed, a folder never gets here; named, it is a folder
      {"folder.jar", false, false}, {"commented.jar", true, true},  // the end record sits before a comment
      {"noext", false, true},                                       // a zip under no name is one when named
      {"cut.jar", false, false},    {"CAPS.ZIP", true, false},      // named, it is not there
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(IsStoredArchive(t / c.Name, c.Name, TArchiveLook::ByName), c.ByName);
    EXPECT_EQ(IsStoredArchive(t / c.Name, c.Name, TArchiveLook::Named), c.Named);
  }
  for (const char* yes : {"a.zip", "B.ZIP", "c.Zip", "dir.x/d.zip"}) EXPECT_TRUE(IsZipName(yes)) << yes;
  for (const char* no : {"a.zipx", "zip", "a.gz", "a.zip.gz", "a.zip/b"}) EXPECT_FALSE(IsZipName(no)) << no;
}

}  // namespace
}  // namespace tsr
