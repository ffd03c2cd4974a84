/*
 * Builds the folder trees the engine tests start from and lists what a run left behind; both
 * listings share one recursive walk.
 */
#include "ScriptedHost.h"

#include <algorithm>
#include <filesystem>

#include "support/TestSupport.h"

namespace tsr::test {
namespace fs = std::filesystem;

void MakeDir(const std::string& Path) { fs::create_directories(PathOf(Path)); }

void MakeFile(const std::string& Path, const std::string& Text, int64_t Seconds) {
  fs::create_directories(PathOf(Path).parent_path());
  WriteFileText(Path, Text);
  // Set last, because writing the text would move the time again.
  SetMTime(Path, Seconds);
}

namespace {
// Relative names with "/" on every system, as the tests write them.
std::vector<std::string> Walk(const std::string& Dir, bool Dirs) {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path root = PathOf(Dir);
  // A folder that does not exist gives an empty list, not an error.
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // is_directory follows links, so a link to a folder is sorted out here and lands among the
    // files.
    bool isDir = it->is_directory(ec) && !it->is_symlink(ec);
    if (isDir != Dirs) continue;
    const std::u8string rel = fs::relative(it->path(), root).generic_u8string();
    out.emplace_back(reinterpret_cast<const char*>(rel.data()), rel.size());
  }
  // Directory iteration has no fixed order; sorting lets tests compare with a literal list.
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

std::vector<std::string> TreeFiles(const std::string& Dir) { return Walk(Dir, false); }
std::vector<std::string> TreeDirs(const std::string& Dir) { return Walk(Dir, true); }

}  // namespace tsr::test
