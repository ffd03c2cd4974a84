// Folder trees and facts about the computer and the user, on Win32.
#include "platform/SystemInfo.h"

#include <vector>

#include "platform/FileLayer.h"
#include "platform/SystemInfoParts.h"
#include "platform/win/WinText.h"

namespace tsr {

std::vector<TDirEntry> ReadEntries(const std::string& dir) {
  std::vector<TDirEntry> out;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(win::LongW(AddPathDelimiter(dir) + "*").c_str(), FindExInfoBasic, &fd,
                              FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return out;
  do {
    std::string name = win::Narrow(fd.cFileName);
    if (!IsRealEntry(name)) continue;
    // a reparse point (junction or link) goes alone, its target is not ours
    const bool link = fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    out.push_back({name, !link && (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY), link});
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return out;
}

namespace {

void DeleteTree(const std::string& dir, int& failures) {
  if (!DirectoryExistsLong(dir, false)) return;
  auto entries = ReadEntries(dir);
  for (const auto& e : entries) {
    const std::string path = AddPathDelimiter(dir) + e.name;
    if (e.isDir) {
      DeleteTree(path, failures);
      continue;
    }
    SetFileAttributesW(win::LongW(path).c_str(), FILE_ATTRIBUTE_NORMAL);
    const DWORD a = GetFileAttributesW(win::LongW(path).c_str());
    // a junction or folder link is removed as a folder, without touching its target
    const bool ok = (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
                        ? RemoveDirectoryW(win::LongW(path).c_str())
                        : DeleteFileW(win::LongW(path).c_str());
    if (!ok) ++failures;
  }
  if (!RemoveDirectoryW(win::LongW(dir).c_str())) ++failures;
}

}  // namespace

bool DeleteDirectory(const std::string& Dir) {
  std::string bare = Dir;
  while (bare.size() > 3 && (bare.back() == '\\' || bare.back() == '/')) bare.pop_back();
  const DWORD a = GetFileAttributesW(win::LongW(bare).c_str());
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT))
    return RemoveDirectoryW(win::LongW(bare).c_str()) != 0;
  int failures = 0;
  DeleteTree(bare, failures);
  return failures == 0;
}

std::string GetWindowsDir() {
  wchar_t buf[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryW(buf, MAX_PATH + 1);
  return n > 0 && n <= MAX_PATH ? win::Narrow(buf, static_cast<int>(n)) : std::string("C:\\Windows");
}

std::string GetUserLoginName() {
  wchar_t buf[257];
  DWORD n = 257;
  return GetUserNameW(buf, &n) ? win::Narrow(buf) : std::string();
}

std::string GetComputerNetName() {
  wchar_t buf[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(buf, &n) ? win::Narrow(buf, static_cast<int>(n)) : std::string();
}

std::string GetUserProfileDir() {
  const wchar_t* p = _wgetenv(L"USERPROFILE");
  return p && *p ? win::Narrow(p) : GetWindowsDir();
}

int UsableProcessors() {
  // the processors of the affinity mask, within the process's processor group
  DWORD_PTR process = 0, system = 0;
  int n = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system))
    for (; process != 0; process &= process - 1) ++n;
  if (n == 0) {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    n = static_cast<int>(info.dwNumberOfProcessors);
  }
  return n > 0 ? n : 1;
}

std::string ExecutablePath() {
  std::vector<wchar_t> buf(MAX_PATH + 1);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) return win::Narrow(buf.data(), static_cast<int>(n));
    buf.resize(buf.size() * 2);
  }
}

bool IsOwnExecutable(const std::string& FileName) { return SamePath(FileName, ExecutablePath()); }

}  // namespace tsr
