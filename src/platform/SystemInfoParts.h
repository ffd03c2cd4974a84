// What each side's SystemInfo.cpp (posix/, win/) gives the shared one.
#pragma once
#include <string>
#include <vector>

namespace tsr {

struct TDirEntry {
  std::string name;
  bool isDir;      // a real folder, not a link or junction to one
  bool uncounted;  // not counted as a file (a reparse point on Windows)
};

// The entries of a folder, without "." and "..".
std::vector<TDirEntry> ReadEntries(const std::string& dir);
// True when FileName is this program's own executable.
bool IsOwnExecutable(const std::string& FileName);

}  // namespace tsr
