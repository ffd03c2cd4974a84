/*
 * Gives the Windows tests scratch folders, whole-file reads and writes, sorted listings and a
 * check for Wine. Failures come back as false, marker text or an empty list, so a test's own
 * comparison shows them.
 */
#include "support/WinTestSupport.h"

#include <algorithm>
#include <atomic>

#include "platform/FileLayer.h"
#include "platform/Stream.h"
#include "platform/SystemInfo.h"
#include "platform/win/WinText.h"

namespace tsr::wintest {

TTempDir::TTempDir() {
  static std::atomic<unsigned> n{0};
  // The process id separates test programs running at once and the atomic counter the folders
  // within one, as in tsrw-412-0 and tsrw-412-1.
  FPath = GetTempDir() + "tsrw-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(n++);
  ForceDirectoriesLong(FPath);
}

TTempDir::~TTempDir() { DeleteDirectory(FPath); }

bool WriteFile(const std::string& Path, const std::string& Bytes) {
  HANDLE h =
      CreateFileW(win::LongW(Path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  // A short write counts as a failure too.
  const bool ok =
      ::WriteFile(h, Bytes.data(), static_cast<DWORD>(Bytes.size()), &done, nullptr) && done == Bytes.size();
  CloseHandle(h);
  return ok;
}

std::string ReadFile(const std::string& Path) {
  auto f = TFileStream::OpenRead(Path);
  if (!f) return "<missing>";
  std::string out(static_cast<size_t>(f->Size()), '\0');
  if (!f->ReadExact(out.data(), static_cast<int64_t>(out.size()))) return "<short>";
  return out;
}

std::vector<std::string> ListDir(const std::string& Dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileW(win::LongW(Dir + "\\*").c_str(), &fd);
  if (h == INVALID_HANDLE_VALUE) return names;
  do {
    std::string n = win::Narrow(fd.cFileName);
    if (IsRealEntry(n)) names.push_back(n);
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  // Wine's ntdll exports this function and Windows' own does not.
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace tsr::wintest
