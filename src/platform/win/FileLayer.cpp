// The file layer on Win32: wide-character calls below, UTF-8 above, every
// path in its long form.
#include "platform/FileLayer.h"

#include "platform/Stream.h"
#include "platform/win/WinText.h"

#include <winioctl.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <vector>

namespace tsr {
namespace win {

// The first call measures and the second fills. The length is passed explicitly, so no terminator
// is counted. With flags of 0, malformed UTF-8 is replaced rather than refused.
std::wstring Widen(const std::string& Utf8) {
  if (Utf8.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
  std::wstring w(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), w.data(), n);
  return w;
}

// A negative Len means that Wide ends with a null. The system then counts that null too: "ab" with
// -1 converts to three bytes, and the last is popped below. With a positive Len exactly that many
// characters are converted, and Wide needs no terminator.
std::string Narrow(const wchar_t* Wide, int Len) {
  if (!Wide || Len == 0) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, Wide, Len, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, Wide, Len, s.data(), n, nullptr, nullptr);
  if (Len < 0 && !s.empty() && s.back() == '\0') s.pop_back();
  return s;
}

// Gives the name that the Win32 calls in this layer receive. LongPath handles absolute paths by
// text alone; the others go through GetFullPathNameW and then through LongPath again. If the
// system can't complete the path, it goes on as it was given.
std::wstring LongW(const std::string& Path) {
  const std::string longForm = LongPath(Path);
  if (longForm.starts_with("\\\\?\\")) return Widen(longForm);
  // a relative path (also "\\x" or "C:x") is made full by the system first
  std::wstring w = Widen(Path);
  for (wchar_t& c : w)
    if (c == L'/') c = L'\\';
  DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n > 0) {
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
    // The first call returned a size that includes the terminator, the second a length without it,
    // so success means n is below the buffer size. A larger value means the current folder changed
    // to a longer one in between, and the result is dropped.
    if (n > 0 && n < full.size()) {
      full.resize(n);
      w = std::move(full);
    }
  }
  return Widen(LongPath(Narrow(w)));
}

// Folds many Win32 errors into few errno values, and whatever is not listed becomes EIO.
// SystemErrorText maps the values back, so an errno added here needs a case there to get the
// system's own wording.
int ErrnoFrom(DWORD Error) {
  switch (Error) {
    case ERROR_SUCCESS:
      return 0;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    // Malformed names and unreachable network paths count as not found, like a missing file.
    case ERROR_INVALID_NAME:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    // a file another program holds open: kept apart, so that its message can say so
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EBUSY;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_DIRECTORY:
      return ENOTDIR;
    case ERROR_DIR_NOT_EMPTY:
      return ENOTEMPTY;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_NOT_SAME_DEVICE:
      return EXDEV;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

// 100-ns intervals between 1601-01-01 and 1970-01-01
constexpr int64_t kEpochDelta = 116444736000000000LL;

// A FILETIME counts 100-ns steps from 1601, a TFileTime seconds and nanoseconds from 1970. A
// FILETIME of 0 means no time and gives an empty value.
TFileTime FromFileTime(const FILETIME& Ft) {
  const uint64_t v = (static_cast<uint64_t>(Ft.dwHighDateTime) << 32) | Ft.dwLowDateTime;
  if (v == 0) return {};
  int64_t t = static_cast<int64_t>(v) - kEpochDelta;
  int64_t sec = t / 10000000, rest = t % 10000000;
  // Division rounds toward zero, so times before 1970 leave a negative rest. One step before 1970
  // is t = -1, with sec 0 and rest -1; this turns it into sec -1 and rest 9999999, so nsec is
  // 999999900.
  if (rest < 0) {
    rest += 10000000;
    --sec;
  }
  return {sec, rest * 100};
}

// The reverse of FromFileTime, with nanoseconds below 100 cut off. A zero time gives a zero
// FILETIME, not the year 1970.
FILETIME ToFileTime(const TFileTime& T) {
  FILETIME ft{};
  if (T.IsZero()) return ft;
  const uint64_t v = static_cast<uint64_t>(T.sec * 10000000 + T.nsec / 100 + kEpochDelta);
  ft.dwLowDateTime = static_cast<DWORD>(v);
  ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return ft;
}

}  // namespace win

namespace {

using win::LongW;

bool AttrData(const std::string& Path, WIN32_FILE_ATTRIBUTE_DATA& D) {
  // LongPath turns an empty path into a bare prefix, so it is refused before it gets there.
  if (Path.empty()) return false;
  // This describes a link itself, not its target; callers that want the target pass the path
  // through Resolve first.
  return GetFileAttributesExW(LongW(Path).c_str(), GetFileExInfoStandard, &D) != 0;
}

std::string ParentDir(const std::string& Path) {
  auto slash = Path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  return Path.substr(0, slash);
}

// With FollowLink, a reparse point stands for its target.
std::string Resolve(const std::string& Path, bool FollowLink) {
  if (!FollowLink) return Path;
  DWORD a = GetFileAttributesW(LongW(Path).c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return Path;
  // A link whose target can't be found stands for itself, so the caller gets the link's own data.
  std::string target = GetLinkTarget(Path);
  return target.empty() ? Path : target;
}

int Attributes(const std::string& Path, bool FollowLink) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!AttrData(Resolve(Path, FollowLink), d)) return -1;
  // Keeping the low 16 bits makes each real result zero or more, so -1 can only mean that nothing
  // was found.
  return static_cast<int>(d.dwFileAttributes & 0xFFFF);
}

}  // namespace

