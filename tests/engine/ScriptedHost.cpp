#include "ScriptedHost.h"

#ifdef _WIN32
#include "util/WinText.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

#include <algorithm>
#include <filesystem>

#include "support/TestSupport.h"

namespace tsr::test {
namespace fs = std::filesystem;

void SetMTime(const std::string& Path, int64_t Seconds) {
#ifdef _WIN32
  HANDLE h = CreateFileW(win::LongW(Path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << Path;
  const FILETIME ft = win::ToFileTime(TFileTime{Seconds, 0});
  const bool set = SetFileTime(h, nullptr, &ft, &ft) != 0;
  CloseHandle(h);
  ASSERT_TRUE(set) << Path;
#else
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(Seconds);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), ts, 0), 0) << Path;
#endif
}

void MakeDir(const std::string& Path) { fs::create_directories(PathOf(Path)); }

void MakeFile(const std::string& Path, const std::string& Text, int64_t Seconds) {
  fs::create_directories(PathOf(Path).parent_path());
  WriteFileText(Path, Text);
  SetMTime(Path, Seconds);
}

namespace {
// Relative names with "/" on every system, as the tests write them.
std::vector<std::string> Walk(const std::string& Dir, bool Dirs) {
  std::vector<std::string> out;
  std::error_code ec;
  const fs::path root = PathOf(Dir);
  if (!fs::exists(root, ec)) return out;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    bool isDir = it->is_directory(ec) && !it->is_symlink(ec);
    if (isDir != Dirs) continue;
    const std::u8string rel = fs::relative(it->path(), root).generic_u8string();
    out.emplace_back(reinterpret_cast<const char*>(rel.data()), rel.size());
  }
  std::sort(out.begin(), out.end());
  return out;
}
}  // namespace

std::vector<std::string> TreeFiles(const std::string& Dir) { return Walk(Dir, false); }
std::vector<std::string> TreeDirs(const std::string& Dir) { return Walk(Dir, true); }

bool Exists(const std::string& Path) {
#ifdef _WIN32
  return GetFileAttributesW(win::LongW(Path).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat st;
  return ::lstat(Path.c_str(), &st) == 0;
#endif
}

}  // namespace tsr::test
