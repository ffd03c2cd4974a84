#include "engine/EngineSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>

#include <chrono>

#include "engine/RestoreMain.h"
#include "util/FileLayer.h"
#include "util/TextFormat.h"

namespace tsr {

namespace {

// Lower case of one code point for the scripts backup names use most; other
// code points stay as they are.
char32_t FoldCodePoint(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;                    // Latin-1
  if (c >= 0x100 && c <= 0x137 && (c % 2) == 0) return c + 1;                    // Latin Extended-A
  if (c >= 0x139 && c <= 0x148 && (c % 2) == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && (c % 2) == 0) return c + 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E && (c % 2) == 1) return c + 1;
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;                    // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                                  // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string FoldCase(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  size_t i = 0, n = Text.size();
  while (i < n) {
    unsigned char b = static_cast<unsigned char>(Text[i]);
    if (b < 0x80) {
      out += static_cast<char>((b >= 'A' && b <= 'Z') ? b + 32 : b);
      ++i;
      continue;
    }
    int len = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    bool ok = len > 0 && i + static_cast<size_t>(len) <= n;
    char32_t c = 0;
    if (ok) {
      c = b & (0x7F >> len);
      for (int k = 1; k < len; ++k) {
        unsigned char t = static_cast<unsigned char>(Text[i + static_cast<size_t>(k)]);
        if ((t & 0xC0) != 0x80) { ok = false; break; }
        c = (c << 6) | (t & 0x3F);
      }
    }
    if (!ok) {  // not UTF-8: keep the byte as it is
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    AppendUtf8(out, FoldCodePoint(c));
    i += static_cast<size_t>(len);
  }
  return out;
}

bool SplitZipPath(std::string& Path, std::string& Inner) {
  std::string s = Path;
  while (!s.empty() && s.back() == PathDelim) s.pop_back();
  bool found = false;
  while (!found && !s.empty()) {
    if (FoldCase(ExtractExtNoDot(s)) == "zip") {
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
