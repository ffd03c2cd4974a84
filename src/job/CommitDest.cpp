#include "job/CommitDest.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>

#include "platform/FileLayer.h"

namespace tsr {

namespace {
std::string ParentOf(const std::string& Path) {
  auto slash = Path.find_last_of(PathDelims);
  if (slash == std::string::npos) return ".";
  return slash == 0 ? std::string("/") : Path.substr(0, slash);
}

std::string BaseName(const std::string& Path) {
  auto slash = Path.find_last_of(PathDelims);
  return slash == std::string::npos ? Path : Path.substr(slash + 1);
}

TCommitDest::TFactory& DefaultDestFactory() {
  static TCommitDest::TFactory factory;
  return factory;
}

// The system's word for what refuses a name that is taken: a folder, or a write-protected file.
int TakenError(const TPlaceStat& Old) { return Old.IsDir ? EISDIR : EACCES; }

// Closes the destination stream and reports whether its data reached the file.
bool CloseDest(std::unique_ptr<TStream>& dest) {
  bool ok = true;
  if (auto* f = dynamic_cast<TFileStream*>(dest.get())) ok = f->Close();
  dest.reset();
  return ok;
}
}  // namespace

void TCommitDest::SetDefaultFactory(TFactory F) { DefaultDestFactory() = std::move(F); }

TCommitDest::~TCommitDest() { Discard(); }

void TCommitDest::Release() { FStream.reset(); }

void TCommitDest::Discard() {
  FStream.reset();
  if (!FTempLeaf.empty() && FPlace.Valid())
    RemoveIn(*FPlace.Dir, FTempLeaf);
  else if (!FTempName.empty())
    DeleteFileLong(FTempName);
  FTempName.clear();
  FTempLeaf.clear();
  FUnnamed = false;  // an unnamed file vanishes with its stream
}

bool TCommitDest::ResolvePlace() {
  if (FPlace.Valid()) return true;
  // no folder given: the caller's path is trusted as it stands
  TDirRef dir = OpenFolderPath(ParentOf(DestName));
  if (!dir) return false;
  FPlace.Dir = std::move(dir);
  FPlace.Name = BaseName(DestName);
  return !FPlace.Name.empty();
}

TErrorCode TCommitDest::Failed(TDetail Detail, int Errno) {
  FSysError = Errno;
  return TErrorCode::Of(ecError, Detail);
}

TErrorCode TCommitDest::Create() {
  FSysError = 0;
  if (DestName.empty()) return TErrorCode::Of(ecError, errCreate);
  TFactory& factory = FFactory ? FFactory : DefaultDestFactory();
  if (factory) {
    std::string temp;
    errno = 0;
    std::unique_ptr<TStream> dest = factory(DestName, temp);
    if (!dest) return Failed(errCreate, errno);
    if (!temp.empty()) {
      FTempName = temp;
      TPlaceStat old;
      errno = 0;
      if (ResolvePlace()) {
        FTempLeaf = BaseName(temp);
        if (!FPlace.SeenFree) old = StatPlace(FPlace);
      }
      if (!FPlace.Valid() || old.IsDir || old.ReadOnly) {
        const int err = FPlace.Valid() ? TakenError(old) : errno;
        dest.reset();
        Discard();
        return Failed(errCreate, err);
      }
    }
    FStream = std::move(dest);
    return {};
  }
  errno = 0;
  if (!ResolvePlace()) return Failed(errCreate, errno);
  // a write-protected destination stays protected: the rename must not pass it by
  if (!FPlace.SeenFree) {
    const TPlaceStat old = StatPlace(FPlace);
    if (old.IsDir || old.ReadOnly) return Failed(errCreate, TakenError(old));
  }
  std::string temp;
  std::unique_ptr<TFileStream> dest = CreateTempInDir(*FPlace.Dir, FPlace.Name, temp, FCreateMode);
  if (!dest) return Failed(errCreate, errno);
  FUnnamed = temp.empty();
  FMadeMode = FUnnamed ? static_cast<int>(FCreateMode & ~ProcessUmask()) : -1;
  FTempLeaf = temp;
  if (!temp.empty()) FTempName = AddPathDelimiter(ParentOf(DestName)) + temp;
  FStream = std::move(dest);
  return {};
}

TErrorCode TCommitDest::Commit(unsigned Mode, const TSetTimes& SetTimes, int Attr) {
  FSysError = 0;
  if (FTempLeaf.empty() && !FUnnamed) {
    // the data went into a caller's stream
    const bool closed = CloseDest(FStream);
    return closed ? TErrorCode{} : TErrorCode::Of(ecError, errWrite);
  }
  const TDirHandle& dir = *FPlace.Dir;
  unsigned mode = Mode & 0777;  // never set-id bits
  if (Attr & faReadOnly) mode &= ~0222u;
  TErrorCode code;
  auto* file = dynamic_cast<TFileStream*>(FStream.get());
#ifdef _WIN32
  file = nullptr;  // Windows: mode and times by name, after the close
#else
  if (file) {
    // mode and times go on the open file, so that its name shows them at once
    if (FMadeMode != static_cast<int>(mode) && ::fchmod(file->Handle(), mode) != 0)
      code = TErrorCode::Of(ecWarning, errSetAttr);
    if (SetTimes(TTimesTarget{nullptr, {}, file->Handle()}) != 0) code = TErrorCode::Of(ecWarning, errSetTime);
    if (FUnnamed) {
      // a free name takes the file at once; a link never replaces what stands there
      const int err = LinkUnnamedIn(*file, dir.Fd(), FPlace.Name);
      if (err == 0) {
        FUnnamed = false;
        if (!CloseDest(FStream)) {
          RemoveIn(dir, FPlace.Name);
          return TErrorCode::Of(ecError, errWrite);
        }
        return code;
      }
      if (err != EEXIST) {
        Discard();
        return Failed(errCreate, err);
      }
    }
  }
#endif
  // the name is taken, maybe since Create: what Create refuses is refused here too
  const TPlaceStat old = StatPlace(FPlace);
  if (old.IsDir || old.ReadOnly) {
    Discard();
    return Failed(errCreate, TakenError(old));
  }
  const bool replacing = old.Exists && old.IsRegular;
#ifdef _WIN32
  // Windows: the read-only attribute comes after the close (a read-only file
  // still renames); a replaced file's data reaches the disk before the rename
  auto* opened = dynamic_cast<TFileStream*>(FStream.get());
  if (opened && replacing && !FlushFileBuffers(reinterpret_cast<HANDLE>(_get_osfhandle(opened->Handle())))) {
    Discard();
    return TErrorCode::Of(ecError, errWrite);
  }
#else
  if (file) {
    // the owner of a replaced file stays its owner when we may give it back
    // (a refusal leaves the file ours; a cast to void does not quiet the
    // unused-result warning of a fortified build)
    if (replacing && ::geteuid() == 0 && (old.Uid != ::geteuid() || old.Gid != ::getegid()) &&
        ::fchown(file->Handle(), old.Uid, old.Gid) != 0) {
    }
    // a crash after the rename must not leave an empty file where a good one stood
    if (replacing && ::fdatasync(file->Handle()) != 0) {
      Discard();
      return TErrorCode::Of(ecError, errWrite);
    }
    if (FUnnamed) {
      std::string name;
      if (!LinkTempIn(*file, dir.Fd(), FPlace.Name, name)) {
        const int err = errno;
        Discard();
        return Failed(errCreate, err);
      }
      FUnnamed = false;
      FTempLeaf = name;
      FTempName = AddPathDelimiter(ParentOf(DestName)) + name;
    }
  }
#endif
  const bool closed = CloseDest(FStream);
  if (!closed) {
    Discard();
    return TErrorCode::Of(ecError, errWrite);
  }
  if (!file) {
    if (SetModeIn(dir, FTempLeaf, mode, Attr) != 0) code = TErrorCode::Of(ecWarning, errSetAttr);
    if (SetTimes(TTimesTarget{&dir, FTempLeaf, -1}) != 0) code = TErrorCode::Of(ecWarning, errSetTime);
  }
  // the rename replaces a link standing at the name, never what it points to
  if (const int err = RenameIn(dir, FTempLeaf, FPlace.Name); err != 0) {
    Discard();
    return Failed(errCreate, err);
  }
  FTempLeaf.clear();
  FTempName.clear();
  return code;
}

}  // namespace tsr
