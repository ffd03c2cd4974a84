// The destination of one job: a temporary file beside the target that the
// job writes, and that replaces the target only when the data is complete.
// A failed or stopped job removes it, so the file that stood there stays.
//
//   TCommitDest dest("/target/file");
//   if (dest.Create() == 0) { write into dest.Stream(); }
//   code = ok ? dest.Commit(mode, setTimes, attr) : (dest.Discard(), code);
//
// A new file is linked straight to its name, which never replaces what may
// have come there meanwhile; only a name already taken costs a look at it, a
// temporary name and a rename.
//
// It belongs to the job's thread while the job runs.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "util/ErrorCodes.h"
#include "platform/PathAt.h"
#include "platform/Stream.h"

namespace tsr {

class TCommitDest {
 public:
  // A factory answers the stream and the name of a temporary file beside
  // DestName, or an empty name when the data goes into the stream alone.
  using TFactory = std::function<std::unique_ptr<TStream>(const std::string& DestName, std::string& TempName)>;
  // Sets the file's times: on the open temporary file, or by its name.
  using TSetTimes = std::function<int(const TTimesTarget& File)>;

  explicit TCommitDest(std::string ADestName) : DestName(std::move(ADestName)) {}
  // Removes a temporary file still left.
  ~TCommitDest();
  TCommitDest(const TCommitDest&) = delete;
  TCommitDest& operator=(const TCommitDest&) = delete;

  // The folder (already open) and name the file goes to. Without one the
  // folder of DestName is opened by its path at Create.
  void SetPlace(TDestPlace Place) { FPlace = std::move(Place); }
  void SetFactory(TFactory F) { FFactory = std::move(F); }
  // Test seam: the factory of every destination without one of its own. Set
  // it only while no job runs; an empty one gives the plain temporary file.
  static void SetDefaultFactory(TFactory F);

  // The mode Commit is likely to get: a new unnamed file is made with it,
  // and Commit sets the mode only when it differs.
  void SetCreateMode(unsigned Mode) { FCreateMode = Mode & 0777; }

  // Opens the temporary file (a write-protected target or a folder at the
  // name refuses with errCreate; not looked at when the place was seen free).
  TErrorCode Create();
  TStream* Stream() const { return FStream.get(); }
  // Closes the stream and keeps the temporary file (for Commit or Discard).
  void Release();
  // Closes the stream and removes the temporary file; the target stays as it was.
  void Discard();
  // Sets mode, times and attributes on the temporary file and gives it the
  // target's name: a link when the name is free, else (owner kept, data on
  // the disk first) a rename over the file standing there; a write-protected
  // file or a folder there refuses with errCreate. A failure discards.
  TErrorCode Commit(unsigned Mode, const TSetTimes& SetTimes, int Attr);
  // The system's errno of the last failure of Create or Commit (EACCES for
  // a write-protected target, EISDIR for a folder at the name); 0 when the
  // failure has no such cause.
  int SysError() const { return FSysError; }

 private:
  // A failure of Create or Commit with the errno that caused it.
  TErrorCode Failed(TDetail Detail, int Errno);

  bool ResolvePlace();

  std::string DestName;
  TDestPlace FPlace;
  TFactory FFactory;
  std::unique_ptr<TStream> FStream;
  std::string FTempName;  // named temporary file (full path), while one exists
  std::string FTempLeaf;  // its name in FPlace.Dir
  bool FUnnamed = false;  // the temporary file has no name yet (O_TMPFILE)
  unsigned FCreateMode = 0600;
  int FMadeMode = -1;  // the mode the unnamed file was made with, when known
  int FSysError = 0;
};

}  // namespace tsr
