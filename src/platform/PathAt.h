// Paths of any length, and folders held open.
//
// A path longer than PATH_MAX cannot be handed to the kernel whole; it is
// reached from a folder descriptor in pieces. The restore target is reached
// the same way, one component at a time and without following links, so a
// link planted below the target can never redirect a write.
//
//   TAtPath at(Path);                       // links followed, as for any path
//   if (at) fstatat(at.Dir(), at.Name(), &st, 0);
//
//   TTargetTree tree;                       // the folder the user named
//   tree.Open("/srv/restore", err);         // the only link that is followed
//   TDirRef dir = tree.OpenFolder("a/b", true, fail);   // mkdirat, O_NOFOLLOW
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "util/Utf8.h"

namespace tsr {

#ifdef _WIN32
// Windows reaches any length through the long form of a path, so a folder
// is its full path, held open (without following a reparse point) so that
// it cannot be renamed or removed while files are written into it.
using TDevNo = uint64_t;    // volume serial number
using TInodeNo = uint64_t;  // file index
using TOwnerId = unsigned;  // no owners to carry over
class TDirHandle {
 public:
  TDirHandle(std::string Path, void* Handle) : FPath(std::move(Path)), FHandle(Handle) {}
  ~TDirHandle();
  TDirHandle(const TDirHandle&) = delete;
  TDirHandle& operator=(const TDirHandle&) = delete;
  const std::string& Path() const { return FPath; }
  // the full path of a name in this folder
  std::string Child(const std::string& Name) const;

 private:
  std::string FPath;
  void* FHandle;
};
#else
using TDevNo = dev_t;
using TInodeNo = ino_t;
using TOwnerId = uid_t;
// An open folder (O_PATH). Shared by the engine and the worker that writes into it.
class TDirHandle {
 public:
  explicit TDirHandle(int Fd) : FFd(Fd) {}
  ~TDirHandle();
  TDirHandle(const TDirHandle&) = delete;
  TDirHandle& operator=(const TDirHandle&) = delete;
  int Fd() const { return FFd; }

 private:
  int FFd;
};
#endif
using TDirRef = std::shared_ptr<TDirHandle>;

// Where one restored file goes: a folder already open and a name in it.
struct TDestPlace {
  TDirRef Dir;
  std::string Name;  // one component
  // The overwrite decision found nothing at the name just before (or a link
  // to nothing), so the commit need not look before writing. It spares a
  // look, never a guard: a commit that finds the name taken looks again.
  bool SeenFree = false;
  bool Valid() const { return Dir != nullptr && !Name.empty(); }
};

// The folder part of a path, opened when the path is too long for the
// kernel, and the last component. Short paths need no descriptor: Dir() is
// AT_FDCWD and Name() the whole path.
class TAtPath {
 public:
  explicit TAtPath(const std::string& Path);
  explicit operator bool() const { return FOk; }
  int Dir() const;
  const char* Name() const { return FName.c_str(); }

 private:
  TDirRef FDir;
  std::string FName;
  bool FOk = false;
};

#ifndef _WIN32
// Opens a folder of any length (links followed) for listing: O_RDONLY | O_DIRECTORY.
// Answers the descriptor or -1 with errno set.
int OpenFolderForList(const std::string& Dir);
#endif
// Opens a folder of any length (links followed) as an O_PATH descriptor.
TDirRef OpenFolderPath(const std::string& Dir);

// Why a folder below the target could not be reached.
struct TTreeFailure {
  int Errno = 0;
  std::string Path;     // the component that failed, as a full path
  bool IsLink = false;  // a symbolic link stood where a folder belongs
};

// The restore target: opened once, every folder below reached relative to
// it with O_NOFOLLOW.
class TTargetTree {
 public:
  // Opens Root, following a link there; false with errno.
  bool Open(const std::string& Root);
  void Close();
  bool IsOpen() const { return FRoot != nullptr; }
  const std::string& Root() const { return FRootPath; }
  TDevNo Device() const { return FDev; }
  TInodeNo Inode() const { return FIno; }
  // Dir (links followed) is the root folder itself, under whatever name.
  bool IsRootFolder(const std::string& Dir) const;

  // The folder Rel ("" is the root) below the root; missing folders are made
  // when Create is set. nullptr with Failure filled when a component is a
  // link, not a folder, or cannot be made.
  TDirRef OpenFolder(const std::string& Rel, bool Create, TTreeFailure& Failure);
  // Splits a full path below the root into its folder and name and opens the folder.
  // false when Path does not lie below the root, or the folder cannot be reached.
  // With Create the name counts as written (see ClaimFree).
  bool Place(const std::string& Path, bool Create, TDestPlace& Out, TTreeFailure& Failure);

