// The mount's tree over the shared stored files: the same archives as the
// command line and the window, under their restored names, with the same
// kinds and encryption, without FUSE.
#include "mount/MountTree.h"

#include <gtest/gtest.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "support/StoredFixtures.h"
#include "support/TestSupport.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"

namespace tsr::mount {
namespace {

constexpr long kDay1 = 1709294400;  // 2024-03-01 12:00:00 UTC

TEST(MountTree, StoredKindsAsTheCommandLineListsThem) {
  if (!test::HaveProgram("zip")) GTEST_SKIP() << "zip is not installed";
  test::TempDir t;
  ASSERT_TRUE(test::WriteStoredFixtures(t / "backup/R1", kDay1));
  struct utimbuf run {
    kDay1, kDay1
  };
  ASSERT_EQ(::utime((t / "backup/R1").c_str(), &run), 0);
  TMountTree tree(t / "backup", "*.*", "", test::kStoredPassword);
  std::string error;
  ASSERT_TRUE(tree.Scan(error)) << error;
  EXPECT_EQ(tree.Days(), std::vector<std::string>{"2024-03-01"});
  for (const char* day : {"/latest/", "/2024-03-01/"}) {
    for (const test::TStoredCase& c : test::StoredCases()) {
      SCOPED_TRACE(day + c.Name);
      std::shared_ptr<TMountNode> n = tree.Lookup(day + c.Restored);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->Type, c.Archive ? TMountNode::TType::Archive : TMountNode::TType::File);
      std::shared_ptr<TMountNode> entry = tree.Lookup(day + c.Restored + "/docs/a.txt");
      EXPECT_EQ(entry != nullptr, c.Opens);
      TFileFacts facts;
      std::string reason;
      if (entry) {
        EXPECT_EQ(entry->Kind, TStorageKind::ZipEntry);
        ASSERT_EQ(tree.Facts(*entry, facts, reason), 0) << reason;
        EXPECT_EQ(facts.Size, 5);
      }
      if (c.Archive) {
        if (!c.Opens) {
          EXPECT_TRUE(n->Children.empty());  // a damaged archive is an empty folder
        }
        continue;
      }
      EXPECT_EQ(StoredKindName(n->Kind), c.Kind);
      ASSERT_EQ(tree.Facts(*n, facts, reason), 0) << reason;  // a gzip member's encryption comes with its header
      EXPECT_EQ(facts.Encrypted, c.Encrypted);
      EXPECT_GE(facts.Size, 0);
      EXPECT_TRUE(facts.SizeExact);
    }
  }
}

std::vector<uint8_t> Text(const std::string& S) { return {S.begin(), S.end()}; }

// Sizes as the data has them: a header that cannot be read is an error, not
// an empty file; members without the size field are counted; an .enc's size
// follows the key mode its stream was written with.
TEST(MountTree, FactsAreThoseOfTheData) {
  test::TempDir t;
  const std::string run = t / "backup/R1";
  tools::TGzOptions bare;
  bare.SizeField = false;
  std::vector<uint8_t> members = tools::GzipBytes(test::RandomBytes(300000, 3), bare);
  const std::vector<uint8_t> second = tools::GzipBytes(Text("and more\n"), bare);
  members.insert(members.end(), second.begin(), second.end());
  std::vector<uint8_t> badCrc = tools::GzipBytes(Text("counted, then refused\n"), bare);
  badCrc[badCrc.size() - 8] ^= 1;
  struct TCase {
    std::string Stored, Shown;
    std::vector<uint8_t> Bytes;
    int Result;
    int64_t Size;
    bool Failed;
  } cases[] = {
      {"nohead.txt.gz", "nohead.txt", Text("no gzip header"), -EIO, -1, false},
      {"members.bin.gz", "members.bin", members, 0, 300009, false},
      {"badcrc.txt.gz", "badcrc.txt", badCrc, 0, 22, true},
      {"mode3.txt.enc", "mode3.txt", tools::EncryptStream(test::kStoredPassword, 3, Text("twelve bytes")), 0, 12,
       false},
      {"mode1.txt.enc", "mode1.txt", tools::EncryptStream(test::kStoredPassword, 1, Text("twelve bytes")), 0, 12,
       false},
  };
  for (const TCase& c : cases) {
    std::filesystem::create_directories(run);
    test::WriteFileBytes(run + "/" + c.Stored, c.Bytes);
  }
  TMountTree tree(t / "backup", "*.*", "", test::kStoredPassword);
  std::string error;
  ASSERT_TRUE(tree.Scan(error)) << error;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Stored);
    std::shared_ptr<TMountNode> n = tree.Lookup("/latest/" + c.Shown);
    ASSERT_NE(n, nullptr);
    TFileFacts f;
    std::string reason;
    EXPECT_EQ(tree.Facts(*n, f, reason), c.Result);
    if (c.Result != 0) {
      EXPECT_NE(reason.find("gzip header"), std::string::npos) << reason;
      continue;
    }
    EXPECT_EQ(f.Size, c.Size);
    EXPECT_TRUE(f.SizeExact);
    EXPECT_EQ(f.Failed, c.Failed);
  }
}

