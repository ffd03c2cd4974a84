// The mount's tree over the shared stored files: the same archives as the
// command line and the window, under their restored names, with the same
// kinds and encryption, without FUSE.
#include "mount/MountTree.h"

#include <gtest/gtest.h>
#include <utime.h>

#include "support/StoredFixtures.h"
#include "support/TestSupport.h"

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

}  // namespace
}  // namespace tsr::mount
