/*
 * Gives the suites one UTF-8 string interface to files, folders, programs, environment variables
 * and file times, with a Windows and a POSIX branch where the systems differ. The text helpers sit
 * on the byte helpers, so contents pass through untranslated, and SevenZip asks HaveProgram, which
 * on POSIX asks the shell through Run. Problems come back mostly as a return value or an empty
 * result; the TempDir constructor throws instead, and SetMTime fails the running test.
 */
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <stdlib.h>
#include <windows.h>

#include "platform/win/WinText.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

namespace tsr::test {
namespace fs = std::filesystem;

fs::path PathOf(const std::string& Utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(Utf8.data()), Utf8.size()));
}

// The way back from PathOf. The bytes are copied because a char8_t string does not convert to
// std::string by itself.
std::string Utf8Of(const fs::path& Path) {
  const std::u8string s = Path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

// Throws rather than leaving FPath empty, as names built with operator/ would then point at the
// root of the file system.
TempDir::TempDir() {
#ifdef _WIN32
  std::random_device seed;
  std::mt19937 rng(seed());
  std::error_code ec;
  // create_directory answers false for a folder that already exists, so one left by another run is
  // not taken over; another random name is tried instead, up to 100 times.
  for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
    const fs::path p = fs::temp_directory_path(ec) / ("tsrtest-" + std::to_string(rng()));
    if (fs::create_directory(p, ec)) FPath = Utf8Of(p);
  }
  if (FPath.empty()) throw std::runtime_error("no scratch folder");
#else
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. mkdtemp writes the final name over the six X's, so it needs a
  // writable, zero-terminated copy.
  std::string templ = std::string(base && *base ? base : "/tmp") + "/tsrtest-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  FPath = buf.data();
#endif
}

// The error_code overloads keep the clean-up from throwing out of a destructor.
TempDir::~TempDir() {
  std::error_code ec;
  // read-only entries must become writable before they can go
  for (auto it = fs::recursive_directory_iterator(PathOf(FPath), ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // This runs before the iterator advances, as a folder must be readable before the walk can go
    // into it. nofollow keeps a link from changing the rights of a target outside the folder.
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  }
  fs::remove_all(PathOf(FPath), ec);
}

// Only builds the name; nothing is created, and folders in between must be made by the caller.
std::string TempDir::operator/(const std::string& name) const {
#ifdef _WIN32
  std::string native = name;
  std::replace(native.begin(), native.end(), '/', '\\');
  return FPath + "\\" + native;
#else
  return FPath + "/" + name;
#endif
}

// A file that cannot be opened gives an empty vector, just like an empty file; Exists tells the
// two apart.
std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream f(PathOf(path), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
  auto b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}

void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(PathOf(path), std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The standard fixes the output of mt19937, so the same n and seed give the same bytes on every
// platform, and a shorter result is the beginning of a longer one.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list. The system's order is unspecified, hence
  // the sort by bytes below.
  for (auto it = fs::directory_iterator(PathOf(dir), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    names.push_back(Utf8Of(it->path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32
// The peers (gzip, zip, python3, ...) are Linux programs: the Windows suites
// leave out the tests that need them.
int Run(const std::string& command) { return std::system(command.c_str()); }
bool HaveProgram([[maybe_unused]] const std::string& name) { return false; }
bool IsRoot() { return false; }

const char* const kTempFolderVariable = "TMP";
// _putenv_s changes the system's copy too, which GetTempPathW reads.
void SetEnv(const std::string& Name, const std::string& Value) { _putenv_s(Name.c_str(), Value.c_str()); }
// An empty value makes _putenv_s remove the variable.
void UnsetEnv(const std::string& Name) { _putenv_s(Name.c_str(), ""); }
#else
// system() answers a wait status, not the exit code: a command that exits with 3 gives 3 here, one
// whose shell was ended by a signal gives -1.
int Run(const std::string& command) {
  int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// The name goes into the shell line as it is, so it must be a plain word.
bool HaveProgram(const std::string& name) { return Run("command -v " + name + " >/dev/null 2>&1") == 0; }

bool IsRoot() { return ::geteuid() == 0; }

const char* const kTempFolderVariable = "TMPDIR";
void SetEnv(const std::string& Name, const std::string& Value) { ::setenv(Name.c_str(), Value.c_str(), 1); }
void UnsetEnv(const std::string& Name) { ::unsetenv(Name.c_str()); }
#endif

std::string SevenZip() {
  if (HaveProgram("7zz")) return "7zz";
  if (HaveProgram("7z")) return "7z";
  return {};
}

void SetMTime(const std::string& Path, int64_t Seconds) {
#ifdef _WIN32
  // Backup semantics let CreateFileW open folders as well as files.
  HANDLE h = CreateFileW(win::LongW(Path).c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << Path;
  const FILETIME ft = win::ToFileTime(TFileTime{Seconds, 0});
  const bool set = SetFileTime(h, nullptr, &ft, &ft) != 0;
  // Closed before the assertion, which returns from the function when it fails.
  CloseHandle(h);
  ASSERT_TRUE(set) << Path;
#else
  // Entry 0 is the access time, entry 1 the last write. With the nanoseconds at zero, ModTime
  // reads back whole seconds.
  struct timespec ts[2];
  ts[0].tv_sec = ts[1].tv_sec = static_cast<time_t>(Seconds);
  ts[0].tv_nsec = ts[1].tv_nsec = 0;
  ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), ts, 0), 0) << Path;
#endif
}

bool Exists(const std::string& Path) {
#ifdef _WIN32
  return GetFileAttributesW(win::LongW(Path).c_str()) != INVALID_FILE_ATTRIBUTES;
#else
  struct stat st;
  // A link whose target is gone still counts as existing.
  return ::lstat(Path.c_str(), &st) == 0;
#endif
}

bool MakeSymlink(const std::string& Target, const std::string& Link) {
#ifdef _WIN32
  // a relative target is read from the link's folder
  const fs::path link = PathOf(Link), target = PathOf(Target);
  std::error_code ec;
  // Windows keeps file links and folder links apart, so the target is looked up first; a missing
  // target gives a file link.
  const bool dir = fs::is_directory(target.is_absolute() ? target : link.parent_path() / target, ec);
#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif
  DWORD flags = SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE | (dir ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0);
  return CreateSymbolicLinkW(link.c_str(), fs::path(target).make_preferred().c_str(), flags) != 0;
#else
  return ::symlink(Target.c_str(), Link.c_str()) == 0;
#endif
}

bool ModTime(const std::string& Path, int64_t& Sec, int64_t& Nsec) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(PathOf(Path).c_str(), GetFileExInfoStandard, &d)) return false;
  // 100 ns steps since 1601
  const int64_t t =
      static_cast<int64_t>((uint64_t{d.ftLastWriteTime.dwHighDateTime} << 32) | d.ftLastWriteTime.dwLowDateTime) -
      116444736000000000LL;
  // The difference above counts from 1970, so 15000001 steps become 1 second and 500000100
  // nanoseconds.
  Sec = t / 10000000;
  Nsec = t % 10000000 * 100;
#else
  struct stat st {};
  if (::stat(Path.c_str(), &st) != 0) return false;
  Sec = st.st_mtim.tv_sec;
  Nsec = st.st_mtim.tv_nsec;
#endif
  return true;
}

}  // namespace tsr::test