  // Whether folders made here are trusted at all (the root's file system).
  bool ExactNames() const { return FExactNames; }
  // Path (a full path, as Place takes it) as this target compares names:
  // each component below the root folded where the folder holding it
  // ignores letter case: on a file system not known to keep one name one
  // file (FAT, exFAT, SMB, NFS, ...) as a look at its names tells
  // (ProbeFoldsNames; one that cannot tell counts as ignoring it), one
  // marked case-blind, and every folder on Windows. A folder not there yet answers
  // as the deepest one on its way that is. Links are not followed.
  std::string CompareKey(const std::string& Path) const;
  // Dir (a full path, as Place takes it) is the folder reached last, and
  // this tree made it: its names are ClaimFree's to answer.
  bool IsNewFolder(const std::string& Dir) const {
    const std::string root = FRootPath == "/" ? std::string() : FRootPath;
    return FLastMade && Dir.size() == root.size() + 1 + FLastRel.size() && Dir.compare(0, root.size(), root) == 0 &&
           Dir[root.size()] == '/' && Dir.compare(root.size() + 1, std::string::npos, FLastRel) == 0;
  }
  // True when nothing can stand at the place's name, so no look is needed:
  // its folder was made empty by this tree just now, and no name that a
  // case-blind file system would take for the same was placed in it since.
  // The name counts as written from here on.
  bool ClaimFree(const TDestPlace& Place) {
    if (!FLastMade || Place.Dir != FLast) return false;
    return FLastNames.insert(FoldUtf8(Place.Name)).second;
  }

 private:
  // Place's second half, on both sides: Rel is Path below the root.
  bool PlaceBelow(const std::string& Path, const std::string& Rel, bool Create, TDestPlace& Out, TTreeFailure& Failure);
  // Each side's walk down from Cur, the folder of Parts[0..I), to the folder Rel.
  TDirRef OpenBelow(TDirRef Cur, const std::vector<std::string>& Parts, size_t I, const std::string& Rel, bool Create,
                    TTreeFailure& Failure);
  TDirRef FRoot;
  std::string FRootPath;
  TDevNo FDev = 0;
  TInodeNo FIno = 0;
  // the folder reached last: files of one folder come one after another
  std::string FLastRel;
  TDirRef FLast;
  // A folder made by this tree holds only what was placed in it since. Only
  // trusted where one name is one file: never where short or case-blind
  // names alias others (FAT, SMB, NTFS), whose lookups must be asked.
  bool FExactNames = false;
  bool FLastMade = false;
  std::unordered_set<std::string> FLastNames;  // folded
};

#ifndef _WIN32
// Looks at the names in the folder Fd (O_PATH will do) to tell whether it
// ignores letter case: 1 it does, 0 it does not, -1 no name could tell
// (empty, or no ASCII letter in the names looked at).
int ProbeFoldsNames(int Fd);
#endif

// For tests on a file system that keeps letter case: while on, every folder
// answers CompareKey as one that ignores it.
void TreatFoldersAsCaseBlind(bool On);

// Information about the name in a place, links not followed.
struct TPlaceStat {
  bool Exists = false;
  bool IsLink = false;
  bool IsDir = false;
  bool IsRegular = false;
  bool ReadOnly = false;  // a regular file without the owner's write bit
  unsigned Mode = 0;
  TOwnerId Uid = 0;
  TOwnerId Gid = 0;
  int64_t MTimeSec = 0;
  int64_t MTimeNsec = 0;
};
// With FollowLink, a link standing at the name is read through.
TPlaceStat StatPlace(const TDestPlace& Place, bool FollowLink = false);
// Gives a regular file in a place its owner's write bit back; a link is never touched.
bool ReleasePlace(const TDestPlace& Place);

// Operations on a name in an open folder, the same on every platform. Each
// answers 0 or an errno value; links at the name are never followed.
struct TFileTimes;
class TFileStream;
int RemoveIn(const TDirHandle& Dir, const std::string& Name);
// Replaces To by From, both in Dir; a link standing at To is replaced, not followed.
int RenameIn(const TDirHandle& Dir, const std::string& From, const std::string& To);
// Permission bits (POSIX), or on Windows the attributes: read-only when the
// owner has no write bit, hidden and system from Attr (the source's), never
// those the file has now (a temporary file's own are not the source's).
int SetModeIn(const TDirHandle& Dir, const std::string& Name, unsigned Mode, int Attr);
int SetFileTimesIn(const TDirHandle& Dir, const std::string& Name, const TFileTimes& Times, bool CheckTime,
                   bool AllTimes);
int SetFileTimeFromDosIn(const TDirHandle& Dir, const std::string& Name, uint32_t DosTime);
// The file whose times are set: open (Fd, POSIX only), else Name in Dir.
struct TTimesTarget {
  const TDirHandle* Dir = nullptr;
  std::string Name;
  int Fd = -1;
};
int SetFileTimesOn(const TTimesTarget& File, const TFileTimes& Times, bool CheckTime, bool AllTimes);
int SetFileTimeFromDosOn(const TTimesTarget& File, uint32_t DosTime);
// A temporary file for BaseName in Dir; see CreateTempIn in Stream.h.
// UnnamedMode as there (Windows files have no mode).
std::unique_ptr<TFileStream> CreateTempInDir(const TDirHandle& Dir, const std::string& BaseName, std::string& TempName,
                                             unsigned UnnamedMode = 0600);

}  // namespace tsr