// A look that failed keeps nothing: the file whose run was away, the day
// first looked into while the backup was away, are looked at again.
TEST(MountTree, NothingOfAFailedLookIsKept) {
  test::TempDir t;
  const std::string backup = t / "backup";
  std::filesystem::create_directories(backup + "/R1");
  test::WriteFileBytes(backup + "/R1/a.txt.gz", tools::GzipBytes(Text("alpha\n")));
  TMountTree tree(backup, "*.*", "", "");
  std::string error;
  ASSERT_TRUE(tree.Scan(error)) << error;
  std::shared_ptr<TMountNode> a = tree.Lookup("/latest/a.txt");
  ASSERT_NE(a, nullptr);
  const std::string away = t / "away";
  ASSERT_EQ(std::rename(backup.c_str(), away.c_str()), 0);
  TFileFacts f;
  std::string reason;
  EXPECT_EQ(tree.Facts(*a, f, reason), -ENOENT);
  const std::string day = "/" + tree.Days().front();
  std::shared_ptr<TMountNode> empty = tree.Lookup(day);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(tree.List(*empty).empty());
  ASSERT_EQ(std::rename(away.c_str(), backup.c_str()), 0);
  ASSERT_EQ(tree.Facts(*a, f, reason), 0) << reason;
  EXPECT_EQ(f.Size, 6);
  std::shared_ptr<TMountNode> full = tree.Lookup(day);
  ASSERT_EQ(tree.List(*full).size(), 1u);
  EXPECT_EQ(tree.List(*full).front().Name, "a.txt");
  // a failed check stays while the stored file does, and goes when it changes
  tree.SetFailed(*a, f.Generation, "bad");
  ASSERT_EQ(tree.Facts(*a, f, reason), 0);
  EXPECT_TRUE(f.Failed);
  test::WriteFileBytes(backup + "/R1/a.txt.gz", tools::GzipBytes(Text("alpha, again\n")));
  test::SetMTime(backup + "/R1/a.txt.gz", 1709294400);
  ASSERT_EQ(tree.Facts(*a, f, reason), 0);
  EXPECT_FALSE(f.Failed);
  EXPECT_EQ(f.Size, 13);
}

// The day folder of the last 32-bit file time holds it: its cut-off,
// 2106-02-08 00:00 UTC, is beyond 32 bits.
TEST(MountTree, TheDayOfTheLast32BitTimeHoldsItsFile) {
  test::TempDir t;
  const std::string backup = t / "backup";
  std::filesystem::create_directories(backup + "/R1");
  std::filesystem::create_directories(backup + "/R2");
  test::WriteFileText(backup + "/R1/a.txt", "early");
  test::SetMTime(backup + "/R1/a.txt", kDay1);
  test::WriteFileText(backup + "/R2/late.txt", "late");
  test::SetMTime(backup + "/R2/late.txt", 0xFFFFFFFF);  // 2106-02-07 06:28:15 UTC
  TMountTree tree(backup, "*.*", "", "");
  std::string error;
  ASSERT_TRUE(tree.Scan(error)) << error;
  EXPECT_EQ(tree.Days(), (std::vector<std::string>{"2024-03-01", "2106-02-07"}));
  struct TCase {
    std::string Day;
    std::vector<std::string> Names;
  } cases[] = {{"/2024-03-01", {"a.txt"}}, {"/2106-02-07", {"a.txt", "late.txt"}}, {"/latest", {"a.txt", "late.txt"}}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Day);
    std::shared_ptr<TMountNode> day = tree.Lookup(c.Day);
    ASSERT_NE(day, nullptr);
    std::vector<std::string> names;
    for (const auto& e : tree.List(*day)) names.push_back(e.Name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.Names);
  }
}

}  // namespace
}  // namespace tsr::mount
