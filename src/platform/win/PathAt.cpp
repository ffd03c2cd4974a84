// Folders held open and the restore target on Win32. Long paths need no
// walking here (the long form reaches them); what stays is the target's
// rule: below the folder the user named, a reparse point (junction or
// symbolic link) standing where a folder belongs is never followed.
#include "platform/PathAt.h"

#include <algorithm>
#include <cerrno>

#include "platform/FileLayer.h"
#include "platform/PathAtParts.h"
#include "platform/Stream.h"
#include "util/TextFormat.h"
#include "platform/win/WinText.h"

namespace tsr {
namespace {

// Opens a folder itself (a reparse point is not followed when NoFollow).
HANDLE OpenDirHandle(const std::string& Path, bool NoFollow) {
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (NoFollow ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return CreateFileW(win::LongW(Path).c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, flags, nullptr);
}

std::string Trimmed(std::string Path) {
  // keep "C:\", "\\?\C:\" and "\\" whole: without its delimiter a drive's root is another thing
  const size_t keep = std::max<size_t>(3, WindowsDriveRootLength(Path));
  while (Path.size() > keep && (Path.back() == '\\' || Path.back() == '/')) Path.pop_back();
  return Path;
}

}  // namespace

TDirHandle::~TDirHandle() {
  if (FHandle && FHandle != INVALID_HANDLE_VALUE) CloseHandle(static_cast<HANDLE>(FHandle));
}

std::string TDirHandle::Child(const std::string& Name) const { return AddPathDelimiter(FPath) + Name; }

TAtPath::TAtPath(const std::string& Path) {
  if (Path.empty()) return;
  FName = Path;
  FOk = true;
}

int TAtPath::Dir() const { return -1; }

TDirRef OpenFolderPath(const std::string& Dir) {
  if (Dir.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  const std::string path = Trimmed(Dir);
  HANDLE h = OpenDirHandle(path, false);
  if (h == INVALID_HANDLE_VALUE) {
    errno = win::ErrnoFrom(GetLastError());
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(h);
    errno = ENOTDIR;
    return nullptr;
  }
  return std::make_shared<TDirHandle>(path, h);
}

// ---------------------------------------------------------------- target tree

bool TTargetTree::Open(const std::string& Root) {
  Close();
  TDirRef root = OpenFolderPath(Root);
  if (!root) return false;
  // the root's identity, to recognise it when a source folder is the target
  HANDLE h = OpenDirHandle(root->Path(), false);
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, &info);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  if (!ok) return false;
  FRoot = std::move(root);
  FRootPath = Trimmed(Root);
  FDev = info.dwVolumeSerialNumber;
  FIno = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return true;
}

// Windows compares every name ignoring letter case.
void TreatFoldersAsCaseBlind(bool) {}

std::string TTargetTree::CompareKey(const std::string& Path) const {
  std::string key = FoldUtf8(Path);
  for (char& c : key)
    if (c == '/') c = '\\';
  return key;
}

bool TTargetTree::IsRootFolder(const std::string& Dir) const {
  if (!FRoot || Dir.empty()) return false;
  HANDLE h = OpenDirHandle(Trimmed(Dir), false);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info);
  CloseHandle(h);
  return ok && info.dwVolumeSerialNumber == FDev &&
         ((static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow) == FIno;
}

TDirRef TTargetTree::OpenBelow(TDirRef cur, const std::vector<std::string>& parts, size_t i, const std::string& rel,
                               bool Create, TTreeFailure& Failure) {
  for (; i < parts.size(); ++i) {
    const std::string done = cur->Child(parts[i]);
    DWORD a = GetFileAttributesW(win::LongW(done).c_str());
    if (a == INVALID_FILE_ATTRIBUTES && Create) {
      if (!CreateDirectoryW(win::LongW(done).c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        Failure = {win::ErrnoFrom(GetLastError()), done, false};
        return nullptr;
      }
      a = GetFileAttributesW(win::LongW(done).c_str());
    }
    if (a == INVALID_FILE_ATTRIBUTES) {
      Failure = {win::ErrnoFrom(GetLastError()), done, false};
      return nullptr;
    }
    if (a & FILE_ATTRIBUTE_REPARSE_POINT) {
      Failure = {ELOOP, done, true};
      return nullptr;
    }
    if (!(a & FILE_ATTRIBUTE_DIRECTORY)) {
      Failure = {ENOTDIR, done, false};
      return nullptr;
    }
    HANDLE h = OpenDirHandle(done, true);
    if (h == INVALID_HANDLE_VALUE) {
      Failure = {win::ErrnoFrom(GetLastError()), done, false};
      return nullptr;
    }
    cur = std::make_shared<TDirHandle>(done, h);
  }
  FLast = cur;
  FLastRel = rel;
  return cur;
}

bool TTargetTree::Place(const std::string& Path, bool Create, TDestPlace& Out, TTreeFailure& Failure) {
  Out = {};
  const std::string& root = FRootPath;
  const bool rootEndsInDelim = !root.empty() && (root.back() == '\\' || root.back() == '/');
  const size_t skip = rootEndsInDelim ? root.size() : root.size() + 1;
  if (!FRoot || Path.size() <= skip || !SamePath(Path.substr(0, root.size()), root) ||
      (!rootEndsInDelim && Path[root.size()] != '\\' && Path[root.size()] != '/')) {
    Failure = {EINVAL, Path, false};
    return false;
  }
  return PlaceBelow(Path, Path.substr(skip), Create, Out, Failure);
}

TPlaceStat StatPlace(const TDestPlace& Place, bool FollowLink) {
  TPlaceStat s;
  if (!Place.Valid()) return s;
  std::string path = Place.Dir->Child(Place.Name);
  if (FollowLink && (FileGetAttrLong(path, false) & faReparsePoint)) {
    path = GetLinkTarget(path);
    if (path.empty()) return s;  // a link to nothing
  }
  WIN32_FILE_ATTRIBUTE_DATA d;
  if (!GetFileAttributesExW(win::LongW(path).c_str(), GetFileExInfoStandard, &d)) return s;
  s.Exists = true;
  s.IsLink = (d.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  s.IsDir = !s.IsLink && (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  s.IsRegular = !s.IsLink && !s.IsDir;
  s.ReadOnly = s.IsRegular && (d.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  s.Mode = s.ReadOnly ? 0444 : 0666;
  const TFileTime t = win::FromFileTime(d.ftLastWriteTime);
  s.MTimeSec = t.sec;
  s.MTimeNsec = t.nsec;
  return s;
}

bool ReleasePlace(const TDestPlace& Place) {
  if (!Place.Valid()) return false;
  const std::wstring path = win::LongW(Place.Dir->Child(Place.Name));
  DWORD a = GetFileAttributesW(path.c_str());
  // a reparse point is never touched, only a plain file
  if (a == INVALID_FILE_ATTRIBUTES || (a & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY))) return false;
  if (!(a & FILE_ATTRIBUTE_READONLY)) return true;
  return SetFileAttributesW(path.c_str(), a & ~FILE_ATTRIBUTE_READONLY) != 0;
}

int RemoveIn(const TDirHandle& Dir, const std::string& Name) {
  return DeleteFileW(win::LongW(Dir.Child(Name)).c_str()) ? 0 : win::ErrnoFrom(GetLastError());
}

int RenameIn(const TDirHandle& Dir, const std::string& From, const std::string& To) {
  return CommitTempIn(Dir.Path(), From, To);
}

int SetModeIn(const TDirHandle& Dir, const std::string& Name, unsigned Mode, int Attr) {
  const std::wstring path = win::LongW(Dir.Child(Name));
  DWORD want = FILE_ATTRIBUTE_ARCHIVE | (static_cast<DWORD>(Attr) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
  if (!(Mode & 0200)) want |= FILE_ATTRIBUTE_READONLY;
  return SetFileAttributesW(path.c_str(), want) ? 0 : win::ErrnoFrom(GetLastError());
}

int SetFileTimesIn(const TDirHandle& Dir, const std::string& Name, const TFileTimes& Times, bool CheckTime,
                   bool AllTimes) {
  return SetFileTimes(Dir.Child(Name), Times, CheckTime, false, AllTimes);
}

int SetFileTimeFromDosIn(const TDirHandle& Dir, const std::string& Name, uint32_t DosTime) {
  return SetFileTimeFromDos(Dir.Child(Name), DosTime, false);
}

// Windows commits by name: a descriptor is never handed here.
int SetFileTimesOn(const TTimesTarget& File, const TFileTimes& Times, bool CheckTime, bool AllTimes) {
  return File.Dir ? SetFileTimesIn(*File.Dir, File.Name, Times, CheckTime, AllTimes) : EBADF;
}

int SetFileTimeFromDosOn(const TTimesTarget& File, uint32_t DosTime) {
  return File.Dir ? SetFileTimeFromDosIn(*File.Dir, File.Name, DosTime) : EBADF;
}

std::unique_ptr<TFileStream> CreateTempInDir(const TDirHandle& Dir, const std::string& BaseName, std::string& TempName,
                                             unsigned) {
  std::string full;
  auto f = CreateTempIn(Dir.Path(), BaseName, full);
  // the leaf, as on the POSIX side
  TempName = f ? full.substr(full.find_last_of("\\/") + 1) : std::string();
  return f;
}

}  // namespace tsr