unsigned ProcessUmask() { return 0; }
unsigned DefaultFileMode() { return 0666u; }

// Where several Win32 errors share an errno, one of them speaks for all: ENOENT always gives the
// text of ERROR_PATH_NOT_FOUND. An errno without a case leaves error at 0 and gets the text from
// strerror.
std::string SystemErrorText(int Errno) {
  // the Win32 error an errno value of this layer stands for (ErrnoFrom backwards)
  DWORD error = 0;
  switch (Errno) {
    case ENOENT:
      error = ERROR_PATH_NOT_FOUND;
      break;
    case EACCES:
      error = ERROR_ACCESS_DENIED;
      break;
    case EBUSY:
      error = ERROR_SHARING_VIOLATION;
      break;
    case EEXIST:
      error = ERROR_FILE_EXISTS;
      break;
    case ENOSPC:
      error = ERROR_DISK_FULL;
      break;
    case ENOTDIR:
      error = ERROR_DIRECTORY;
      break;
    case ENOTEMPTY:
      error = ERROR_DIR_NOT_EMPTY;
      break;
    case ENAMETOOLONG:
      error = ERROR_FILENAME_EXCED_RANGE;
      break;
    case EXDEV:
      error = ERROR_NOT_SAME_DEVICE;
      break;
    case EROFS:
      error = ERROR_WRITE_PROTECT;
      break;
    case EINVAL:
      error = ERROR_INVALID_PARAMETER;
      break;
    default:
      break;
  }
  // With ALLOCATE_BUFFER the system allocates the text and stores its address here, so it must be
  // released with LocalFree. IGNORE_INSERTS is needed because no arguments are passed for
  // placeholders in the message.
  wchar_t* text = nullptr;
  const DWORD n =
      error == 0
          ? 0
          : FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string out = n > 0 && text ? win::Narrow(text, static_cast<int>(n)) : std::string();
  if (text) LocalFree(text);
  // the system's sentence without its full stop and line end, as strerror words it
  while (!out.empty() && (out.back() == '\r' || out.back() == '\n' || out.back() == ' ' || out.back() == '.'))
    out.pop_back();
  return out.empty() ? std::string(std::strerror(Errno)) : out;
}

namespace {
bool IsSlash(char c) { return c == '\\' || c == '/'; }

// Root ("C:" or "\\srv\share") plus the parts after it, with "/" read as
// "\\", "." dropped and ".." taking one part back (never the root): the long
// form turns the system's own clean-up off. Trailing dots stay, unlike with
// GetFullPathNameW, so such a name still reaches its own file.
std::string CleanAbsolute(const std::string& Path, bool Unc) {
  // "C:/a/./b/../c" collects C:, a and b, drops b at "..", adds c and becomes "\\?\C:\a\c". For a
  // network path the first two parts, server and share, are the root, so "//srv/share/../x"
  // becomes "\\?\UNC\srv\share\x".
  std::vector<std::string> parts;
  std::string part;
  // The loop runs one step past the end so that the last part is stored without a closing slash.
  // Starting at 2 skips the two leading slashes of a network path.
  for (size_t i = Unc ? 2 : 0; i <= Path.size(); ++i) {
    if (i == Path.size() || IsSlash(Path[i])) {
      if (part == "..") {
        if (parts.size() > (Unc ? 2u : 1u)) parts.pop_back();
      } else if (!part.empty() && part != ".") {
        parts.push_back(part);
      }
      part.clear();
    } else {
      part += Path[i];
    }
  }
  std::string out = Unc ? "\\\\?\\UNC" : "\\\\?\\";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0 || Unc) out += '\\';
    out += parts[i];
  }
  if (!Unc && parts.size() == 1) out += '\\';  // "C:" alone is the drive's root
  return out;
}
}  // namespace

