// The engine's zip archives: opening one, and restoring or verifying its
// entries one by one.
#include <memory>
#include <string>

#include "engine/EngineSupport.h"
#include "engine/RestoreJob.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#include "codec/DecodeSink.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipReadThread.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipNames.h"

namespace tsr {

using namespace engine;

// Opens the run's zip archive and takes its entries, one call each, through the target decision to
// extraction. OpenZip fills RZip, which the entry methods here read without a check, so it must
// have succeeded before them. RestoreZipEntry then launches a pending entry built by EntryPending,
// makes a link, or enters the password loop, whose attempts go through EntryAttempt. EntryOutcome
// turns an ended worker into a code and text, and RunEntryNow runs the password loop for an entry
// that already has a TPending.
bool TRestoreEngine::OpenZip(const std::string& Archive, TErrorCode& Code, std::string& Message) {
  CloseZip();
  try {
    RZip = std::make_unique<TZipRead>(Archive, std::string(), 0, static_cast<int>(kTransferBufSize));
    if (!CryptPwd.empty()) RZip->InitEncryption(CryptPwd, 0);
    RZip->SetOwnerQueue(FQueue);
    // Lets a Stop reach the run while the directory is read: TakeRequests calls Stop, which ends
    // the reading through RZip, so RZip is set before ReadDirectory.
    RZip->SetDirectoryPoll([this] { TakeRequests(); });
    const TZipResult r = RZip->ReadDirectory();
    if (r.Ok()) return true;
    Code = r.Code;
    Message = r.Text;
  } catch (const std::exception& e) {
    Code = TErrorCode::Of(opZip, ecError, errOpen);
    Message = e.what();
  }
  // A bad result and an exception both end here, so a failed open leaves RZip null.
  RZip.reset();
  return false;
}

void TRestoreEngine::CloseZip() {
  DrainPending();  // its entries still running read the archive
  RZip.reset();
}

TErrorCode TRestoreEngine::EntryAttempt(size_t Index, const TFileJob& Job, const TDestPlace& Place,
                                        std::string& Message) {
  TErrorCode code;
  // Done stays empty because the code goes back to the password loop, which may try again.
  std::unique_ptr<TPending> p = EntryPending(Index, Job, Place, {}, code, Message);
  if (!p) return code;
  return RunAlone(std::move(p), Message);
}

// With Done and a launched worker the returned code is empty and says nothing of the outcome,
// which comes through Done.
TErrorCode TRestoreEngine::RestoreZipEntry(size_t Index, const std::string& TargetRoot, const std::string& EntryPath,
                                           const std::string& Source, std::string& Message, const TFileDoneFn& Done) {
  Message.clear();
  const TPkHeader* hdr = RZip->Directory().Objects(static_cast<int>(Index));
  std::string targetPath = JoinPath(TargetRoot, EntryPath);
  int64_t bytes = hdr->USize;
  const TErrorCode placeCode = TErrorCode::Of(opZip, ecError, errCreate);
  // a free worker first: the entries before this one may end meanwhile
  if (!Options.DryRun) {
    // Small needs both sizes low: an entry that unpacks to little but whose packed data exceeds
    // one transfer buffer waits for a worker like a large one.
    WaitForSlot(IsSmallFile(bytes) && hdr->CSize <= static_cast<int64_t>(kTransferBufSize));
    if (FAbort || !FRestoring) {  // a Stop or Cancel meanwhile: this entry never starts
      NotStarted(1);
      return {};
    }
  }
  FHost.FileBytes(0, bytes);
  // Checked before the Verify and dry run branches, so such a name is a failure in those runs too.
  if (!IsSafeZipName(EntryPath)) {
    // a name that climbs out of the target is never written
    TErrorCode code = TErrorCode::Of(opZip, ecError, errExtract);
    Message = UnsafeNameText(EntryPath);
    FileDone(Source, targetPath, code, 0);
    return code;
  }
  if (!hdr->Root.empty()) FHost.Warning(RootTakenText(hdr->Root, hdr->Name));
  const uint32_t sourceTime = hdr->UnixTime();
  TDestPlace place;
  bool keep = false;
  // The order counts: draining first lets TargetTaken and the overwrite decision see how the
  // earlier entry ended.
  if (!Options.Verify) {
    // an entry of the same target still running decides first
    if (TargetRunning(targetPath)) DrainPending();
    // two entries whose names decode alike: the second must not replace the first
    if (TargetTaken(targetPath, Source, Message)) {
      const TErrorCode code = TErrorCode::Of(opZip, ecError, errExtract);
      FileDone(Source, targetPath, code, 0);
      return code;
    }
    if (!TargetPlace(targetPath, false, place, Message)) {
      FileDone(Source, targetPath, placeCode, 0);
      return placeCode;
    }
    keep = !DecideOverwrite(place, sourceTime, !Options.DryRun);
  }
  if (Options.DryRun) {
    TPlanItem item;
    item.Source = Source;
    item.Target = targetPath;
    item.Kind = TStorageKind::ZipEntry;
    item.Encrypted = hdr->Encrypted();
    item.Restore = !keep;
    PlanFile(item, place, bytes);
    return {};
  }
  if (keep) {
    FileLeftAlone(Source, targetPath, TFileOutcome::Kept);
    return {};
  }
  // The second TargetPlace call, now with true, comes only after the dry run and kept files have
  // returned.
  if (!Options.Verify && !hdr->IsLink() && !place.Valid() && !TargetPlace(targetPath, true, place, Message)) {
    FileDone(Source, targetPath, placeCode, 0);
    return placeCode;
  }
  std::string message;
  TErrorCode code;
  TFileJob job;
  job.Source = Source;
  job.TargetPath = targetPath;
  job.Kind = TStorageKind::ZipEntry;
  job.Encrypted = hdr->Encrypted();
  job.Bytes = bytes;
  job.WithProgress = true;  // its bytes as a plain file's, also when it runs alongside others
  job.Replaces = place.Valid() && !place.SeenFree;
  // Encrypted entries with no error in their header that cannot run alongside others go to the
  // password loop below instead.
  if (!hdr->IsLink() && (!hdr->Encrypted() || hdr->ErrCode != errNone || CanRunAlongside(job))) {
    // without Done (Files mode) the entry's result is answered here, once it has ended
    TErrorCode ownCode;
    std::string ownMessage;
    const TFileDoneFn own = [&](TErrorCode Code, const std::string& Text) {
      ownCode = Code;
      ownMessage = Text;
    };
    // an entry that cannot be extracted fails at once, without a password question
    std::unique_ptr<TPending> p = EntryPending(Index, job, place, Done ? Done : own, code, message);
    // Once launched, the entry is recorded when it ends, so this branch returns before the
    // FileDone below. A null p falls through to it with code and message.
    if (p) {
      LaunchPending(std::move(p));
      if (Done) {
        AfterLaunch();
        return {};
      }
      // The own callback writes to locals of this block, so the entry must have ended before they
      // go out of scope.
      DrainPending();
      Message = ownMessage;
      return ownCode;
    }
  } else if (hdr->IsLink()) {
    // a symbolic link: made only when it stays inside the target
    const TZipResult r = RZip->ExtractLink(*hdr, TargetRoot, EntryPath, !Options.Verify);
    code = r.Code;
    message = r.Text;
  } else {
    bool leftAlone = false;
    code = WithPassword(
        EntryPath, TStorageKind::ZipEntry, true, nullptr, [&]() { return EntryAttempt(Index, job, place, message); },
        leftAlone, message);
    if (leftAlone) return {};
  }
  if (code.Ok() && !Options.Verify) NoteTarget(targetPath, Source);
  Message = ZipFailureText(code, message);
  FileDone(Source, Options.Verify ? std::string() : targetPath, code, bytes, job.Replaces);
  return code;
}

std::unique_ptr<TRestoreEngine::TPending> TRestoreEngine::EntryPending(size_t Index, const TFileJob& Job,
                                                                       const TDestPlace& Place, const TFileDoneFn& Done,
                                                                       TErrorCode& Code, std::string& Message) {
  const TPkHeader* hdr = RZip->Directory().Objects(static_cast<int>(Index));
  std::unique_ptr<TPending> p = NewPending(Job, Place, Done);
  p->ZipIndex = static_cast<int>(Index);
  p->EntryPath = hdr->Name;
  std::unique_ptr<TZipReadThread> worker;
  // The worker gets a bare pointer to the decryptor, which p owns, so p has to outlive the
  // worker's run.
  const TZipResult r =
      RZip->MemberWorker(*hdr, Job.TargetPath, Options.Verify ? TDestPlace{} : Place, p->Crypt.get(), worker);
  if (!r.Ok()) {
    Code = r.Code;
    Message = r.Text;
    return nullptr;
  }
  // An Ok result without a worker leaves Code and Message as the caller had them.
  if (!worker) return nullptr;
  // Verify still decodes the entry, but its bytes go to a sink that drops them.
  if (Options.Verify) worker->SetSink(std::make_unique<TNullSink>());
  p->Worker = std::move(worker);
  return p;
}

// The cast relies on EntryPending, which gives a zip entry a TZipReadThread. RZip must still be
// open, which is why CloseZip drains first.
void TRestoreEngine::EntryOutcome(TPending& P) {
  const std::string& dest = P.Job.TargetPath;
  const TZipResult r = RZip->CheckMember(static_cast<const TZipReadThread&>(*P.Worker), dest);
  P.Code = r.Code;
  if (!r.Ok()) P.Message = r.Text;
}

// Each attempt builds a new TPending from P's index, job and place, so P's own worker is not run
// again.
TErrorCode TRestoreEngine::RunEntryNow(TPending& P, std::string& Message, bool Retry, bool& LeftAlone) {
  const size_t index = static_cast<size_t>(P.ZipIndex);
  return WithPassword(
      P.EntryPath, TStorageKind::ZipEntry, true, nullptr,
      [&]() { return EntryAttempt(index, P.Job, P.Place, Message); }, LeftAlone, Message, Retry);
}

}  // namespace tsr
