// The targets a run has taken: keys kept as hashes must still tell names apart.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/TargetDecision.h"
#include "platform/PathAt.h"
#include "support/TestSupport.h"

namespace tsr {
namespace {

uint64_t OneHash(const std::string&) { return 42; }  // every key collides

struct TLook {
  const char* Path;    // below the root
  bool CaseBlind;      // the folder ignores letter case
  const char* Before;  // the source named as restored before, or nullptr for a free target
};

struct TWrittenCase {
  const char* Name;
  TWrittenTargets::THash Hash;
};

class WrittenTargetsTest : public ::testing::TestWithParam<TWrittenCase> {};

TEST_P(WrittenTargetsTest, AHitIsConfirmedOnTheName) {
  test::TempDir dir;
  TTargetTree tree;
  ASSERT_TRUE(tree.Open(dir.Path()));
  TWrittenTargets written(GetParam().Hash);
  // enough names that the table grows more than once
  for (int i = 0; i < 5000; ++i) written.Note(dir / ("d/f" + std::to_string(i)), "zip:f" + std::to_string(i));
  written.Note(dir / "d/Mixed.txt", "zip:Mixed.txt");
  written.Note(dir / "d/Mixed.txt", "zip:second");  // a second source never replaces the first
  EXPECT_EQ(5001u, written.Count());
  const TLook looks[] = {
      {"d/f0", false, "zip:f0"},
      {"d/f4999", false, "zip:f4999"},
      {"d/f5000", false, nullptr},
      {"d/f", false, nullptr},
      {"e/f1", false, nullptr},
      {"d/Mixed.txt", false, "zip:Mixed.txt"},
      {"d/mixed.txt", false, nullptr},
      {"d/mixed.txt", true, "zip:Mixed.txt"},
      {"d/MIXED.TXT", true, "zip:Mixed.txt"},
      {"d/F17", true, "zip:f17"},
  };
  for (const TLook& l : looks) {
    SCOPED_TRACE(std::string(l.Path) + (l.CaseBlind ? " (case-blind)" : ""));
    TreatFoldersAsCaseBlind(l.CaseBlind);
    std::string message;
    const bool taken = written.Taken(tree, dir / l.Path, "mine", message);
    TreatFoldersAsCaseBlind(false);
    EXPECT_EQ(l.Before != nullptr, taken);
    if (l.Before) {
      EXPECT_NE(std::string::npos, message.find("mine")) << message;
      EXPECT_NE(std::string::npos, message.find(std::string(l.Before) + " ")) << message;
    }
  }
  written.Clear();
  std::string message;
  EXPECT_FALSE(written.Taken(tree, dir / "d/f0", "mine", message));
  EXPECT_EQ(0u, written.Count());
}

INSTANTIATE_TEST_SUITE_P(Hashes, WrittenTargetsTest,
                         ::testing::Values(TWrittenCase{"Real", nullptr}, TWrittenCase{"AllCollide", OneHash}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace tsr
