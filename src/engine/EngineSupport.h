// Small helpers of the restore engine: folder listings, name masks, paths.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tsr::engine {

struct TDirEntry {
  std::string Name;
  bool IsDir = false;  // a folder, or a link to one
  uint32_t Time = 0;   // last-write time, UTC Unix seconds (only when asked)
};

// The entries of Dir sorted by name (bytewise), without "." and "..".
// SkipHidden leaves out names that begin with a dot. Mask filters names
// (empty: all). WithTime fills Time. False, with errno, when Dir cannot be
// read whole. Dir may be longer than PATH_MAX. Stopped, when given, is asked
// every thousand entries or so; true ends the listing (false, ECANCELED).
bool ListFolder(const std::string& Dir, std::vector<TDirEntry>& Out, bool SkipHidden, const std::string& Mask,
                bool WithTime, const std::function<bool()>& Stopped = {});

// File-name pattern with "*" and "?", letter case ignored; every other
// character, "[" and "\" too, stands for itself. "*.*" and "*"
// match every name, and a pattern ending in ".*" also matches the name
// without any extension, as the backup side's masks expect.
bool MatchMask(const std::string& Name, const std::string& Mask);

// Dir + "/" + Name without doubling the delimiter.
std::string JoinPath(const std::string& Dir, const std::string& Name);
// The folder part of a path ("" when there is none).
std::string ParentFolder(const std::string& Path);
// The last component of a path.
std::string LastName(const std::string& Path);
// Removes trailing delimiters (a lone "/" stays).
std::string StripTrailingDelims(const std::string& Path);
// true when Text equals Prefix or begins with Prefix and a "/" (on Windows
// also a "\"); letter case folded.
bool LiesBelow(const std::string& Text, const std::string& Prefix);
// The target path as the file system sees it: "a/./b" and "a//b" are "a/b".
std::string TargetKey(const std::string& Path);

}  // namespace tsr::engine
