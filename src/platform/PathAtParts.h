// What the shared PathAt.cpp gives each side's (posix/, win/).
#pragma once
#include <string>
#include <vector>

namespace tsr {

// The names of a path between its separators, empty ones left out.
std::vector<std::string> PathComponents(const std::string& Path);
// The names joined by the side's separator.
std::string JoinComponents(const std::vector<std::string>& Parts);
// Rel's folder ("" for none) and last name; false when that name is none a
// file can have ("", ".", "..").
bool SplitLeaf(const std::string& Rel, std::string& Folder, std::string& Name);

}  // namespace tsr
