// Folder trees and facts about the computer and the user.
#pragma once
#include <string>

namespace tsr {

struct TVersionInfo {
  std::string Company, Description, Version, InternalName, Copyright, Comments;
};

int CountFiles(const std::string& Dir, bool Recurse);
// Deletes the tree; read-only files go too. True when nothing failed.
bool DeleteDirectory(const std::string& Dir);
#ifdef _WIN32
std::string GetWindowsDir();
#endif
std::string GetUserLoginName();
std::string GetComputerNetName();
std::string GetUserProfileDir();  // the home folder
bool Is64BitProcess();
// Version facts of this program's own executable; false for any other file.
bool ReadVersionInfo(const std::string& FileName, TVersionInfo& Info);
// A symbolic link stands for a shell link: its target, nothing else.
bool ReadShellLink(const std::string& LinkFile, std::string& Target, std::string& Arguments, std::string& WorkDir,
                   std::string& Description);
// Path of the running executable.
std::string ExecutablePath();
// Processors this process may use, at least 1: those of its affinity mask
// (on Linux the calling thread's, which a new thread inherits), no more than
// the CPU limit of its cgroup allows.
int UsableProcessors();
#ifndef _WIN32
// Processors a cgroup v2 "cpu.max" text allows, its quota over its period
// rounded up ("150000 100000": 2); 0 for "max" or text that is no limit.
int ProcessorsOfCpuMax(const std::string& Text);
// The least such limit of the cgroup that /proc/self/cgroup text names
// ("0::/a/b") and of the cgroups above it, in the cgroup v2 tree mounted at
// Root; 0 when none sets one.
int CgroupProcessorLimit(const std::string& Root, const std::string& ProcSelfCgroup);
#endif

}  // namespace tsr
