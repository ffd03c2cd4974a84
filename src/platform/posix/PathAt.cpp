/*
 * Reaches paths of any length, and files inside a target folder tree, through folder descriptors.
 * TAtPath and OpenFolderPath pass a short path on whole and walk a long one in chunks, following
 * links. TTargetTree must be opened first; it holds the root's descriptor, and OpenBelow goes down
 * from there one folder at a time, refuses links and remembers the last folder reached. The
 * resulting folder and name then serve the functions that look at, release, rename or remove a
 * file. CompareKey uses the same root to decide, folder by folder, whether letter case matters in
 * a name.
 */
#include "platform/PathAt.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <string>

#include "platform/FileLayer.h"
#include "platform/PathAtParts.h"
#include "platform/Stream.h"

namespace tsr {
namespace {

// Pieces of a long path handed to one openat; well below PATH_MAX.
constexpr size_t kChunk = PATH_MAX / 2;

// Opens the folder made of Parts[0..Count) below Start (or the root / the
// current folder), a chunk at a time, links followed. nullptr with errno.
TDirRef WalkFollowing(bool Absolute, const std::vector<std::string>& Parts, size_t Count) {
  // O_PATH is enough for a folder that only serves as the base of further openat calls, and it
  // needs no read permission on the folder.
  int cur = Absolute ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : ::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (cur < 0) return nullptr;
  size_t i = 0;
  while (i < Count) {
    std::string chunk;
    // An empty chunk takes its first part whatever the length, so each round moves forward. With
    // PATH_MAX at 4096 the limit is 2048: eight names of 255 characters make 2047 with their
    // separators and fit, a ninth starts the next chunk.
    while (i < Count && (chunk.empty() || chunk.size() + 1 + Parts[i].size() < kChunk)) {
      if (!chunk.empty()) chunk += PathDelim;
      chunk += Parts[i++];
    }
    int next = ::openat(cur, chunk.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // close may change errno, so the reason of a failed openat is kept across it.
    int saved = errno;
    ::close(cur);
    if (next < 0) {
      errno = saved;
      return nullptr;
    }
    cur = next;
  }
  return std::make_shared<TDirHandle>(cur);
}

}  // namespace

// The handle owns its descriptor. Handles are shared through TDirRef, so the folder stays open
// until the last holder lets go.
TDirHandle::~TDirHandle() {
  if (FFd >= 0) ::close(FFd);
}

// A path below PATH_MAX is kept whole as the name. For a longer one the parent folder is opened
// and only the last part kept, so whether a link there is followed is still up to the flags of the
// caller's system call. An empty path or a failed walk leaves the object false.
TAtPath::TAtPath(const std::string& Path) {
  if (Path.empty()) return;
  if (Path.size() < PATH_MAX) {
    FName = Path;
    FOk = true;
    return;
  }
  std::vector<std::string> parts = PathComponents(Path);
  if (parts.empty()) return;
  FDir = WalkFollowing(Path.front() == PathDelim, parts, parts.size() - 1);
  if (!FDir) return;
  FName = parts.back();
  FOk = true;
}

// AT_FDCWD makes the kernel resolve a relative name from the current folder; for an absolute one
// the descriptor is ignored.
int TAtPath::Dir() const { return FDir ? FDir->Fd() : AT_FDCWD; }

// The O_PATH descriptor serves for lookups below the folder but cannot list it; OpenFolderForList
// opens one that can.
TDirRef OpenFolderPath(const std::string& Dir) {
  if (Dir.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  if (Dir.size() < PATH_MAX) {
    int fd = ::open(Dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    return fd < 0 ? nullptr : std::make_shared<TDirHandle>(fd);
  }
  std::vector<std::string> parts = PathComponents(Dir);
  return WalkFollowing(Dir.front() == PathDelim, parts, parts.size());
}

// The caller owns the returned descriptor and must close it or hand it to fdopendir.
int OpenFolderForList(const std::string& Dir) {
  TAtPath at(Dir);
  if (!at) {
    if (errno == 0) errno = ENOENT;
    return -1;
  }
  return ::openat(at.Dir(), at.Name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// ---------------------------------------------------------------- target tree

namespace {

// File systems on which a name is one file, but for folders marked case-blind
bool NamesAreExact(int Fd) {
  // A failed query counts as not exact, which makes FoldsNames probe the folder instead of
  // trusting the file system's kind.
  struct statfs fs;
  if (::fstatfs(Fd, &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
      return true;
    default:
      return false;
  }
}

// Relaxed ordering is enough, as no other data is published through this switch.
std::atomic<bool> g_caseBlindForTests{false};

}  // namespace

// Returns 1 when the folder ignores case, 0 when it does not and -1 when no entry could settle it.
// A name such as "Readme" is looked up as "rEADME".
int ProbeFoldsNames(int Fd) {
  // Opened anew because the descriptor passed in may be an O_PATH one, which cannot be read.
  const int fd = ::openat(Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return -1;
  }
  // The first few names with an ASCII letter: looked up with their letters
  // swapped, the same file means the folder ignores case, none (or another
  // file) means it does not.
  int answer = -1;
  int looked = 0;
  // Ends at the first answer, or after 64 names with letters so that a huge folder is not read
  // through.
  for (const dirent* e = ::readdir(dir); e && answer < 0 && looked < 64; e = ::readdir(dir)) {
    std::string swapped = e->d_name;
    bool letter = false;
    for (char& c : swapped) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
        letter = true;
      } else if (c >= 'A' && c <= 'Z') {
        c = static_cast<char>(c - 'A' + 'a');
        letter = true;
      }
    }
    // Names such as "." or "123" are the same after swapping and would match themselves in any
    // folder.
    if (!letter) continue;
    ++looked;
    struct stat own, other;
    if (::fstatat(fd, e->d_name, &own, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
    if (::fstatat(fd, swapped.c_str(), &other, AT_SYMLINK_NOFOLLOW) != 0) {
      // Only a missing name proves that case counts; after another error the next entry is tried.
      if (errno == ENOENT) answer = 0;
      continue;
    }
    // The swapped name may be a separate file, as with "a" and "A" side by side, so device and
    // inode must both match.
    answer = own.st_dev == other.st_dev && own.st_ino == other.st_ino ? 1 : 0;
  }
  ::closedir(dir);
  return answer;
}

namespace {

// Whether the folder Fd (O_PATH will do) compares names ignoring letter case.
bool FoldsNames(int Fd) {
  if (g_caseBlindForTests.load(std::memory_order_relaxed)) return true;
  // a file system of unknown kind (NFS, ZFS, FUSE, ...) is asked by a look;
  // where the look cannot tell, it counts as one that ignores case, which
  // costs a failure line where the other guess would cost a file
  if (!NamesAreExact(Fd)) return ProbeFoldsNames(Fd) != 0;
  // The flags cannot be read through an O_PATH descriptor, so the folder is opened for reading. If
  // that or the ioctl fails, the file system's kind stands and names count as exact.
  const int fd = ::openat(Fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  const bool folds = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL);
  ::close(fd);
  return folds;
}

// Opens Name, just made in Dir; Exact tells whether it is a folder whose
// names are compared byte for byte (not marked case-blind).
int OpenMadeFolder(int Dir, const char* Name, bool& Exact) {
  Exact = false;
  int fd = ::openat(Dir, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  // The umask may have taken away read permission on the new folder; O_PATH does without it, but
  // Exact then stays false because the flags cannot be asked.
  if (fd < 0) return ::openat(Dir, Name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  int flags = 0;
  Exact = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && !(flags & FS_CASEFOLD_FL);
  return fd;
}

}  // namespace

// The members are filled only after both the open and the look have succeeded, so a failure does
// not leave a half-set tree.
bool TTargetTree::Open(const std::string& Root) {
  Close();
  TDirRef root = OpenFolderPath(Root);
  if (!root) return false;
  struct stat st;
  if (::fstat(root->Fd(), &st) != 0) return false;
  FExactNames = NamesAreExact(root->Fd());
  FRoot = std::move(root);
  // Trailing slashes are dropped because Place and CompareKey expect the delimiter right after the
  // root's text.
  FRootPath = Root;
  while (FRootPath.size() > 1 && FRootPath.back() == PathDelim) FRootPath.pop_back();
  FDev = st.st_dev;
  FIno = st.st_ino;
  return true;
}

void TreatFoldersAsCaseBlind(bool On) { g_caseBlindForTests.store(On, std::memory_order_relaxed); }

// Gives a text that is equal for two spellings of one name. Each part is folded by the rule of the
// folder it lies in: if only "Docs" ignores case, "/out/Docs/Read.TXT" has its last name folded
// and keeps "Docs" as written.
std::string TTargetTree::CompareKey(const std::string& Path) const {
  // For "/" the prefix becomes empty, so that the first slash of a path is the delimiter after it.
  const std::string root = FRootPath == "/" ? std::string() : FRootPath;
  if (!FRoot || Path.size() <= root.size() + 1 || Path.compare(0, root.size(), root) != 0 ||
      Path[root.size()] != PathDelim) {
    // no tree (a dry run into a folder still to be made): the nearest folder
    // on the way that is there decides for the whole path
    std::string dir = Path;
    TDirRef d;
    while (!d) {
      const size_t p = dir.rfind(PathDelim);
      if (p == std::string::npos) {
        d = OpenFolderPath(".");
        break;
      }
      // "/x/y" is cut to "/x" and then to "/", where the slash is kept and the search ends.
      dir.erase(p == 0 ? 1 : p);
      d = OpenFolderPath(dir);
      if (p == 0) break;
    }
    return d && FoldsNames(d->Fd()) ? FoldUtf8(Path) : Path;
  }
  const std::vector<std::string> parts = PathComponents(Path.substr(root.size() + 1));
  std::string key = root;
  TDirRef cur = FRoot;
  bool folds = FoldsNames(cur->Fd());
  for (size_t i = 0; i < parts.size(); ++i) {
    key += PathDelim;
    key += folds ? FoldUtf8(parts[i]) : parts[i];
    // The last part needs no opening: its parent's rule has already been applied to it.
    if (!cur || i + 1 == parts.size()) continue;
    const int fd = ::openat(cur->Fd(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      cur.reset();  // not there yet: it and what lies below answer as its parent
      continue;
    }
    cur = std::make_shared<TDirHandle>(fd);
    folds = FoldsNames(fd);
  }
  return key;
}

// Compares device and inode and not text, so another spelling of the root or a link to it is
// recognised too.
bool TTargetTree::IsRootFolder(const std::string& Dir) const {
  if (!FRoot) return false;
  struct stat st;
  TAtPath at(Dir);
  return at && ::fstatat(at.Dir(), at.Name(), &st, 0) == 0 && st.st_dev == FDev && st.st_ino == FIno;
}

TDirRef TTargetTree::OpenBelow(TDirRef cur, const std::vector<std::string>& parts, size_t i, const std::string& rel,
                               bool Create, TTreeFailure& Failure) {
  // The folder cur stands for the first i parts, so the path for failure reports starts with
  // these: root "/out" and parts "a", "b" with i at 1 begin at "/out/a".
  std::string done = FRootPath;
  for (size_t k = 0; k < i; ++k) done += "/" + parts[k];
  bool made = false;
  for (; i < parts.size(); ++i) {
    const std::string& name = parts[i];
    done += "/" + name;
    // O_NOFOLLOW guards only the last part of a path, so each folder is opened by itself; a link
    // anywhere on the way is refused.
    int fd = ::openat(cur->Fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Reset for each part, so in the end it speaks of the last folder only: made by this call,
    // with names known to be exact.
    made = false;
    if (fd < 0 && errno == ENOENT && Create) {
      if (::mkdirat(cur->Fd(), name.c_str(), 0777) == 0) {
        fd = OpenMadeFolder(cur->Fd(), name.c_str(), made);
        made = made && FExactNames;
      } else if (errno == EEXIST) {
        // Someone else made the name between the two calls; it is opened as an existing folder,
        // still without following a link.
        fd = ::openat(cur->Fd(), name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      } else {
        Failure = {errno, done, false};
        return nullptr;
      }
    }
    if (fd < 0) {
      // The look that follows may overwrite errno. It only serves to tell the caller whether a
      // link was what stopped the walk.
      const int err = errno;
      struct stat st;
      const bool link = ::fstatat(cur->Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
      Failure = {err, done, link};
      return nullptr;
    }
    cur = std::make_shared<TDirHandle>(fd);
  }
  // Reached only when the whole walk succeeded, so a failure keeps the folder remembered before.
  // The names noted for that folder do not apply to the new one and are dropped.
  FLast = cur;
  FLastRel = rel;
  FLastMade = made;
  FLastNames.clear();
  return cur;
}

bool TTargetTree::Place(const std::string& Path, bool Create, TDestPlace& Out, TTreeFailure& Failure) {
  Out = {};
  std::string root = FRootPath == "/" ? std::string() : FRootPath;
  // At least one character must follow the delimiter. With root "/out", "/out/" is too short and
  // "/outer/x" fails because its fifth character is no slash.
  if (!FRoot || Path.size() <= root.size() + 1 || Path.compare(0, root.size(), root) != 0 ||
      Path[root.size()] != PathDelim) {
    Failure = {EINVAL, Path, false};
    return false;
  }
  return PlaceBelow(Path, Path.substr(root.size() + 1), Create, Out, Failure);
}

// Exists stays false after any failed look, not only when the name is missing. ReadOnly is set for
// regular files alone.
TPlaceStat StatPlace(const TDestPlace& Place, bool FollowLink) {
  TPlaceStat s;
  if (!Place.Valid()) return s;
  struct stat st;
  if (::fstatat(Place.Dir->Fd(), Place.Name.c_str(), &st, FollowLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return s;
  s.Exists = true;
  s.IsLink = S_ISLNK(st.st_mode);
  s.IsDir = S_ISDIR(st.st_mode);
  s.IsRegular = S_ISREG(st.st_mode);
  s.ReadOnly = s.IsRegular && !(st.st_mode & S_IWUSR);
  s.Mode = st.st_mode & 07777;
  s.Uid = st.st_uid;
  s.Gid = st.st_gid;
  s.MTimeSec = st.st_mtim.tv_sec;
  s.MTimeNsec = st.st_mtim.tv_nsec;
  return s;
}

// Gives the owner write permission on a regular file, so 0444 becomes 0644; other kinds are
// refused.
bool ReleasePlace(const TDestPlace& Place) {
  if (!Place.Valid()) return false;
  // opened without following a link, so the mode change lands on this file only
  int fd = ::openat(Place.Dir->Fd(), Place.Name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok) {
    // fchmod does not accept an O_PATH descriptor, so the change goes through its /proc entry,
    // which leads to the opened file even if the name has changed hands. It needs /proc to be
    // mounted.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    ok = ::chmod(self.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0;
  }
  ::close(fd);
  return ok;
}

// Without AT_REMOVEDIR a folder is refused, and a link is removed itself, not its target.
int RemoveIn(const TDirHandle& Dir, const std::string& Name) {
  return ::unlinkat(Dir.Fd(), Name.c_str(), 0) == 0 ? 0 : errno;
}

// Both names lie in the same folder; an existing file called To is replaced in one step.
int RenameIn(const TDirHandle& Dir, const std::string& From, const std::string& To) {
  return ::renameat(Dir.Fd(), From.c_str(), Dir.Fd(), To.c_str()) == 0 ? 0 : errno;
}

int SetModeIn(const TDirHandle& Dir, const std::string& Name, unsigned Mode, int) {
  return ::fchmodat(Dir.Fd(), Name.c_str(), static_cast<mode_t>(Mode), 0) == 0 ? 0 : errno;
}

int SetFileTimesIn(const TDirHandle& Dir, const std::string& Name, const TFileTimes& Times, bool CheckTime,
                   bool AllTimes) {
  return SetFileTimesAt(Dir.Fd(), Name.c_str(), Times, CheckTime, false, AllTimes);
}

int SetFileTimeFromDosIn(const TDirHandle& Dir, const std::string& Name, uint32_t DosTime) {
  return SetFileTimeFromDosAt(Dir.Fd(), Name.c_str(), DosTime, false);
}

// An open descriptor takes precedence over folder and name; EBADF reports that neither was given.
int SetFileTimesOn(const TTimesTarget& File, const TFileTimes& Times, bool CheckTime, bool AllTimes) {
  if (File.Fd >= 0) return SetFileTimesFd(File.Fd, Times, CheckTime, AllTimes);
  return File.Dir ? SetFileTimesIn(*File.Dir, File.Name, Times, CheckTime, AllTimes) : EBADF;
}

int SetFileTimeFromDosOn(const TTimesTarget& File, uint32_t DosTime) {
  if (File.Fd >= 0) return SetFileTimeFromDosFd(File.Fd, DosTime);
  return File.Dir ? SetFileTimeFromDosIn(*File.Dir, File.Name, DosTime) : EBADF;
}

std::unique_ptr<TFileStream> CreateTempInDir(const TDirHandle& Dir, const std::string& BaseName, std::string& TempName,
                                             unsigned UnnamedMode) {
  return CreateTempIn(Dir.Fd(), BaseName, TempName, UnnamedMode);
}

}  // namespace tsr
