// The engine's zip archives: opening one, and restoring or verifying its
// entries one by one.
#include <memory>
#include <string>

#include "engine/EngineSupport.h"
#include "engine/RestoreJob.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "util/ErrorCodes.h"
#include "util/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#include "workers/Zip.h"

namespace tsr {

using namespace engine;

bool TRestoreEngine::OpenZip(const std::string& Archive, TErrorCode& Code, std::string& Message) {
  CloseZip();
  try {
    RZip = std::make_unique<TZipRead>(Archive, std::string(), 0, static_cast<int>(kTransferBufSize));
    if (!CryptPwd.empty()) RZip->InitEncryption(CryptPwd, 0);
    RZip->SetOwnerQueue(FQueue);
    RZip->SetProcessEvents([this] { ProcessEvents(); });
    RZip->ReadDirectory();
    return true;
  } catch (const EZipError& e) {
    Code = e.ZipError();
    Message = e.what();
  } catch (const std::exception& e) {
    Code = TErrorCode::Of(opZip, ecError, errOpen);
    Message = e.what();
  }
  RZip.reset();
  return false;
}

void TRestoreEngine::CloseZip() { RZip.reset(); }

TErrorCode TRestoreEngine::ExtractEntry(size_t Index, const std::string& TargetPath, std::string& Message,
                                        TDestPlace Place) {
  const TPkHeader* hdr = RZip->Directory().Objects(static_cast<int>(Index));
  TErrorCode code;
  FExtracting = true;
  RZip->SetPaused(FPaused);  // a member started during a pause stays held at its first chunk
  try {
    RZip->SetDestPlace(std::move(Place));
    RZip->ExtractToFile(*hdr, TargetPath);
  } catch (const EZipError& e) {
    code = e.ZipError();
    Message = e.what();
  } catch (const std::exception& e) {
    code = TErrorCode::Of(opZip, ecError, errExtract);
    Message = e.what();
  }
  FExtracting = false;
  return code;
}

TErrorCode TRestoreEngine::VerifyEntry(size_t Index, std::string& Message) {
  // every byte is read, unpacked, decrypted and checked, and none is kept
  RZip->SetDestFactory([](const std::string&, std::string& TempName) -> std::unique_ptr<TStream> {
    TempName.clear();
    return std::make_unique<TNullStream>();
  });
  const TPkHeader* hdr = RZip->Directory().Objects(static_cast<int>(Index));
  TErrorCode code = ExtractEntry(Index, VerifyDestName(hdr->Name), Message);
  RZip->SetDestFactory(nullptr);
  return code;
}

TErrorCode TRestoreEngine::RestoreZipEntry(size_t Index, const std::string& TargetRoot, const std::string& EntryPath,
                                           const std::string& Source, std::string& Message) {
  Message.clear();
  const TPkHeader* hdr = RZip->Directory().Objects(static_cast<int>(Index));
  std::string targetPath = JoinPath(TargetRoot, EntryPath);
  int64_t bytes = hdr->USize;
  const TErrorCode placeCode = TErrorCode::Of(opZip, ecError, errCreate);
  FHost.FileBytes(0, bytes);
  if (!IsSafeZipName(EntryPath)) {
    // a name that climbs out of the target is never written
    TErrorCode code = TErrorCode::Of(opZip, ecError, errExtract);
    Message = UnsafeNameText(EntryPath);
    FileDone(Source, targetPath, code, 0);
    return code;
  }
  const uint32_t sourceTime = hdr->UnixTime();
  TDestPlace place;
  bool keep = false;
  if (!Options.Verify) {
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
    FStats.LeftAlone++;
    return {};
  }
  if (!Options.Verify && !hdr->IsLink() && !place.Valid() && !TargetPlace(targetPath, true, place, Message)) {
    FileDone(Source, targetPath, placeCode, 0);
    return placeCode;
  }
  std::string message;
  auto extract = [&]() {
    return Options.Verify ? VerifyEntry(Index, message) : ExtractEntry(Index, targetPath, message, place);
  };
  TErrorCode code;
  if (hdr->IsLink()) {
    // a symbolic link: made only when it stays inside the target
    try {
      RZip->ExtractLink(*hdr, TargetRoot, EntryPath, !Options.Verify);
    } catch (const EZipError& e) {
      code = e.ZipError();
      message = e.what();
    }
  } else if (!hdr->Encrypted() || hdr->ErrCode != errNone) {
    // an entry that cannot be extracted fails at once, without a password question
    code = extract();
  } else {
    bool leftAlone = false;
    code = WithPassword(EntryPath, TStorageKind::ZipEntry, true, nullptr, extract, leftAlone);
    if (leftAlone) return {};
  }
  if (code.Ok() && !Options.Verify) NoteTarget(targetPath, Source);
  Message = ZipFailureText(code, message);
  FileDone(Source, Options.Verify ? std::string() : targetPath, code, bytes);
  return code;
}

}  // namespace tsr
