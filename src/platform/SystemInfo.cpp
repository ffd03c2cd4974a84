// Folder trees and facts about the computer and the user: what both sides
// share; each side's calls are in posix/ and win/.
#include "platform/SystemInfo.h"

#include "platform/FileLayer.h"
#include "platform/SystemInfoParts.h"

namespace tsr {

int CountFiles(const std::string& Dir, bool Recurse) {
  int count = 0;
  for (const auto& e : ReadEntries(Dir)) {
    if (e.isDir) {
      if (Recurse) count += CountFiles(AddPathDelimiter(Dir) + e.name, true);
    } else if (!e.uncounted) {
      ++count;
    }
  }
  return count;
}

bool Is64BitProcess() { return sizeof(void*) == 8; }

bool ReadVersionInfo(const std::string& FileName, TVersionInfo& Info) {
  // Only our own executable carries version facts, compiled in.
  if (!IsOwnExecutable(FileName)) return false;
  Info = {};
  Info.Company = "TsRestore";
  Info.Description = "Restore Tessary files";
  Info.Version = TSR_VERSION;
  Info.InternalName = FileName.substr(FileName.find_last_of(PathDelims) + 1);
  Info.Copyright = "TsRestore developers";
  return true;
}

bool ReadShellLink(const std::string& LinkFile, std::string& Target, std::string& Arguments, std::string& WorkDir,
                   std::string& Description) {
  // a symbolic link (on Windows also a junction) stands for a shell link
  Target = GetLinkTarget(LinkFile);
  Arguments.clear();
  WorkDir.clear();
  Description.clear();
  return !Target.empty();
}

}  // namespace tsr
