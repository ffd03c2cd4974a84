// Helpers shared by the test suites: scratch folders, file contents, tools.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace tsr::test {

// A fresh folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& Path() const { return FPath; }
  // Names below the folder, with the system's separator ("a/b" too).
  std::string operator/(const std::string& name) const;

 private:
  std::string FPath;
};

// Our strings are UTF-8; a narrow path would be ANSI on Windows.
std::filesystem::path PathOf(const std::string& Utf8);
std::string Utf8Of(const std::filesystem::path& Path);

std::vector<uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
void WriteFileBytes(const std::string& path, const std::vector<uint8_t>& data);
void WriteFileText(const std::string& path, const std::string& text);
// Deterministic pseudo-random bytes.
std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed = 1);
// Names of the entries of a folder (not recursive, sorted).
std::vector<std::string> ListDir(const std::string& dir);
// Runs a shell command; answers its exit status.
int Run(const std::string& command);
// True when a program of that name is on the PATH.
bool HaveProgram(const std::string& name);
// A 7-Zip program: "7zz" or "7z", empty when neither is installed.
std::string SevenZip();
// True when the tests run as root (permission checks do not hold then).
bool IsRoot();

// The variable that names the folder for temporary files: TMPDIR, on Windows TMP.
extern const char* const kTempFolderVariable;
// Sets or removes a variable of this process's environment.
void SetEnv(const std::string& Name, const std::string& Value);
void UnsetEnv(const std::string& Name);
// A symbolic link at Link to Target (a folder's link where Target is one);
// false where the system refuses it (Windows without the privilege).
bool MakeSymlink(const std::string& Target, const std::string& Link);
// Sets the last-write (and access) time of a file, in Unix seconds; fails
// the test when it cannot.
void SetMTime(const std::string& Path, int64_t Seconds);
// True when something stands at Path (a link is not followed).
bool Exists(const std::string& Path);
// The last-write time of a file (links followed) in seconds and nanoseconds
// since 1970 UTC, read from the system directly; false when it cannot be read.
bool ModTime(const std::string& Path, int64_t& Sec, int64_t& Nsec);

}  // namespace tsr::test
