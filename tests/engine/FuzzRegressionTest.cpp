// Every input a fuzz target ever failed on is kept below
// data/fuzz-regressions/<target>/ and goes through the same code path here,
// in the normal build, together with the seed corpus of the target.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../../fuzz/Seeds.h"
#include "support/TestSupport.h"

namespace tsr {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

const std::string kKept = std::string(TSR_TEST_DATA) + "/fuzz-regressions";

std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  for (const auto& t : fuzz::kTargets) names.push_back(t.Name);
  return names;
}

class FuzzRegression : public testing::TestWithParam<fuzz::TTarget> {};

TEST_P(FuzzRegression, KeptInputsAndSeedsKeepEveryInvariant) {
  const fuzz::TTarget& target = GetParam();
  TempDir work;
  const fs::path kept = fs::path(kKept) / target.Name;
  if (fs::is_directory(kept)) {
    for (const auto& e : fs::directory_iterator(kept)) {
      if (!e.is_regular_file()) continue;
      SCOPED_TRACE(e.path().filename().string());
      const auto bytes = test::ReadFileBytes(e.path().string());
      EXPECT_EQ("", target.Run(work.Path(), bytes.data(), bytes.size()));
    }
  }
  for (const auto& [name, seeds] : fuzz::AllSeeds()) {
    if (name != target.Name) continue;
    for (size_t i = 0; i < seeds.size(); ++i) {
      SCOPED_TRACE("seed " + std::to_string(i));
      EXPECT_EQ("", target.Run(work.Path(), seeds[i].data(), seeds[i].size()));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzRegression, testing::ValuesIn(fuzz::kTargets),
                         [](const testing::TestParamInfo<fuzz::TTarget>& i) { return std::string(i.param.Name); });

// A folder of kept inputs under a name no target has would never run.
TEST(FuzzRegressionFolders, EveryFolderNamesATarget) {
  const auto names = TargetNames();
  for (const auto& e : fs::directory_iterator(kKept)) {
    if (!e.is_directory()) continue;
    EXPECT_NE(names.end(), std::find(names.begin(), names.end(), e.path().filename().string())) << e.path();
  }
}

}  // namespace
}  // namespace tsr