// Works on the text alone and asks the system nothing. A path that already has the prefix is
// returned untouched, so applying this twice changes nothing.
std::string LongPath(const std::string& Path) {
  if (Path.empty()) return "\\\\?\\";
  if (Path.starts_with("\\\\?\\")) return Path;
  if (Path.size() >= 2 && IsSlash(Path[0]) && IsSlash(Path[1])) return CleanAbsolute(Path, true);
  // "C:x" is relative to the drive's current folder: LongW makes it full
  if (Path.size() >= 3 && Path[1] == ':' && IsSlash(Path[2])) return CleanAbsolute(Path, false);
  return Path;  // a relative path stays as it is
}

bool ForceDirectoriesLong(const std::string& Dir) {
  if (Dir.empty()) return false;
  std::string path = Dir;
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  // Trailing slashes are gone by now, or ParentDir would return the same folder again. The length
  // test above keeps the slash of "C:\", which means the root, while "C:" means the drive's
  // current folder.
  if (DirectoryExistsLong(path)) return true;
  std::string parent = ParentDir(path);
  // Parents are made first, from the top down. The parent must be shorter than the path, so the
  // recursion ends.
  if (parent.size() < path.size() && !parent.empty() && parent != "." && !DirectoryExistsLong(parent) &&
      !ForceDirectoriesLong(parent))
    return false;
  // Another process may create the folder between the check and this call, so ERROR_ALREADY_EXISTS
  // is no failure yet. The last check tells such a folder from a file of the same name.
  if (!CreateDirectoryW(LongW(path).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  return DirectoryExistsLong(path);
}

bool DirectoryExistsLong(const std::string& Dir, bool FollowLink) {
  int a = Attributes(Dir, FollowLink);
  return a != -1 && (a & faDirectory);
}

bool FileExistsLong(const std::string& FileName, bool FollowLink) {
  int a = Attributes(FileName, FollowLink);
  return a != -1 && !(a & faDirectory);
}

int FileGetAttrLong(const std::string& FileName, bool FollowLink) { return Attributes(FileName, FollowLink); }

int FileSetAttrLong(const std::string& FileName, int Attr, bool FollowLink) {
  std::string path = Resolve(FileName, FollowLink);
  if (FileName.empty()) return ENOENT;
  // the directory and reparse bits are not the caller's to set
  const DWORD settable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                         FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  // An Attr of 0x11, folder and read-only, is reduced to 0x01.
  DWORD a = static_cast<DWORD>(Attr) & settable;
  // With no settable bit left, NORMAL is written, which clears the attributes the file had.
  if (a == 0) a = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(LongW(path).c_str(), a) ? 0 : win::ErrnoFrom(GetLastError());
}

bool DeleteFileLong(const std::string& FileName) { return !FileName.empty() && DeleteFileW(LongW(FileName).c_str()); }

// Compares the text without regard to case and independent of the locale. Nothing is cleaned up
// first, so "C:/a" and "C:\a" count as different.
bool SamePath(const std::string& A, const std::string& B) {
  std::wstring a = win::Widen(A), b = win::Widen(B);
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

bool PathIsBelowOrSame(const std::string& A, const std::string& B) {
  if (SamePath(A, B)) return true;
  // The delimiter makes the match end at a whole part: "C:\ab" is not below "C:\a", but "C:\a\b"
  // is.
  std::string b = AddPathDelimiter(B);
  return A.size() >= b.size() && SamePath(A.substr(0, b.size()), b);
}

std::string AddPathDelimiter(const std::string& Dir) {
  // An empty path stays empty, so a name appended to it remains relative instead of starting at
  // the root.
  if (Dir.empty() || Dir.back() == '\\' || Dir.back() == '/') return Dir;
  return Dir + PathDelim;
}

bool IsRealEntry(const std::string& Name) { return Name != "." && Name != ".."; }

std::string GetLinkTarget(const std::string& FileName) {
  if (FileName.empty()) return {};
  DWORD a = GetFileAttributesW(LongW(FileName).c_str());
  if (a == INVALID_FILE_ATTRIBUTES || !(a & FILE_ATTRIBUTE_REPARSE_POINT)) return {};
  // the system resolves the whole chain of links and junctions
  HANDLE h = CreateFileW(LongW(FileName).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::vector<wchar_t> buf(1024);
  // The handle was opened without OPEN_REPARSE_POINT, so it belongs to the final target.
  // BACKUP_SEMANTICS lets it be a folder as well.
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  // When the buffer is too small, n is the size needed; otherwise it is the length without the
  // terminator. The test after the second call covers a target that grew longer in between.
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return {};
  // "\\?\UNC\srv\share" loses eight characters and gets two backslashes in front, giving
  // "\\srv\share"; "\\?\C:\a" becomes "C:\a". The UNC prefix is tested first because it also
  // begins with the shorter one.
  std::string target = win::Narrow(buf.data(), static_cast<int>(n));
  // the plain form for paths that fit, as the user would write them
  if (target.starts_with("\\\\?\\UNC\\"))
    target = "\\\\" + target.substr(8);
  else if (target.starts_with("\\\\?\\"))
    target = target.substr(4);
  return target;
}

// Without CheckLoop, any reparse point gives true. With it, the answer is true only if the link
// leads back to itself or to a folder above it, and Dir is compared as written with the target's
// full path.
bool IsJunction(const std::string& Dir, bool CheckLoop) {
  int attr = FileGetAttrLong(Dir, false);
  if (attr == -1 || !(attr & faReparsePoint)) return false;
  if (!CheckLoop) return true;
  std::string target = GetLinkTarget(Dir);
  if (target.empty()) return false;
  // a link to one of its own parents (or itself) makes a loop
  return PathIsBelowOrSame(Dir, target);
}

bool IsDirEmpty(const std::string& Dir) {
  WIN32_FIND_DATAW fd;
  HANDLE h = FindFirstFileExW(LongW(AddPathDelimiter(Dir) + "*").c_str(), FindExInfoBasic, &fd, FindExSearchNameMatch,
                              nullptr, 0);
  // A folder that can't be listed, a missing one included, counts as empty.
  if (h == INVALID_HANDLE_VALUE) return true;
  bool empty = true;
  do {
    // The pattern also returns "." and "..", so finding an entry is not enough to call the folder
    // filled.
    if (IsRealEntry(win::Narrow(fd.cFileName))) {
      empty = false;
      break;
    }
  } while (FindNextFileW(h, &fd));
  FindClose(h);
  return empty;
}

std::string GetTempDir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buf);
  // On success n is the length without the terminator; a value above the size passed in means the
  // path did not fit.
  if (n == 0 || n > MAX_PATH + 1) return "C:\\Windows\\Temp\\";
  return AddPathDelimiter(win::Narrow(buf, static_cast<int>(n)));
}

TFileTime GetFileLastWriteTime(const std::string& FileName) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!AttrData(FileName, d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return {};
  return win::FromFileTime(d.ftLastWriteTime);
}

// A result of 0 can mean an empty file, a folder or a missing file.
int64_t GetFileSize64(const std::string& FileName) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!AttrData(FileName, d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  // The size comes in two 32-bit halves: a high half of 1 and a low half of 5 make 4294967301.
  return (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

// One query supplies both values, so they describe the same moment. WriteTime is cleared first and
// stays zero when the file is missing or is a folder.
int64_t GetFileSizeAndWriteTime(const std::string& FileName, TFileTime& WriteTime) {
  WIN32_FILE_ATTRIBUTE_DATA d;
  WriteTime = {};
  if (!AttrData(FileName, d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return 0;
  WriteTime = win::FromFileTime(d.ftLastWriteTime);
  return (static_cast<int64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

bool GetFileTimesAndAttr(const std::string& FileName, TFileTimes& Times, int& Attr) {
  // no system call to spare here: the three answers as they are
  if (!FileExistsLong(FileName, false)) return false;
  // This is a separate query, so if the file vanishes after the check above, Times.Valid is false
  // although the function returns true.
  Times = GetFileTimes(FileName, false);
  Attr = FileGetAttrLong(FileName, false);
  return true;
}

// Text holds the whole file or nothing. A file above MaxBytes is refused, not cut: with a limit of
// 4096, 4096 bytes pass and 4097 fail.
bool ReadRegularFile(const std::string& FileName, size_t MaxBytes, std::string& Text, bool& Found) {
  Text.clear();
  Found = false;
  if (FileName.empty()) return false;
  // a device name ("\\.\pipe\x") as it stands: the long form is for files
  const std::wstring name = FileName.starts_with("\\\\.\\") ? win::Widen(FileName) : LongW(FileName);
  HANDLE h = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    // A file that exists but can't be opened, for lack of rights for example, is still reported as
    // found, so the caller can tell it from a missing one.
    Found = e != ERROR_FILE_NOT_FOUND && e != ERROR_PATH_NOT_FOUND;
    return false;
  }
  Found = true;
  // a pipe or a device ("\\.\pipe\x", "CON") could block for ever
  bool ok = GetFileType(h) == FILE_TYPE_DISK;
  // For anything but a disk file ok is already false, so not a single read is tried.
  while (ok) {
    char buf[16384];
    DWORD n = 0;
    if (!ReadFile(h, buf, sizeof buf, &n, nullptr)) {
      ok = false;
    } else if (n == 0) {
      break;
    } else if (Text.size() + n > MaxBytes) {
      ok = false;
    } else {
      Text.append(buf, n);
    }
  }
  CloseHandle(h);
  if (!ok) Text.clear();
  return ok;
}

std::unique_ptr<TFileStream> OpenSourceFile(const std::string& FileName, TFileTimes& Times, int& Attr, int& Mode,
                                            bool& Found) {
  Mode = -1;  // Windows files have no permission bits
  // Times and attributes are taken by name before the file is opened. Found with a null stream
  // means that the file was there but could not be opened.
  Found = GetFileTimesAndAttr(FileName, Times, Attr);
  return Found ? TFileStream::OpenRead(FileName) : nullptr;
}

// Windows opens by name only, in OpenSourceFile.
TOpenedSource OpenRegularSource(const std::string&) { return {}; }

// Valid stays false for a missing file or a folder, and SetFileTimes takes such a value as a
// request for the current time.
TFileTimes GetFileTimes(const std::string& FileName, bool FollowLink) {
  TFileTimes t;
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!AttrData(Resolve(FileName, FollowLink), d) || (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return t;
  t.Valid = true;
  t.CreationTime = win::FromFileTime(d.ftCreationTime);
  t.LastAccessTime = win::FromFileTime(d.ftLastAccessTime);
  t.LastWriteTime = win::FromFileTime(d.ftLastWriteTime);
  return t;
}

TFileTime NowFileTime() {
  FILETIME ft;
  GetSystemTimePreciseAsFileTime(&ft);
  return win::FromFileTime(ft);
}

namespace {

// A null pointer leaves that time unchanged. OPEN_REPARSE_POINT makes the call act on a link
// itself, so callers that mean the target must resolve the path first.
int SetTimes(const std::string& Path, const FILETIME* Creation, const FILETIME* Access, const FILETIME* Write) {
  // attribute writing only, no sharing, existing entries, folders allowed
  HANDLE h = CreateFileW(LongW(Path).c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return win::ErrnoFrom(GetLastError());
  // The error is read before CloseHandle, which could replace it.
  int rc = SetFileTime(h, Creation, Access, Write) ? 0 : win::ErrnoFrom(GetLastError());
  CloseHandle(h);
  return rc;
}

}  // namespace

int SetFileTimes(const std::string& FileName, const TFileTimes& Times, bool CheckTime, bool FollowLink, bool AllTimes) {
  if (FileName.empty()) return ENOENT;
  // The clock is read once, so the times that are replaced or limited share the same value.
  const TFileTime now = NowFileTime();
  TFileTime creation = Times.CreationTime, access = Times.LastAccessTime, write = Times.LastWriteTime;
  if (!Times.Valid) {
    creation = access = write = now;
  } else if (CheckTime) {
    ClampToNow(creation, now);
    ClampToNow(access, now);
    ClampToNow(write, now);
  }
  FILETIME c = win::ToFileTime(creation), a = win::ToFileTime(access), w = win::ToFileTime(write);
  // a time of 0 leaves that time as it is
  const std::string path = Resolve(FileName, FollowLink);
  if (!AllTimes) return SetTimes(path, nullptr, nullptr, &w);
  // Zero creation and access times are passed as null, while the write time is always passed.
  // Without AllTimes, the write time is the only one sent.
  return SetTimes(path, creation.IsZero() ? nullptr : &c, access.IsZero() ? nullptr : &a, &w);
}

int SetFileTimeFromDos(const std::string& FileName, uint32_t DosTime, bool FollowLink) {
  int64_t seconds;
  // An invalid DOS time is rejected before the file is touched.
  if (!DosDateTimeToUnixSeconds(DosTime, seconds)) return EINVAL;
  FILETIME w = win::ToFileTime(TFileTime{seconds, 0});
  return SetTimes(Resolve(FileName, FollowLink), nullptr, nullptr, &w);
}

// Derives permission bits from the read-only attribute of the link's target: 0444 if it is set,
// otherwise 0666, and -1 if nothing is found.
int FileModeLong(const std::string& FileName) {
  int a = Attributes(FileName, true);
  if (a == -1) return -1;
  return (a & faReadOnly) ? 0444 : 0666;
}

}  // namespace tsr
