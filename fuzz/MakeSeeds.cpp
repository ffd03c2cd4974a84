// Writes the starting corpus of every fuzz target with the project's own
// writers: make_seeds <folder> creates <folder>/<target>/seed-N files.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Seeds.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stops at the first file that cannot be written. Numbers follow the order in the vector, so a
// seed inserted in the middle renames those after it.
bool Save(const std::string& Dir, const std::vector<Bytes>& Seeds) {
  std::filesystem::create_directories(Dir);
  for (size_t i = 0; i < Seeds.size(); ++i) {
    std::string path = Dir + "/seed-" + std::to_string(i);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    // An empty seed is valid input: the write is skipped and an empty file remains.
    bool ok = Seeds[i].empty() || std::fwrite(Seeds[i].data(), 1, Seeds[i].size(), f) == Seeds[i].size();
    // Closing comes first in the test, so the file is closed even after a short write, and an
    // error while flushing also counts.
    if (std::fclose(f) != 0 || !ok) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_seeds <folder>\n");
    return 2;
  }
  const std::string root = argv[1];
  for (const auto& [target, seeds] : tsr::fuzz::AllSeeds()) {
    if (!Save(root + "/" + target, seeds)) {
      std::fprintf(stderr, "make_seeds: cannot write below %s\n", root.c_str());
      return 1;
    }
  }
  return 0;
}
