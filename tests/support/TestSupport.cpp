#include "support/TestSupport.h"

#ifndef _WIN32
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

namespace {
// Our strings are UTF-8; a narrow path would be ANSI on Windows.
fs::path PathOf(const std::string& utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8Of(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}
}  // namespace

TempDir::TempDir() {
#ifdef _WIN32
  std::random_device seed;
  std::mt19937 rng(seed());
  std::error_code ec;
  for (int attempt = 0; attempt < 100 && FPath.empty(); ++attempt) {
    const fs::path p = fs::temp_directory_path(ec) / ("tsrtest-" + std::to_string(rng()));
    if (fs::create_directory(p, ec)) FPath = Utf8Of(p);
  }
  if (FPath.empty()) throw std::runtime_error("no scratch folder");
#else
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/tsrtest-XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  FPath = buf.data();
#endif
}

TempDir::~TempDir() {
  std::error_code ec;
  // read-only entries must become writable before they can go
  for (auto it = fs::recursive_directory_iterator(PathOf(FPath), ec); it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add | fs::perm_options::nofollow, ec);
  }
  fs::remove_all(PathOf(FPath), ec);
}

std::string TempDir::operator/(const std::string& name) const {
#ifdef _WIN32
  std::string native = name;
  std::replace(native.begin(), native.end(), '/', '\\');
  return FPath + "\\" + native;
#else
  return FPath + "/" + name;
#endif
}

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

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::vector<std::string> ListDir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(PathOf(dir), ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    names.push_back(Utf8Of(it->path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef _WIN32
// The peers (gzip, zip, python3, ...) are Linux programs: the Windows suites
// leave out the tests that need them.
int Run(const std::string& command) { return std::system(command.c_str()); }
bool HaveProgram(const std::string& name) { return false; }
bool IsRoot() { return false; }
#else
int Run(const std::string& command) {
  int st = std::system(command.c_str());
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool HaveProgram(const std::string& name) { return Run("command -v " + name + " >/dev/null 2>&1") == 0; }

bool IsRoot() { return ::geteuid() == 0; }
#endif

}  // namespace tsr::test
