/*
 * Answers questions about files and changes them through Linux system calls, with modes, times and
 * sizes turned into the program's own attribute and time types. A path is first split by TAtPath
 * into a folder descriptor and a name, which go to the kernel's *at calls; resolving links goes
 * through realpath instead. StatPath is the look that the existence, attribute, size and mode
 * helpers share, while statx serves where a creation time is wanted. The time setters come in
 * path, folder-and-name and descriptor forms that share the same preparation of values. The umask
 * is read once at start-up and kept for later questions.
 */
#include "platform/FileLayer.h"

#include "platform/PathAt.h"
#include "platform/Stream.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>

namespace tsr {
namespace {

// False covers an empty path, a path that could not be split and a failed look alike. Only a
// system call sets errno, so after an empty path it holds whatever was there before.
bool StatPath(const std::string& path, bool follow, struct stat& st) {
  if (path.empty()) return false;
  // The object must live through the call: for a long path it holds the parent folder's descriptor
  // open.
  TAtPath at(path);
  return at && ::fstatat(at.Dir(), at.Name(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

// Builds the attribute bits from the mode and the spelling of the path; for instance a regular
// file "/a/.x" with mode 0444 gets faArchive, faReadOnly and faHidden.
int AttrFromMode(const std::string& path, mode_t mode) {
  int attr = 0;
  if (S_ISDIR(mode))
    attr |= faDirectory;
  else if (S_ISREG(mode))
    attr |= faArchive;
  if (S_ISLNK(mode)) attr |= faReparsePoint;
  // Only the owner's write bit decides; 0464 is read-only although the group may write.
  if (!(mode & S_IWUSR)) attr |= faReadOnly;
  auto slash = path.find_last_of(PathDelim);
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // The size test keeps "." from being hidden, and ".." is excluded by name. A path ending in a
  // slash has an empty name here and is not hidden either.
  if (name.size() > 1 && name[0] == '.' && name != "..") attr |= faHidden;
  return attr;
}

TFileTime FromTimespec(const struct timespec& ts) { return {ts.tv_sec, ts.tv_nsec}; }
struct timespec ToTimespec(const TFileTime& t) {
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(t.sec);
  ts.tv_nsec = static_cast<long>(t.nsec);
  return ts;
}

// Works on the text alone: "a/b" gives "a", "/a" gives "/" and "a" gives ".". A trailing slash
// counts as a separator, so "a/b/" gives "a/b".
std::string ParentDir(const std::string& path) {
  auto slash = path.find_last_of(PathDelim);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// umask can only be read by setting it, so it is put to 0 and restored at once. A file made by
// another thread in between would get no mask, which is why this is not to be called while threads
// run.
mode_t ReadUmask() {
  mode_t m = ::umask(0);
  ::umask(m);
  return m;
}
// Filled during static initialisation; a later change of the process umask does not show here.
const mode_t kUmask = ReadUmask();

}  // namespace

unsigned ProcessUmask() { return static_cast<unsigned>(kUmask); }

std::string SystemErrorText(int Errno) { return std::strerror(Errno); }
// With a umask of 022 this is 0666 less 022, so 0644.
unsigned DefaultFileMode() { return 0666u & ~static_cast<unsigned>(kUmask); }

// Every helper here reaches a path of any length through TAtPath, so the
// path itself needs no prefix.
std::string LongPath(const std::string& Path) { return Path; }

// Makes missing parents first by calling itself: for "/a/b/c" with only "/a" there, the inner call
// makes "/a/b" and the outer one then makes "c".
bool ForceDirectoriesLong(const std::string& Dir) {
  if (Dir.empty()) return false;
  // Trailing slashes must go, or ParentDir would return the same folder instead of the one above
  // it.
  std::string path = Dir;
  while (path.size() > 1 && path.back() == PathDelim) path.pop_back();
  if (DirectoryExistsLong(path)) return true;
  std::string parent = ParentDir(path);
  // "/" and "." are their own parents, so the inequality is what ends the recursion.
  if (parent != path && !DirectoryExistsLong(parent) && !ForceDirectoriesLong(parent)) return false;
  TAtPath at(path);
  // EEXIST is accepted because another process may have made the folder since the check; the last
  // look then refuses a name held by something other than a folder.
  if (!at || (::mkdirat(at.Dir(), at.Name(), 0777) != 0 && errno != EEXIST)) return false;
  return DirectoryExistsLong(path);
}

bool DirectoryExistsLong(const std::string& Dir, bool FollowLink) {
  struct stat st;
  return StatPath(Dir, FollowLink, st) && S_ISDIR(st.st_mode);
}

// Anything but a folder counts, pipes and devices included. Without FollowLink a link counts too,
// even one whose target is gone.
bool FileExistsLong(const std::string& FileName, bool FollowLink) {
  struct stat st;
  return StatPath(FileName, FollowLink, st) && !S_ISDIR(st.st_mode);
}

// The type and permission bits are the target's when the link is followed, but faHidden still
// comes from the name as given. -1 means the look failed.
int FileGetAttrLong(const std::string& FileName, bool FollowLink) {
  struct stat st;
  if (!StatPath(FileName, FollowLink, st)) return -1;
  return AttrFromMode(FileName, st.st_mode);
}

int FileSetAttrLong(const std::string& FileName, int Attr, bool FollowLink) {
  struct stat st;
  // An empty path fails without a system call and may leave errno at 0, which the caller would
  // read as success; ENOENT stands in then.
  if (!StatPath(FileName, FollowLink, st)) return errno ? errno : ENOENT;
  if (S_ISLNK(st.st_mode)) return 0;  // a link has no permissions of its own
  mode_t mode = st.st_mode & 07777;
  // Setting the attribute clears the write bits of all, clearing it gives back only the owner's:
  // 0664 becomes 0444, and then 0644.
  if (Attr & faReadOnly)
    mode &= ~(S_IWUSR | S_IWGRP | S_IWOTH);
  else
    mode |= S_IWUSR;
  if (mode == (st.st_mode & 07777)) return 0;
  TAtPath at(FileName);
  if (!at) return errno ? errno : ENOENT;
  return ::fchmodat(at.Dir(), at.Name(), mode, 0) == 0 ? 0 : errno;
}

bool SamePath(const std::string& A, const std::string& B) { return A == B; }

// The delimiter added to B keeps "/a/bc" from counting as below "/a/b".
bool PathIsBelowOrSame(const std::string& A, const std::string& B) {
  return A == B || A.starts_with(AddPathDelimiter(B));
}

bool DeleteFileLong(const std::string& FileName) {
  TAtPath at(FileName);
  return at && ::unlinkat(at.Dir(), at.Name(), 0) == 0;
}

// An empty folder stays empty, since a lone delimiter would turn a relative path into one from the
// root.
std::string AddPathDelimiter(const std::string& Dir) {
  if (Dir.empty() || Dir.back() == PathDelim) return Dir;
  return Dir + PathDelim;
}

bool IsRealEntry(const std::string& Name) { return Name != "." && Name != ".."; }

// realpath follows the whole chain of links and returns an absolute path, so this is the final
// target and not the text stored in the link. A dangling link gives an empty string, like a name
// that is no link. The buffer comes from malloc, hence the free.
std::string GetLinkTarget(const std::string& FileName) {
  struct stat st;
  if (!StatPath(FileName, false, st) || !S_ISLNK(st.st_mode)) return {};
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(FileName.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// With CheckLoop the answer is true only for a link that leads to a folder it lies in: "/a/b/link"
// pointing to "/a" is one, as "/a/b" begins with "/a/". A link whose target cannot be resolved
// gives false.
bool IsJunction(const std::string& Dir, bool CheckLoop) {
  int attr = FileGetAttrLong(Dir, false);
  if (attr == -1 || !(attr & faReparsePoint)) return false;
  if (!CheckLoop) return true;
  std::string target = GetLinkTarget(Dir);
  if (target.empty()) return false;
  // The parent is resolved as well, so that both sides are free of links and can be compared as
  // text.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(ParentDir(Dir).c_str(), nullptr), &std::free);
  std::string dir = real ? std::string(real.get()) : Dir;
  // a link to one of its own parents (or itself) makes a loop
  return dir == target || dir.starts_with(AddPathDelimiter(target));
}

// Stops at the first real entry. A folder that cannot be opened is reported as empty.
bool IsDirEmpty(const std::string& Dir) {
  int fd = OpenFolderForList(Dir);
  DIR* d = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!d) {
    // fdopendir takes over the descriptor only when it succeeds; after that closedir closes it.
    if (fd >= 0) ::close(fd);
    return true;
  }
  bool empty = true;
  while (dirent* e = ::readdir(d)) {
    if (IsRealEntry(e->d_name)) {
      empty = false;
      break;
    }
  }
  ::closedir(d);
  return empty;
}

std::string GetTempDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = (tmp && *tmp) ? tmp : "/tmp";
  // The result ends in a delimiter, so a file name can be appended directly.
  return AddPathDelimiter(dir);
}

TFileTime GetFileLastWriteTime(const std::string& FileName) {
  struct stat st;
  if (!StatPath(FileName, true, st) || S_ISDIR(st.st_mode)) return {};
  return FromTimespec(st.st_mtim);
}

// 0 stands for an empty file, a folder and a failed look alike.
int64_t GetFileSize64(const std::string& FileName) {
  struct stat st;
  if (!StatPath(FileName, true, st) || S_ISDIR(st.st_mode)) return 0;
  return st.st_size;
}

// One look gives both values, so they belong to the same state of the file.
int64_t GetFileSizeAndWriteTime(const std::string& FileName, TFileTime& WriteTime) {
  struct stat st;
  WriteTime = {};
  if (!StatPath(FileName, true, st) || S_ISDIR(st.st_mode)) return 0;
  WriteTime = FromTimespec(st.st_mtim);
  return st.st_size;
}

namespace {
TFileTimes TimesOf(const struct statx& sx) {
  TFileTimes t;
  t.Valid = true;
  // Not every file system records a creation time; without the mask bit the field keeps its
  // default.
  if (sx.stx_mask & STATX_BTIME) t.CreationTime = {sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec};
  t.LastAccessTime = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
  t.LastWriteTime = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
  return t;
}

// The times of a name that is no folder, and its mode; Valid false otherwise.
TFileTimes StatxTimes(const std::string& FileName, bool FollowLink, mode_t& Mode) {
  TFileTimes t;
  if (FileName.empty()) return t;
  struct statx sx;
  int flags = FollowLink ? 0 : AT_SYMLINK_NOFOLLOW;
  TAtPath at(FileName);
  if (!at || ::statx(at.Dir(), at.Name(), flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return t;
  if (S_ISDIR(sx.stx_mode)) return t;
  // Mode is written only on success, so a caller must test Valid before using it.
  Mode = sx.stx_mode;
  return TimesOf(sx);
}
}  // namespace

TFileTimes GetFileTimes(const std::string& FileName, bool FollowLink) {
  mode_t mode = 0;
  return StatxTimes(FileName, FollowLink, mode);
}

bool GetFileTimesAndAttr(const std::string& FileName, TFileTimes& Times, int& Attr) {
  mode_t mode = 0;
  Times = StatxTimes(FileName, false, mode);
  if (!Times.Valid) return false;
  Attr = AttrFromMode(FileName, mode);
  return true;
}

TOpenedSource OpenRegularSource(const std::string& FileName) {
  TOpenedSource out;
  TAtPath at(FileName);
  // a file that is no link answers its name's look and its data's from one
  // open; O_NONBLOCK keeps a pipe from blocking the run before it is refused
  const int fd =
      FileName.empty() || !at ? -1 : ::openat(at.Dir(), at.Name(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return out;
  struct statx sx;
  // Asking the descriptor with an empty name ties times, mode and size to the file just opened,
  // even if its name is given to another file meanwhile.
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0 || !S_ISREG(sx.stx_mode)) {
    ::close(fd);
    return out;
  }
  out.Times = TimesOf(sx);
  out.Attr = AttrFromMode(FileName, sx.stx_mode);
  out.Mode = static_cast<int>(sx.stx_mode & 07777);
  // O_NONBLOCK stays: it has no effect on a regular file (open(2))
  out.Stream = TFileStream::ForReading(fd, static_cast<int64_t>(sx.stx_size));
  return out;
}

// Gives the whole file or nothing: Text is empty after any failure. Found tells a name that is not
// there from one that is there but cannot be used, such as a folder, an unreadable file or one
// over MaxBytes. Links are followed.
bool ReadRegularFile(const std::string& FileName, size_t MaxBytes, std::string& Text, bool& Found) {
  Text.clear();
  Found = false;
  TAtPath at(FileName);
  // O_NONBLOCK: opening a FIFO waits for no writer before it is refused
  const int fd =
      FileName.empty() || !at ? -1 : ::openat(at.Dir(), at.Name(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    Found = errno != ENOENT && errno != ENOTDIR;
    return false;
  }
  Found = true;
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= MaxBytes;
  if (ok) {
    // to the end, whatever the size said: the file may grow meanwhile
    char buf[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      // A signal may interrupt the read before any data came; that is no error and the read is
      // repeated.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      // Checked before appending, so Text never exceeds the limit: with MaxBytes 10 and 8 bytes
      // held, a read of 3 is refused.
      if (Text.size() + static_cast<size_t>(n) > MaxBytes) {
        ok = false;
        break;
      }
      Text.append(buf, static_cast<size_t>(n));
    }
    if (!ok) Text.clear();
  }
  ::close(fd);
  return ok;
}

// Tries the single open of OpenRegularSource first and falls back to separate steps. Found true
// with a null result means that the name is there but its data could not be opened; a folder
// leaves Found false.
std::unique_ptr<TFileStream> OpenSourceFile(const std::string& FileName, TFileTimes& Times, int& Attr, int& Mode,
                                            bool& Found) {
  TOpenedSource opened = OpenRegularSource(FileName);
  if (opened.Stream) {
    Found = true;
    Times = opened.Times;
    Attr = opened.Attr;
    Mode = opened.Mode;
    return std::move(opened.Stream);
  }
  Mode = -1;
  // a link (its own times, the data it points to), a folder, a pipe or a
  // failure: the name's look, then the open, answer as they always did
  Found = GetFileTimesAndAttr(FileName, Times, Attr);
  if (!Found) return nullptr;
  std::unique_ptr<TFileStream> file = TFileStream::OpenRead(FileName);
  // The mode comes from the opened handle, so for a link it is the target's, while Times and Attr
  // above are the link's own.
  struct stat st;
  if (file && ::fstat(file->Handle(), &st) == 0) Mode = static_cast<int>(st.st_mode & 07777);
  return file;
}

TFileTime NowFileTime() {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return FromTimespec(ts);
}

namespace {
// The access and write times SetFileTimes* hand to the kernel.
void TimesToSet(const TFileTimes& Times, bool CheckTime, bool AllTimes, struct timespec (&ts)[2]) {
  // Times that are not Valid set both stamps to the present, whatever CheckTime says. The first
  // element is the access time and the second the write time, the order utimensat and futimens
  // expect.
  TFileTime now = NowFileTime();
  TFileTime access = Times.LastAccessTime, write = Times.LastWriteTime;
  if (!Times.Valid) {
    access = write = now;
  } else if (CheckTime) {
    ClampToNow(access, now);
    ClampToNow(write, now);
  }
  ts[0] = ToTimespec(access);
  // UTIME_OMIT makes the kernel ignore the seconds and leave the access time as it is.
  if (!AllTimes) ts[0].tv_nsec = UTIME_OMIT;
  ts[1] = ToTimespec(write);
}

// The write time of a DOS date-time, the access time left alone; false when
// DosTime is no date-time.
bool DosTimesToSet(uint32_t DosTime, struct timespec (&ts)[2]) {
  int64_t seconds;
  if (!DosDateTimeToUnixSeconds(DosTime, seconds)) return false;
  ts[0].tv_sec = 0;
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_sec = static_cast<time_t>(seconds);
  ts[1].tv_nsec = 0;
  return true;
}
}  // namespace

// Returns 0 or the errno value. Without FollowLink a link's own times are set and its target is
// untouched.
int SetFileTimesAt(int DirFd, const char* Name, const TFileTimes& Times, bool CheckTime, bool FollowLink,
                   bool AllTimes) {
  struct timespec ts[2];
  TimesToSet(Times, CheckTime, AllTimes, ts);
  return ::utimensat(DirFd, Name, ts, FollowLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

// The descriptor already stands for one file, so no name is looked up and links play no part.
int SetFileTimesFd(int Fd, const TFileTimes& Times, bool CheckTime, bool AllTimes) {
  struct timespec ts[2];
  TimesToSet(Times, CheckTime, AllTimes, ts);
  return ::futimens(Fd, ts) == 0 ? 0 : errno;
}

int SetFileTimes(const std::string& FileName, const TFileTimes& Times, bool CheckTime, bool FollowLink, bool AllTimes) {
  TAtPath at(FileName);
  if (!at) return ENOENT;
  return SetFileTimesAt(at.Dir(), at.Name(), Times, CheckTime, FollowLink, AllTimes);
}

int SetFileTimeFromDosAt(int DirFd, const char* Name, uint32_t DosTime, bool FollowLink) {
  struct timespec ts[2];
  // A value that is no date-time is refused before the file is touched.
  if (!DosTimesToSet(DosTime, ts)) return EINVAL;
  return ::utimensat(DirFd, Name, ts, FollowLink ? 0 : AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int SetFileTimeFromDosFd(int Fd, uint32_t DosTime) {
  struct timespec ts[2];
  if (!DosTimesToSet(DosTime, ts)) return EINVAL;
  return ::futimens(Fd, ts) == 0 ? 0 : errno;
}

int SetFileTimeFromDos(const std::string& FileName, uint32_t DosTime, bool FollowLink) {
  TAtPath at(FileName);
  if (!at) return ENOENT;
  return SetFileTimeFromDosAt(at.Dir(), at.Name(), DosTime, FollowLink);
}

// Keeps the permission, set-id and sticky bits and drops the file type: 0100644 becomes 0644.
// Links are followed, and -1 means the look failed.
int FileModeLong(const std::string& FileName) {
  struct stat st;
  if (!StatPath(FileName, true, st)) return -1;
  return static_cast<int>(st.st_mode & 07777);
}

}  // namespace tsr
