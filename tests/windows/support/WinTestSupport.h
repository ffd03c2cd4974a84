// Small helpers of the Windows test programs: a scratch folder and file
// contents, through the wide calls so that any name works.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace tsr::wintest {

// A fresh folder under the temporary folder, removed with everything in it.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  const std::string& Path() const { return FPath; }
  std::string operator/(const std::string& Name) const { return FPath + "\\" + Name; }

 private:
  std::string FPath;
};

bool WriteFile(const std::string& Path, const std::string& Bytes);
// The whole file, or "<missing>".
std::string ReadFile(const std::string& Path);
// Names in a folder, sorted, without "." and "..".
std::vector<std::string> ListDir(const std::string& Dir);
// Running under Wine, which lacks a few things of Windows' file systems.
bool UnderWine();

}  // namespace tsr::wintest
