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

#include <memory>
#include <string>
#include <vector>

namespace tsr {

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
using TDirRef = std::shared_ptr<TDirHandle>;

// Where one restored file goes: a folder already open and a name in it.
struct TDestPlace {
  TDirRef Dir;
  std::string Name;  // one component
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

// Opens a folder of any length (links followed) for listing: O_RDONLY | O_DIRECTORY.
// Answers the descriptor or -1 with errno set.
int OpenFolderForList(const std::string& Dir);
// Opens a folder of any length (links followed) as an O_PATH descriptor.
TDirRef OpenFolderPath(const std::string& Dir);

// Why a folder below the target could not be reached.
struct TTreeFailure {
  int Errno = 0;
  std::string Path;   // the component that failed, as a full path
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
  dev_t Device() const { return FDev; }
  ino_t Inode() const { return FIno; }

  // The folder Rel ("" is the root) below the root; missing folders are made
  // when Create is set. nullptr with Failure filled when a component is a
  // link, not a folder, or cannot be made.
  TDirRef OpenFolder(const std::string& Rel, bool Create, TTreeFailure& Failure);
  // Splits a full path below the root into its folder and name and opens the folder.
  // false when Path does not lie below the root, or the folder cannot be reached.
  bool Place(const std::string& Path, bool Create, TDestPlace& Out, TTreeFailure& Failure);

 private:
  TDirRef FRoot;
  std::string FRootPath;
  dev_t FDev = 0;
  ino_t FIno = 0;
  // the folder reached last: files of one folder come one after another
  std::string FLastRel;
  TDirRef FLast;
};

// Information about the name in a place, links not followed.
struct TPlaceStat {
  bool Exists = false;
  bool IsLink = false;
  bool IsDir = false;
  bool IsRegular = false;
  bool ReadOnly = false;   // a regular file without the owner's write bit
  unsigned Mode = 0;
  uid_t Uid = 0;
  gid_t Gid = 0;
  int64_t MTimeSec = 0;
  int64_t MTimeNsec = 0;
};
TPlaceStat StatPlace(const TDestPlace& Place);
// Gives a regular file in a place its owner's write bit back; a link is never touched.
bool ReleasePlace(const TDestPlace& Place);

}  // namespace tsr
