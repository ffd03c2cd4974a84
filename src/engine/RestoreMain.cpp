// The frame of a run and the job that restores one file or archive entry.
#include "engine/RestoreMain.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <sys/stat.h>

#include <cerrno>

#include "crypto/AesLib.h"
#include "engine/EngineSupport.h"
#include "engine/RestoreJob.h"
#include "engine/RunText.h"
#include "util/ErrorCodes.h"
#include "util/FileLayer.h"
#include "util/OwnerQueue.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#include "workers/CopyThread.h"
#include "workers/DecryptThread.h"
#include "workers/GzFile.h"
#include "workers/Zip.h"

namespace tsr {

using namespace engine;

namespace {

constexpr int kPromptPathLen = 50;
constexpr auto kPauseStep = std::chrono::milliseconds(100);

int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

}  // namespace

TOperation OperationOf(TStorageKind Kind, bool Encrypted) {
  switch (Kind) {
    case TStorageKind::Gzip:
      return opGunzip;
    case TStorageKind::ZipEntry:
      return opZip;
    case TStorageKind::Encrypted:
      return Encrypted ? opDecrypt : opCopy;
    default:
      return opCopy;
  }
}

namespace {

TErrorCode DecryptFailCode(TStorageKind Kind) {
  switch (Kind) {
    case TStorageKind::Gzip:
      return TErrorCode::Of(opGunzip, ecError, errDecrypt);
    case TStorageKind::ZipEntry:
      return TErrorCode::Of(opZip, ecError, errDecrypt);
    default:
      return TErrorCode::Of(opDecrypt, ecError, errDecrypt);
  }
}

}  // namespace

namespace {
// The target path as the file system sees it: "a/./b" and "a//b" are "a/b".
std::string TargetKey(const std::string& Path) {
  std::string key;
  size_t a = 0;
  while (a <= Path.size()) {
    size_t b = Path.find(PathDelim, a);
    if (b == std::string::npos) b = Path.size();
    std::string part = Path.substr(a, b - a);
    if (!(part.empty() && a > 0) && part != ".") {
      if (a > 0) key += PathDelim;
      key += part;
    }
    a = b + 1;
  }
  return key;
}

}  // namespace

std::string TRestoreHost::Caption() { return Tr("Restore files from backup"); }

TRestoreEngine::TRestoreEngine(TRestoreHost& Host) : FHost(Host) {}

TRestoreEngine::~TRestoreEngine() {
  CopyThread.reset();
  RZip.reset();
}

// ---------------------------------------------------------------- run frame

TRunEnd TRestoreEngine::Run() {
  switch (Options.Mode) {
    case TRestoreMode::Files:
      RestoreFiles();
      break;
    case TRestoreMode::Directory:
      RestoreDirectory();
      break;
    case TRestoreMode::Schedule:
      RestoreFromSchedule();
      break;
  }
  SetRestoringState(false);
  return FStats.End;
}

void TRestoreEngine::ProcessEvents() { FHost.ProcessEvents(); }

void TRestoreEngine::SetRestoringState(bool Active) {
  FPaused = false;
  if (CopyThread && !CopyThread->Done() && CopyThread->Suspended()) CopyThread->Continue();
  if (RZip && FExtracting) RZip->SetPaused(false);
  FRestoring = Active;
  FHost.SetRestoring(Active);
}

bool TRestoreEngine::Confirm(TStartQuery::TKind Kind, uint64_t Files) {
  TStartQuery query;
  query.Kind = Kind;
  query.Files = Files;
  query.Text = StartQuestionText(Kind, Files);
  FHost.Ask(query);
  return query.Yes;
}

bool TRestoreEngine::StartRun(bool AskNotEmpty) {
  FQueue.SetOwner();
  FStats = TRunStats();
  FStats.End = TRunEnd::Declined;
  // file names are case-sensitive here, so any change of the text counts
  if (Options.Target != FTarget) FTarget = Options.Target;
  if (!Options.DryRun && !Options.Verify) {
    if (!DirectoryExistsLong(FTarget)) {
      if (!Confirm(TStartQuery::TKind::CreateTarget)) return false;
      ForceDirectoriesLong(FTarget);
      // without a folder name the files would land in the root folder
      if (FTarget.empty()) return false;
    }
    if (AskNotEmpty && DirectoryExistsLong(FTarget) && !IsDirEmpty(FTarget)) {
      if (!Confirm(TStartQuery::TKind::TargetNotEmpty)) return false;
    }
  }
  FTree.Close();
  FWritten.clear();
  // the folder the user named is the one link that is followed; below it none is
  if (!Options.Verify && DirectoryExistsLong(FTarget)) FTree.Open(FTarget);
  SetRestoringState(true);
  FHost.ShowStatus(true);
  FAbort = false;
  FStopped = false;
  FStats.End = TRunEnd::Completed;
  return true;
}

void TRestoreEngine::CleanUp() {
  FHost.ShowStatus(false);
  CryptPwd.clear();
  FTree.Close();
  FWritten.clear();
}

void TRestoreEngine::FinishRun() {
  if (FAbort)
    FStats.End = TRunEnd::Cancelled;
  else if (FStopped)
    FStats.End = TRunEnd::Stopped;
  else
    FStats.End = TRunEnd::Completed;
  EndRun(TRunNote::Summary);
}

void TRestoreEngine::EndRun(TRunNote Note) {
  TRunReport report;
  report.Note = Note;
  report.Mode = Options.Mode;
  report.DryRun = Options.DryRun;
  report.Verify = Options.Verify;
  report.Title = FHost.Caption();
  report.Stats = FStats;
  FHost.RunDone(report);
  CleanUp();
}

std::vector<std::string> TRestoreEngine::ErrorList() const { return FailureLines(FStats.Failures); }

void TRestoreEngine::TogglePause() {
  if (!FRestoring) return;
  FPaused = !FPaused;
  FHost.PauseChanged(FPaused);
  if (CopyThread && !CopyThread->Done()) {
    if (FPaused)
      CopyThread->Suspend();
    else
      CopyThread->Continue();
  }
  if (RZip && FExtracting) RZip->SetPaused(FPaused);
  FQueue.Wake();
}

void TRestoreEngine::Stop() {
  if (!FRestoring) return;
  FStopped = true;
  SetRestoringState(false);
  if (CopyThread && !CopyThread->Done()) CopyThread->CancelThread();
  if (RZip && FExtracting) RZip->Cancel();
  FQueue.Wake();
}

void TRestoreEngine::WaitWhilePaused() {
  while (FPaused) FQueue.WaitRound([this] { ProcessEvents(); }, kPauseStep);
}

void TRestoreEngine::AddFailure(const std::string& Source, TErrorCode Code, const std::string& Message, bool Counted,
                                bool OneLine) {
  if (Counted) FStats.Failed++;
  FStats.Failures.push_back({Source, Code, Message.empty() ? GetErrorText(Code) : Message, Counted, OneLine});
  FHost.Failed(FStats.Failures.back());
}

void TRestoreEngine::FileDone(const std::string& Source, const std::string& Target, TErrorCode Code, int64_t Bytes) {
  if (Code.Ok()) {
    FStats.Restored++;
    FStats.RestoredBytes += Bytes;
  }
  if (!Options.DryRun) FHost.FileDone(Source, Target, Code);
}

// ---------------------------------------------------------------- decisions

bool TRestoreEngine::CheckOverwrite(const std::string& TargetPath, uint32_t SourceTime) {
  TDestPlace place;
  std::string message;
  if (FTree.IsOpen()) {
    if (!TargetPlace(TargetPath, false, place, message)) return false;
  } else {
    // outside a run the caller's path is taken as it stands
    place.Dir = OpenFolderPath(ParentFolder(TargetPath));
    place.Name = LastName(TargetPath);
  }
  return DecideOverwrite(place, SourceTime, !Options.DryRun);
}

bool TRestoreEngine::TargetPlace(const std::string& TargetPath, bool Create, TDestPlace& Place, std::string& Message) {
  Place = {};
  if (!FTree.IsOpen() && Create && DirectoryExistsLong(FTarget)) FTree.Open(FTarget);
  if (!FTree.IsOpen()) {
    if (!Create) return true;  // a target folder still to be made holds nothing
    Message = GetErrorText(TErrorCode::Of(ecError, errCreate));
    return false;
  }
  TTreeFailure failure;
  if (FTree.Place(TargetPath, Create, Place, failure)) return true;
  if (!failure.IsLink && !Create && failure.Errno == ENOENT) return true;
  Message = TreeFailureText(failure);
  return false;
}

bool TRestoreEngine::TargetTaken(const std::string& TargetPath, const std::string& Source, std::string& Message) const {
  auto it = FWritten.find(TargetKey(TargetPath));
  if (it == FWritten.end()) return false;
  Message = SameTargetText(Source, it->second);
  return true;
}

void TRestoreEngine::NoteTarget(const std::string& TargetPath, const std::string& Source) {
  FWritten.emplace(TargetKey(TargetPath), Source);
}

bool TRestoreEngine::DecideOverwrite(const TDestPlace& Place, uint32_t SourceTime, bool Release) {
  // existence and time are read through a link standing at the name; the
  // write itself replaces the link, never what it points to
  const TPlaceStat st = StatPlace(Place, true);
  const bool exists = st.Exists && !st.IsDir;
  bool yes = false;
  switch (Options.Overwrite) {
    case TOverwriteMode::Always:
      yes = true;
      break;
    case TOverwriteMode::Never:
      yes = !exists;
      break;
    case TOverwriteMode::OnlyOlder:
      if (!exists) {
        yes = true;
      } else {
        uint32_t targetTime = FileTimeToUnixTime(TFileTime{st.MTimeSec, st.MTimeNsec});
        int64_t d = static_cast<int32_t>(SourceTime - targetTime);
        yes = d > Options.DeltaTime;
        if (yes && Options.DstIgnore) yes = std::llabs(d - 3600) > Options.DeltaTime;
      }
      break;
  }
  if (yes && exists && Release && Options.ReleaseProtected) {
    const TPlaceStat own = StatPlace(Place);
    if (own.ReadOnly) ReleasePlace(Place);
  }
  return yes;
}

// ---------------------------------------------------------------- worker

void TRestoreEngine::ShowProgress(TFileAction AAction, int64_t ACount, bool ASpeedLimit) {
  if (ACount < 0) FSize = -ACount;
  int pos = 0;
  if (FSize > 0 && ACount > 0) pos = RoundHalfEven(static_cast<double>(ACount) / static_cast<double>(FSize) * 100.0);
  FHost.ProgressChanged(pos);
  FHost.FileBytes(ACount > 0 ? ACount : 0, FSize);
}

TErrorCode TRestoreEngine::RunWorker(bool WithProgress) {
  if (WithProgress) {
    CopyThread->SetOnProgress([this](TFileAction a, int64_t c, bool s) { ShowProgress(a, c, s); });
  }
  if (FPaused) CopyThread->Suspend();  // a worker started during a pause stays held at its first chunk
  CopyThread->SetOwnerQueue(FQueue);
  CopyThread->Start();
  TCopyThread* worker = CopyThread.get();
  FQueue.WaitFor([worker] { return worker->Done(); }, [this] { ProcessEvents(); });
  TErrorCode code = CopyThread->ErrorCode();
  CopyThread.reset();
  return code;
}

TPasswordAnswer TRestoreEngine::AskForPassword(const std::string& Source, bool Retry, bool CanKeep, bool& Empty) {
  TPasswordQuery query;
  TPasswordRequest& req = query.Request;
  req.Title = FHost.Caption();
  req.Prompt = PasswordPromptText(ShortenPath(Source, kPromptPathLen), Retry);
  req.Source = Source;
  req.Retry = Retry;
  req.CanKeepEncrypted = CanKeep;
  FHost.Ask(query);
  Empty = query.Password.empty();
  if (query.Answer == TPasswordAnswer::Ok) CryptPwd = Utf8ToAnsi(query.Password);
  return query.Answer;
}

TErrorCode TRestoreEngine::WithPassword(const std::string& Source, TStorageKind Kind, bool Encrypted,
                                        const std::function<bool(TErrorCode& Code)>& KeepStored,
                                        const std::function<TErrorCode()>& Attempt, bool& LeftAlone) {
  LeftAlone = false;
  bool retry = false;
  for (;;) {
    if (Encrypted && CryptPwd.empty()) {
      bool empty = false;
      const TPasswordAnswer answer = AskForPassword(Source, retry, Kind == TStorageKind::Encrypted, empty);
      if (answer == TPasswordAnswer::Cancel) FAbort = true;
      if (answer == TPasswordAnswer::Cancel || answer == TPasswordAnswer::Skip) {
        LeftAlone = true;
        FStats.LeftAlone++;
        return {};
      }
      if (answer == TPasswordAnswer::Fail) return DecryptFailCode(Kind);
      if (!empty) {
        if (Kind == TStorageKind::ZipEntry) {
          RZip->InitEncryption(CryptPwd, 0);
        } else {
          Decryption.reset();
          Decryption = std::make_unique<TEncryption>(CryptPwd, 0, static_cast<int>(kTransferBufSize));
        }
      } else if (Kind != TStorageKind::Encrypted) {
        continue;  // a gzip member or a zip entry cannot be kept encrypted: the question again
      } else {
        // no password: the stored bytes are restored as they are
        TErrorCode code;
        if (!KeepStored(code)) {
          LeftAlone = code.Ok();
          if (LeftAlone) FStats.LeftAlone++;
          return code;
        }
        Encrypted = false;
      }
    }
    const TErrorCode code = Attempt();
    if (Encrypted && code.Detail() == errDecrypt && !FStopped) {
      CryptPwd.clear();
      retry = true;
      continue;
    }
    return code;
  }
}

// ---------------------------------------------------------------- file job

bool TRestoreEngine::PlanFile(const TPlanItem& Item, const TDestPlace& Place, int64_t Bytes) {
  TPlanItem item = Item;
  const TPlaceStat st = StatPlace(Place);
  item.TargetExists = st.Exists && !st.IsDir;
  item.Protected = item.Restore && st.ReadOnly && !Options.ReleaseProtected;
  FHost.PlanItem(item);
  if (!item.Restore) {
    FStats.LeftAlone++;
    return false;
  }
  NoteTarget(item.Target, item.Source);
  FileDone(item.Source, item.Target, {}, Bytes);
  return true;
}

TErrorCode TRestoreEngine::RestoreFile(TFileJob& Job, std::string& Message) {
  Job.LeftAlone = false;
  Message.clear();
  FHost.FileBytes(0, Job.Bytes);
  const uint32_t sourceTime = FileTimeToUnixTime(GetFileLastWriteTime(Job.Source));
  const TErrorCode placeCode = TErrorCode::Of(OperationOf(Job.Kind, Job.Encrypted), ecError, errCreate);
  TDestPlace place;
  // the overwrite decision comes first: a file that is kept asks for no password
  auto decide = [&](bool& Keep) -> bool {
    Keep = false;
    if (TargetTaken(Job.TargetPath, Job.Source, Message)) return false;
    if (!TargetPlace(Job.TargetPath, false, place, Message)) return false;
    Keep = !DecideOverwrite(place, sourceTime, !Options.DryRun);
    return true;
  };
  if (Options.DryRun || !Options.Verify) {
    bool keep = false;
    if (!decide(keep)) {
      FileDone(Job.Source, Job.TargetPath, placeCode, 0);
      return placeCode;
    }
    if (Options.DryRun) {
      TPlanItem item;
      item.Source = Job.Source;
      item.Target = Job.TargetPath;
      item.Kind = Job.Kind;
      item.Encrypted = Job.Encrypted;
      item.Restore = !keep;
      Job.LeftAlone = !PlanFile(item, place, Job.Bytes);
      return {};
    }
    if (keep) {
      Job.LeftAlone = true;
      FStats.LeftAlone++;
      return {};
    }
  }
  // an ".enc" file given no password: the stored bytes, under the stored name
  auto keepStored = [&](TErrorCode& Code) {
    Job.Encrypted = false;
    Job.KeepEncrypted = true;
    Job.TargetPath += ".enc";
    if (Options.Verify) return true;
    bool keep = false;
    if (!decide(keep)) {
      Code = placeCode;
      return false;
    }
    Code = {};
    return !keep;
  };
  auto attempt = [&]() -> TErrorCode {
    if (!Options.Verify && !place.Valid() && !TargetPlace(Job.TargetPath, true, place, Message)) return placeCode;
    std::string dest = Options.Verify ? VerifyDestName(Job.TargetPath) : Job.TargetPath;
    switch (Job.Kind) {
      case TStorageKind::Gzip:
        CopyThread = std::make_unique<TGUnZipThread>(Job.Source, dest, Decryption.get(), true);
        break;
      case TStorageKind::Encrypted:
        CopyThread =
            std::make_unique<TDecryptThread>(Job.Source, dest, Job.KeepEncrypted ? nullptr : Decryption.get(), true);
        break;
      default:
        CopyThread = std::make_unique<TCopyThread>(Job.Source, dest, true);
        break;
    }
    if (Options.Verify) {
      CopyThread->SetDestFactory([](const std::string&, std::string& TempName) -> std::unique_ptr<TStream> {
        TempName.clear();
        return std::make_unique<TNullStream>();
      });
    } else {
      CopyThread->SetDestPlace(place);
    }
    return RunWorker(Job.WithProgress);
  };
  bool leftAlone = false;
  const TErrorCode code = WithPassword(Job.Source, Job.Kind, Job.Encrypted, keepStored, attempt, leftAlone);
  if (leftAlone) {
    Job.LeftAlone = true;
    return {};
  }
  if (code.Ok() && !Options.Verify) NoteTarget(Job.TargetPath, Job.Source);
  FileDone(Job.Source, Options.Verify ? std::string() : Job.TargetPath, code, Job.Bytes);
  return code;
}

}  // namespace tsr
