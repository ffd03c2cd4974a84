#include "ScriptedHost.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "support/TestSupport.h"

namespace tsr::test {

void SetMTime(const std::string& Path, int64_t Seconds) {
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(Seconds);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), ts, 0), 0) << Path;
}

void MakeDir(const std::string& Path) { std::filesystem::create_directories(Path); }

void MakeFile(const std::string& Path, const std::string& Text, int64_t Seconds) {
  MakeDir(std::filesystem::path(Path).parent_path().string());
  WriteFileText(Path, Text);
  SetMTime(Path, Seconds);
}

namespace {
std::vector<std::string> Walk(const std::string& Dir, bool Dirs) {
  std::vector<std::string> out;
  std::error_code ec;
  if (!std::filesystem::exists(Dir, ec)) return out;
  for (auto it = std::filesystem::recursive_directory_iterator(Dir, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    bool isDir = it->is_directory(ec) && !it->is_symlink(ec);
    if (isDir == Dirs) out.push_back(std::filesystem::relative(it->path(), Dir).string());
  }
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

std::vector<std::string> TreeFiles(const std::string& Dir) { return Walk(Dir, false); }
std::vector<std::string> TreeDirs(const std::string& Dir) { return Walk(Dir, true); }

bool Exists(const std::string& Path) {
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
}

}  // namespace tsr::test
