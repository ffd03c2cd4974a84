#include "engine/EngineSupport.h"

#ifdef _WIN32
#include "platform/win/WinText.h"
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "engine/RestoreMain.h"
#include "engine/StoredFile.h"
#include "platform/FileLayer.h"
#include "platform/PathAt.h"
#include "util/TextFormat.h"
#include "util/Utf8.h"

namespace tsr {

std::string FoldCase(const std::string& Text) { return FoldUtf8(Text); }

bool SplitZipPath(std::string& Path, std::string& Inner) {
  std::string s = Path;
  while (!s.empty() && s.back() == PathDelim) s.pop_back();
  // The deepest component named *.zip that is a regular file is the archive;
  // a folder of that name is a folder. A path that runs through a file under
  // another name (.zipx, .jar, no extension) runs through an archive when the
  // file starts like one; the file alone stays a file (a .docx is copied).
  // When no archive exists, the deepest *.zip name that is not a folder
  // stands for it (and fails to open).
  const size_t whole = s.size();
  std::string guess;
  bool found = false;
  while (!s.empty()) {
    if (FoldCase(ExtractExtNoDot(s)) == "zip") {
#ifdef _WIN32
      const int attr = FileGetAttrLong(s, true);
      const bool exists = attr != -1;
      if (exists && !(attr & faDirectory)) {
#else
      struct stat st;
      TAtPath at(s);
      const bool exists = at && ::fstatat(at.Dir(), at.Name(), &st, 0) == 0;
      if (exists && S_ISREG(st.st_mode)) {
#endif
        found = true;
        break;
      }
      if (!exists && guess.empty()) guess = s;
    } else if (s.size() < whole && IsStoredArchive(s, s, TArchiveLook::Named)) {
      found = true;
      break;
    }
    size_t p = s.rfind(PathDelim);
    if (p == std::string::npos || p + 1 == s.size())
      s.clear();
    else
      s.erase(p);
  }
  if (!found && !guess.empty()) {
    s = guess;
    found = true;
  }
  if (!found) {
    Inner.clear();
    return false;
  }
  Inner = Path.size() > s.size() + 1 ? Path.substr(s.size() + 1) : std::string();
#ifdef _WIN32
  // the archive's own names are separated by "/"
  std::replace(Inner.begin(), Inner.end(), PathDelim, '/');
#endif
  Path = s;
  return true;
}

uint64_t CutOffTime(const TRestoreDate& Date) {
  using namespace std::chrono;
  year_month_day ymd{year{Date.Year}, month{Date.Month}, day{Date.Day}};
  sys_days next = sys_days(ymd) + days{1};
  const int64_t secs = duration_cast<seconds>(next.time_since_epoch()).count();
  return secs > 0 ? static_cast<uint64_t>(secs) : 0;  // a day before 1970 holds no file
}

namespace engine {

namespace {

// Entries a listing reads between two looks at its stop check (one less than a power of two).
constexpr size_t kStopCheckEvery = 1023;

// A name as folded code points; a byte that is not UTF-8 stands for itself.
std::u32string MaskUnits(const std::string& Text) {
  const std::string folded = FoldCase(Text);
  std::u32string out;
  out.reserve(folded.size());
  for (size_t i = 0; i < folded.size();) {
    char32_t cp = 0;
    const size_t n = DecodeUtf8(folded, i, cp);
    if (n == 0) {
      out.push_back(0x110000 + static_cast<unsigned char>(folded[i]));  // outside every code point
      ++i;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

// "*" any run, "?" one character; every other character is itself. Going
// back to the last "*" is enough: a later star can take what an earlier one
// would have, so no older choice need be tried again.
bool MatchUnits(const std::u32string& Name, const std::u32string& Mask) {
  size_t n = 0, m = 0, starM = std::u32string::npos, starN = 0;
  while (n < Name.size()) {
    if (m < Mask.size() && (Mask[m] == U'?' || (Mask[m] != U'*' && Mask[m] == Name[n]))) {
      ++n;
      ++m;
    } else if (m < Mask.size() && Mask[m] == U'*') {
      starM = m++;
      starN = n;
    } else if (starM != std::u32string::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < Mask.size() && Mask[m] == U'*') ++m;
  return m == Mask.size();
}

}  // namespace

bool MatchMask(const std::string& Name, const std::string& Mask) {
  if (Mask.empty() || Mask == "*" || Mask == "*.*") return true;
  const std::u32string name = MaskUnits(Name), mask = MaskUnits(Mask);
  if (MatchUnits(name, mask)) return true;
  if (mask.size() > 2 && mask.ends_with(U".*") && name.find(U'.') == std::u32string::npos)
    return MatchUnits(name, mask.substr(0, mask.size() - 2));
  return false;
}

#ifdef _WIN32
bool ListFolder(const std::string& Dir, std::vector<TDirEntry>& Out, bool SkipHidden, const std::string& Mask,
                bool WithTime, const std::function<bool()>& Stopped) {
  Out.clear();
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(win::LongW(AddPathDelimiter(Dir.empty() ? std::string(".") : Dir) + "*").c_str(),
                              FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (h == INVALID_HANDLE_VALUE) {
    errno = win::ErrnoFrom(GetLastError());
    return false;
  }
  const bool all = Mask.empty() || Mask == "*" || Mask == "*.*";
  size_t seen = 0;
  do {
    if (Stopped && (++seen & kStopCheckEvery) == 0 && Stopped()) {
      FindClose(h);
      Out.clear();
      errno = ECANCELED;
      return false;
    }
    const std::string name = win::Narrow(fd.cFileName);
    // hidden is the attribute here, and the leading dot of names written elsewhere
    const bool hidden = name[0] == '.' || (fd.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN);
    if (!IsRealEntry(name) || (SkipHidden && hidden) || (!all && !MatchMask(name, Mask))) continue;
    TDirEntry entry;
    entry.Name = name;
    entry.IsDir = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (WithTime) entry.Time = FileTimeToUnixTime(win::FromFileTime(fd.ftLastWriteTime));
    Out.push_back(std::move(entry));
  } while (FindNextFileW(h, &fd));
  const DWORD err = GetLastError();
  FindClose(h);
  if (err != ERROR_NO_MORE_FILES) {
    errno = win::ErrnoFrom(err);
    return false;  // a listing cut short is no listing
  }
  std::sort(Out.begin(), Out.end(), [](const TDirEntry& a, const TDirEntry& b) { return a.Name < b.Name; });
  return true;
}
#else

bool ListFolder(const std::string& Dir, std::vector<TDirEntry>& Out, bool SkipHidden, const std::string& Mask,
                bool WithTime, const std::function<bool()>& Stopped) {
  Out.clear();
  int dfd = OpenFolderForList(Dir.empty() ? std::string(".") : Dir);
  DIR* d = dfd < 0 ? nullptr : ::fdopendir(dfd);
  if (!d) {
    const int err = errno;
    if (dfd >= 0) ::close(dfd);
    errno = err;
    return false;
  }
  int fd = ::dirfd(d);
  bool all = Mask.empty() || Mask == "*" || Mask == "*.*";
  errno = 0;
  size_t seen = 0;
  while (dirent* e = ::readdir(d)) {
    if (Stopped && (++seen & kStopCheckEvery) == 0 && Stopped()) {
      ::closedir(d);
      Out.clear();
      errno = ECANCELED;
      return false;
    }
    const char* name = e->d_name;
    if (!IsRealEntry(name) || (SkipHidden && name[0] == '.') || (!all && !MatchMask(name, Mask))) {
      errno = 0;
      continue;
    }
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
    errno = 0;
  }
  const int readErr = errno;
  ::closedir(d);
  if (readErr != 0) {
    errno = readErr;
    return false;  // a listing cut short is no listing
  }
  // the order of the file system's directory is no order: runs must not depend on it
  std::sort(Out.begin(), Out.end(), [](const TDirEntry& a, const TDirEntry& b) { return a.Name < b.Name; });
  return true;
}
#endif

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
  // zip names are separated by "/" on every system
  return t.size() == p.size() || t[p.size()] == PathDelim || t[p.size()] == '/';
}

std::string TargetKey(const std::string& Path) {
  std::string key;
  size_t a = 0;
  while (a <= Path.size()) {
    size_t b = Path.find(PathDelim, a);
    if (b == std::string::npos) b = Path.size();
    std::string part = Path.substr(a, b - a);
    if (!(part.empty() && a > 0) && part != ".") {
      if (a > 0) key += PathDelim;
      key += part;
    }
    a = b + 1;
  }
  return key;
}

}  // namespace engine
}  // namespace tsr
