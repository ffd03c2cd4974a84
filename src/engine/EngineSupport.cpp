#include "engine/EngineSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <chrono>

#include "engine/RestoreMain.h"
#include "util/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Utf8.h"
#include "workers/Zip.h"

namespace tsr {

std::string FoldCase(const std::string& Text) { return FoldUtf8(Text); }

bool SplitZipPath(std::string& Path, std::string& Inner) {
  std::string s = Path;
  while (!s.empty() && s.back() == PathDelim) s.pop_back();
  const size_t whole = s.size();
  bool found = false;
  while (!found && !s.empty()) {
    // a path that runs through a file under another name (.zipx, .jar, no
    // extension) runs through an archive when the file starts like one; the
    // file alone stays a file (a .docx is copied, not unpacked)
    if (FoldCase(ExtractExtNoDot(s)) == "zip" || (s.size() < whole && IsZipArchiveFile(s))) {
      found = true;
      break;
    }
    size_t p = s.rfind(PathDelim);
    if (p == std::string::npos || p + 1 == s.size()) s.clear();
    else s.erase(p);
  }
  if (!found) {
    Inner.clear();
    return false;
  }
  Inner = Path.size() > s.size() + 1 ? Path.substr(s.size() + 1) : std::string();
  Path = s;
  return true;
}

uint32_t CutOffTime(const TRestoreDate& Date) {
  using namespace std::chrono;
  year_month_day ymd{year{Date.Year}, month{Date.Month}, day{Date.Day}};
  sys_days next = sys_days(ymd) + days{1};
  return static_cast<uint32_t>(duration_cast<seconds>(next.time_since_epoch()).count());
}

namespace engine {

bool MatchMask(const std::string& Name, const std::string& Mask) {
  if (Mask.empty() || Mask == "*" || Mask == "*.*") return true;
  if (::fnmatch(Mask.c_str(), Name.c_str(), FNM_CASEFOLD) == 0) return true;
  if (Mask.size() > 2 && Mask.ends_with(".*") && Name.find('.') == std::string::npos) {
    std::string head = Mask.substr(0, Mask.size() - 2);
    return ::fnmatch(head.c_str(), Name.c_str(), FNM_CASEFOLD) == 0;
  }
  return false;
}

bool ListFolder(const std::string& Dir, std::vector<TDirEntry>& Out, bool SkipHidden, const std::string& Mask,
                bool WithTime) {
  Out.clear();
  DIR* d = ::opendir(Dir.empty() ? "." : Dir.c_str());
  if (!d) return false;
  int fd = ::dirfd(d);
  bool all = Mask.empty() || Mask == "*" || Mask == "*.*";
  while (dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (!IsRealEntry(name)) continue;
    if (SkipHidden && name[0] == '.') continue;
    if (!all && !MatchMask(name, Mask)) continue;
    TDirEntry entry;
    entry.Name = name;
    bool needStat = WithTime || e->d_type == DT_UNKNOWN || e->d_type == DT_LNK;
    if (needStat) {
      struct stat st;
      bool ok = ::fstatat(fd, name, &st, 0) == 0 || ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0;
      if (ok) {
        entry.IsDir = S_ISDIR(st.st_mode);
        entry.Time = FileTimeToUnixTime(TFileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
      }
    } else {
      entry.IsDir = e->d_type == DT_DIR;
    }
    Out.push_back(std::move(entry));
  }
  ::closedir(d);
  return true;
}

std::string JoinPath(const std::string& Dir, const std::string& Name) {
  if (Dir.empty()) return std::string(1, PathDelim) + Name;
  if (Dir.back() == PathDelim) return Dir + Name;
  return Dir + PathDelim + Name;
}

std::string ParentFolder(const std::string& Path) {
  size_t p = Path.rfind(PathDelim);
  if (p == std::string::npos) return {};
  if (p == 0) return std::string(1, PathDelim);
  return Path.substr(0, p);
}

std::string LastName(const std::string& Path) {
  size_t p = Path.rfind(PathDelim);
  return p == std::string::npos ? Path : Path.substr(p + 1);
}

std::string StripTrailingDelims(const std::string& Path) {
  std::string s = Path;
  while (s.size() > 1 && s.back() == PathDelim) s.pop_back();
  return s;
}

bool LiesBelow(const std::string& Text, const std::string& Prefix) {
  if (Prefix.empty()) return true;
  std::string t = FoldCase(Text), p = FoldCase(Prefix);
  if (t.size() < p.size() || t.compare(0, p.size(), p) != 0) return false;
  return t.size() == p.size() || t[p.size()] == PathDelim;
}

}  // namespace engine
}  // namespace tsr
