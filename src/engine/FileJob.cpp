// The job that restores one stored file: the overwrite decision, the
// password loop and the worker, run now or alongside the files before it.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

#include "crypto/AesLib.h"
#include "engine/EngineSupport.h"
#include "engine/PasswordLoop.h"
#include "engine/RestoreJob.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#include "job/CopyThread.h"
#include "codec/DecodeSink.h"
#include "format/enc/DecryptThread.h"
#include "format/gzip/GzFile.h"
#include "format/zip/ZipArchive.h"

namespace tsr {

using namespace engine;

namespace {

// Halves go to the even neighbour under the default rounding mode: 12.5 gives 12, 13.5 gives 14.
int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

// A negative count announces the size instead of progress: -2000 sets FSize to 2000 and shows 0,
// and a later 500 then shows 25 percent. With FSize still 0 the position stays 0, which also
// avoids a division by zero.
void TRestoreEngine::ShowProgress(int64_t ACount) {
  if (ACount < 0) FSize = -ACount;
  int pos = 0;
  if (FSize > 0 && ACount > 0) pos = RoundHalfEven(static_cast<double>(ACount) / static_cast<double>(FSize) * 100.0);
  FHost.ProgressChanged(pos);
  int64_t done = ACount > 0 ? ACount : 0, total = FSize;
  // With FSize 1000 and FUnpackedSize 4000, 250 bytes read are shown as 1000 of 4000. The count is
  // capped at FSize, so the shown bytes never pass the total.
  if (FUnpackedSize >= 0) {
    // a zip member counts the bytes it reads; shown as the bytes it unpacks to
    done = FSize > 0 ? static_cast<int64_t>(static_cast<double>(std::min(done, FSize)) / static_cast<double>(FSize) *
                                            static_cast<double>(FUnpackedSize))
                     : 0;
    total = FUnpackedSize;
  }
  FHost.FileBytes(done, total);
}

// A gzip worker's own reason wins over the system's, whatever the detail code is. An empty result
// means there is nothing to add to the code.
std::string WorkerFailureText(const TCopyThread& Worker, TErrorCode Code) {
  if (Code.Ok()) return {};
  if (const auto* gz = dynamic_cast<const TGUnZipThread*>(&Worker); gz && !gz->Reason().empty())
    return GetErrorText(Code) + ": " + gz->Reason();
  // only a destination that could not be made or written has a system's reason
  if (Code.Detail() != errCreate && Code.Detail() != errWrite) return {};
  return SystemFailureText(Code, Worker.SysError());
}

TErrorCode TRestoreEngine::WithPassword(const std::string& Source, TStorageKind Kind, bool Encrypted,
                                        const std::function<bool(TErrorCode& Code)>& KeepStored,
                                        const std::function<TErrorCode()>& Attempt, bool& LeftAlone,
                                        std::string& Message, bool Retry) {
  return TPasswordLoop(*this).Run(Source, Kind, Encrypted, KeepStored, Attempt, LeftAlone, Message, Retry);
}

void TRestoreEngine::PlanFile(const TPlanItem& Item, const TDestPlace& Place, int64_t Bytes) {
  TPlanItem item = Item;
  const TPlaceStat st = StatPlace(Place);
  item.TargetExists = st.Exists && !st.IsDir;
  item.Protected = item.Restore && st.ReadOnly && !Options.ReleaseProtected;
  FHost.PlanItem(item);
  if (!item.Restore) return FileLeftAlone(item.Source, item.Target, TFileOutcome::Kept);
  NoteTarget(item.Target, item.Source);
  FileDone(item.Source, item.Target, {}, Bytes);
}

// Crypt is passed on as a bare pointer, so its owner must live as long as the worker; RunFileNow
// keeps both in one TPending.
std::unique_ptr<TCopyThread> TRestoreEngine::MakeWorker(const TFileJob& Job, const TDestPlace& Place,
                                                        TEncryption* Crypt) {
  std::unique_ptr<TCopyThread> worker;
  const std::string& dest = Job.TargetPath;
  switch (Job.Kind) {
    case TStorageKind::Gzip:
    case TStorageKind::Gze:
      worker = std::make_unique<TGUnZipThread>(Job.Source, dest, Crypt, true);
      break;
    case TStorageKind::Encrypted:
      worker = std::make_unique<TDecryptThread>(Job.Source, dest, Crypt, true);
      break;
    default:
      worker = std::make_unique<TCopyThread>(Job.Source, dest, true);
      // Only the plain copy takes over a source that is already open; the gzip and decrypt workers
      // are given just the path.
      if (Job.Opened) worker->SetOpenedSource(Job.Opened);
      break;
  }
  if (Options.Verify) {
    worker->SetSink(std::make_unique<TNullSink>());  // every byte read and checked, none kept
  } else {
    worker->SetDestPlace(Place);
  }
  return worker;
}

// The result points into Job itself, so Job has to stay where it is while the pointer is in use.
// Null means the source is not to be opened ahead, because a dry run reads no content and in the
// other cases the overwrite decision may still keep the existing file.
std::shared_ptr<TOpenedSource>* TRestoreEngine::SourceToOpen(TFileJob& Job, const std::string& TargetFolder) {
  if (Options.DryRun) return nullptr;
  return Options.Overwrite == TOverwriteMode::Always || FTree.IsNewFolder(TargetFolder) ? &Job.Opened : nullptr;
}

void TRestoreEngine::RestoreFile(TFileJob& Job, const TFileDoneFn& Done) {
  // a free worker first: the files before this one may end meanwhile
  if (!Options.DryRun) {
    WaitForSlot(IsSmallFile(Job.Bytes));
    // Done is not called on this path; the file is only counted as not started.
    if (FAbort || !FRestoring) return NotStarted(1);  // a Stop or Cancel meanwhile: this file never starts
  }
  std::string message;
  FHost.FileBytes(0, Job.Bytes);
  const uint32_t sourceTime =
      FileTimeToUnixTime(Job.SourceTime.IsZero() ? GetFileLastWriteTime(Job.Source) : Job.SourceTime);
  const TErrorCode placeCode = TErrorCode::Of(OperationOf(Job.Kind, Job.Encrypted), ecError, errCreate);
  TDestPlace place;
  // the overwrite decision comes first: a file that is kept asks for no password
  auto decide = [&](bool& Keep) -> bool {
    Keep = false;
    // a file of the same target still running decides first
    if (TargetRunning(Job.TargetPath)) DrainPending();
    // Asked after the drain above, so that the outcome of a running file with the same target is
    // already known.
    if (TargetTaken(Job.TargetPath, Job.Source, message)) return false;
    if (!TargetPlace(Job.TargetPath, false, place, message)) return false;
    Keep = !DecideOverwrite(place, sourceTime, !Options.DryRun);
    return true;
  };
  auto fail = [&](TErrorCode Code) {
    FileDone(Job.Source, Job.TargetPath, Code, 0);
    Done(Code, message);
  };
  // A verify run writes nothing, so it needs no target and no decision. A dry run makes the
  // decision even when Verify is set too.
  if (Options.DryRun || !Options.Verify) {
    bool keep = false;
    if (!decide(keep)) return fail(placeCode);
    if (Options.DryRun) {
      TPlanItem item;
      item.Source = Job.Source;
      item.Target = Job.TargetPath;
      item.Kind = Job.Kind;
      item.Encrypted = Job.Encrypted;
      item.Restore = !keep;
      PlanFile(item, place, Job.Bytes);
      return Done({}, {});
    }
    if (keep) {
      FileLeftAlone(Job.Source, Job.TargetPath, TFileOutcome::Kept);
      return Done({}, {});
    }
    // Kept from the decision, since by the time EndFile reports it the worker has already written
    // the target.
    Job.Replaces = place.Valid() && !place.SeenFree;
  }
  if (CanRunAlongside(Job)) {
    // The decision can succeed and still leave the place invalid; it is then asked for again with
    // true, because the worker needs a usable one.
    if (!Options.Verify && !place.Valid() && !TargetPlace(Job.TargetPath, true, place, message)) return fail(placeCode);
    StartAlongside(Job, place, Done);
    return;
  }
  bool leftAlone = false;
  const TErrorCode code = RunFileNow(Job, place, message, false, leftAlone);
  // EndFile is skipped here: no target is noted and no bytes are counted, yet the caller still
  // gets its Done, with success.
  if (leftAlone) return Done({}, {});
  EndFile(Job, code, message, Done);
}

// Job and Place are changed in place when the stored bytes are kept, so the caller must read the
// target name and flags from Job afterwards, as EndFile does.
TErrorCode TRestoreEngine::RunFileNow(TFileJob& Job, TDestPlace& Place, std::string& Message, bool Retry,
                                      bool& LeftAlone) {
  // Worked out before keepStored clears Encrypted, so a target failure still names the operation
  // the file began with.
  const TErrorCode placeCode = TErrorCode::Of(OperationOf(Job.Kind, Job.Encrypted), ecError, errCreate);
  // an ".enc" file given no password: the stored bytes, under the stored name
  auto keepStored = [&](TErrorCode& Code) {
    Job.Encrypted = false;
    Job.KeepEncrypted = true;
    // "a.txt" becomes "a.txt.enc". That is another target, so the running, taken and overwrite
    // checks made for the first name are all repeated below.
    Job.TargetPath += ".enc";
    if (Options.Verify) return true;
    bool keep = false;
    if (TargetRunning(Job.TargetPath)) DrainPending();
    if (TargetTaken(Job.TargetPath, Job.Source, Message) || !TargetPlace(Job.TargetPath, false, Place, Message)) {
      Code = placeCode;
      return false;
    }
    keep = !DecideOverwrite(Place, FileTimeToUnixTime(GetFileLastWriteTime(Job.Source)), true);
    Job.Replaces = Place.Valid() && !Place.SeenFree;
    // Both ways of returning false are told apart by Code: placeCode when the target fails, an
    // empty code when the existing file is kept.
    Code = {};
    return !keep;
  };
  auto attempt = [&]() -> TErrorCode {
    // A place found by an earlier attempt or by the decision is used again; only an invalid one is
    // asked for.
    if (!Options.Verify && !Place.Valid() && !TargetPlace(Job.TargetPath, true, Place, Message)) return placeCode;
    // a decryptor of its own per attempt: it holds the state of one stream
    std::unique_ptr<TPending> p = NewPending(Job, Place, {});
    p->Worker = MakeWorker(Job, Place, p->Crypt.get());
    return RunAlone(std::move(p), Message);
  };
  return WithPassword(Job.Source, Job.Kind, Job.Encrypted, keepStored, attempt, LeftAlone, Message, Retry);
}

// A failed file is not noted as a target and not counted as still encrypted, but it is reported
// all the same. A verify run reports an empty target, as nothing was written.
void TRestoreEngine::EndFile(const TFileJob& Job, TErrorCode Code, const std::string& Message,
                             const TFileDoneFn& Done) {
  if (Code.Ok() && !Options.Verify) NoteTarget(Job.TargetPath, Job.Source);
  if (Code.Ok() && Job.KeepEncrypted) FStats.StillEncrypted++;
  FileDone(Job.Source, Options.Verify ? std::string() : Job.TargetPath, Code, Job.Bytes, Job.Replaces);
  Done(Code, Message);
}

}  // namespace tsr
