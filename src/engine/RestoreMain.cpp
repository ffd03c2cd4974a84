// The frame of a run and the job that restores one file or archive entry.
#include "engine/RestoreMain.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <unistd.h>

#include "crypto/AesLib.h"
#include "engine/EngineSupport.h"
#include "engine/RestoreJob.h"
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

// Swallows what a worker writes: Verify mode reads and checks every byte but
// keeps none.
class TNullStream : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return -1; }
  int64_t Write(const void*, int64_t Count) override {
    FPos += Count;
    if (FPos > FSize) FSize = FPos;
    return Count;
  }
  int64_t Seek(int64_t Offset, int Whence) override {
    int64_t base = Whence == SEEK_SET ? 0 : Whence == SEEK_CUR ? FPos : FSize;
    if (base + Offset < 0) return -1;
    FPos = base + Offset;
    return FPos;
  }
  int64_t Size() override { return FSize; }

 private:
  int64_t FPos = 0, FSize = 0;
};

// A destination name that never exists, so the worker's checks of an
// existing target never apply in Verify mode.
std::string VerifyDestName(const std::string& Name) { return "/dev/null/" + LastName(Name); }

int RoundHalfEven(double v) { return static_cast<int>(std::nearbyint(v)); }

uint32_t DecryptFailCode(TStorageKind Kind) {
  switch (Kind) {
    case TStorageKind::Gzip: return opGunzip + ecError + errDecrypt;
    case TStorageKind::ZipEntry: return opZip + ecError + errDecrypt;
    default: return opDecrypt + ecError + errDecrypt;
  }
}

}  // namespace

std::string TRestoreHost::Caption() { return _T("Restore files from backup"); }

TRestoreEngine::TRestoreEngine(TRestoreHost& Host) : FHost(Host) {}

TRestoreEngine::~TRestoreEngine() {
  CopyThread.reset();
  RZip.reset();
  if (!FScratch.empty()) ::rmdir(FScratch.c_str());
}

// ---------------------------------------------------------------- run frame

TRunEnd TRestoreEngine::Run() {
  switch (Options.Mode) {
    case TRestoreMode::Files: RestoreFiles(); break;
    case TRestoreMode::Directory: RestoreDirectory(); break;
    case TRestoreMode::Schedule: RestoreFromSchedule(); break;
  }
  SetRestoringState(false);
  return FStats.End;
}

void TRestoreEngine::ProcessEvents() { FHost.ProcessEvents(); }

void TRestoreEngine::SetRestoringState(bool Active) {
  FPaused = false;
  if (CopyThread && !CopyThread->Done() && CopyThread->Suspended()) CopyThread->Resume();
  if (RZip && FExtracting) RZip->SetPaused(false);
  FRestoring = Active;
  FHost.SetRestoring(Active);
}

bool TRestoreEngine::StartRun(bool AskNotEmpty) {
  TOwnerQueue::Main().SetOwner();
  FStats = TRunStats();
  FStats.End = TRunEnd::Declined;
  // file names are case-sensitive here, so any change of the text counts
  if (Options.Target != FTarget) FTarget = Options.Target;
  if (!Options.DryRun && !Options.Verify) {
    if (!DirectoryExistsLong(FTarget)) {
      if (!FHost.Confirm(_T("Destination directory not found - create?"))) return false;
      ForceDirectoriesLong(FTarget);
      // without a folder name the files would land in the root folder
      if (FTarget.empty()) return false;
    }
    if (AskNotEmpty && DirectoryExistsLong(FTarget) && !IsDirEmpty(FTarget)) {
      if (!FHost.Confirm(_T("Destination directory not empty - start restore anyway?"))) return false;
    }
  }
  SetRestoringState(true);
  FHost.ShowStatus(true);
  FErrorList.clear();
  FZipTargets.clear();
  FAbort = false;
  FStopped = false;
  FStats.End = TRunEnd::Completed;
  return true;
}

void TRestoreEngine::CleanUp() {
  FHost.ShowStatus(false);
  CryptPwd.clear();
  if (!FScratch.empty()) {
    ::rmdir(FScratch.c_str());
    FScratch.clear();
  }
}

void TRestoreEngine::FinishRun(const std::string& Summary) {
  if (FAbort) FStats.End = TRunEnd::Cancelled;
  else if (FStopped) FStats.End = TRunEnd::Stopped;
  else FStats.End = TRunEnd::Completed;
  EndRun(Summary);
}

void TRestoreEngine::EndRun(const std::string& Summary) {
  if (FStats.Failed > 0) FHost.ShowSummary(FHost.Caption(), Summary, FErrorList);
  else FHost.InfoAt(Summary);
  CleanUp();
}

std::string TRestoreEngine::FilesSummary() const {
  std::string text = FormatText(_T("%u files copied"), {std::to_string(FStats.Restored)});
  if (FStats.Failed > 0) text += " - " + FormatText(_T("%u errors"), {std::to_string(FStats.Failed)});
  return text;
}

void TRestoreEngine::TogglePause() {
  if (!FRestoring) return;
  FPaused = !FPaused;
  FHost.PauseChanged(FPaused);
  if (CopyThread && !CopyThread->Done()) {
    if (FPaused) CopyThread->Suspend();
    else CopyThread->Resume();
  }
  if (RZip && FExtracting) RZip->SetPaused(FPaused);
  TOwnerQueue::Main().Wake();
}

void TRestoreEngine::Stop() {
  if (!FRestoring) return;
  FStopped = true;
  SetRestoringState(false);
  if (CopyThread && !CopyThread->Done()) CopyThread->CancelThread();
  if (RZip && FExtracting) RZip->Cancel();
  TOwnerQueue::Main().Wake();
}

void TRestoreEngine::WaitWhilePaused() {
  while (FPaused) TOwnerQueue::Main().WaitRound([this] { ProcessEvents(); }, kPauseStep);
}

void TRestoreEngine::AddFailure(const std::string& Source, uint32_t Code, const std::string& Message) {
  std::string msg = Message.empty() ? GetErrorText(Code) : Message;
  FErrorList.push_back(_T("Error restoring file: ") + Source);
  FErrorList.push_back("   " + msg);
  FStats.Failed++;
  FStats.Failures.push_back({Source, Code, msg, true});
}

void TRestoreEngine::FileDone(const std::string& Source, const std::string& Target, uint32_t Code, int64_t Bytes) {
  if (Code == 0) {
    FStats.Restored++;
    FStats.RestoredBytes += Bytes;
  }
  if (!Options.DryRun) FHost.FileDone(Source, Target, Code);
}

// ---------------------------------------------------------------- decisions

bool TRestoreEngine::CheckOverwrite(const std::string& TargetPath, uint32_t SourceTime) {
  return DecideOverwrite(TargetPath, SourceTime, !Options.DryRun);
}

bool TRestoreEngine::DecideOverwrite(const std::string& TargetPath, uint32_t SourceTime, bool Release) {
  bool yes = false;
  switch (Options.Overwrite) {
    case TOverwriteMode::Always: yes = true; break;
    case TOverwriteMode::Never: yes = !FileExistsLong(TargetPath); break;
    case TOverwriteMode::OnlyOlder:
      if (!FileExistsLong(TargetPath)) {
        yes = true;
      } else {
        uint32_t targetTime = FileTimeToUnixTime(GetFileLastWriteTime(TargetPath));
        int64_t d = static_cast<int32_t>(SourceTime - targetTime);
        yes = d > Options.DeltaTime;
        if (yes && Options.DstIgnore) yes = std::llabs(d - 3600) > Options.DeltaTime;
      }
      break;
  }
  if (yes && Release && Options.ReleaseProtected) {
    int attr = FileGetAttrLong(TargetPath);
    if (attr != -1 && (attr & faReadOnly)) FileSetAttrLong(TargetPath, attr & ~faReadOnly);
  }
  return yes;
}

// ---------------------------------------------------------------- worker

void TRestoreEngine::ShowProgress(TFileAction AAction, int64_t ACount, bool ASpeedLimit) {
  if (ACount < 0) FSize = -ACount;
  int pos = 0;
  if (FSize > 0 && ACount > 0) pos = RoundHalfEven(static_cast<double>(ACount) / static_cast<double>(FSize) * 100.0);
  FHost.SetProgress(pos);
}

uint32_t TRestoreEngine::RunWorker(bool WithProgress) {
  if (WithProgress) {
    CopyThread->SetOnProgress([this](TFileAction a, int64_t c, bool s) { ShowProgress(a, c, s); });
  }
  if (FPaused) CopyThread->Suspend();  // a worker started during a pause stays held at its first chunk
  CopyThread->Resume();
  TCopyThread* worker = CopyThread.get();
  TOwnerQueue::Main().WaitFor([worker] { return worker->Done(); }, [this] { ProcessEvents(); });
  uint32_t code = static_cast<uint32_t>(CopyThread->ErrorCode());
  CopyThread.reset();
  return code;
}

void TRestoreEngine::MakeDecryption() {
  Decryption.reset();
  Decryption = std::make_unique<TEncryption>(CryptPwd, 0, static_cast<int>(kTransferBufSize));
}

TPasswordAnswer TRestoreEngine::AskForPassword(const std::string& Source, bool Retry, bool& Empty) {
  TPasswordRequest req;
  req.Title = FHost.Caption();
  std::string prompt = Retry ? _T("The password entered for file:\r\n%s\r\nis invalid! Please try again!")
                             : _T("To restore encrypted file:\r\n%s\r\nrequires a password!");
  req.Prompt = FormatText(prompt, {ShortenPath(Source, kPromptPathLen)});
  req.Source = Source;
  req.Retry = Retry;
  std::string pwd;
  TPasswordAnswer answer = FHost.AskPassword(req, pwd);
  Empty = pwd.empty();
  if (answer == TPasswordAnswer::Ok) CryptPwd = Utf8ToCp1252(pwd);
  return answer;
}

// ---------------------------------------------------------------- file job

uint32_t TRestoreEngine::RestoreFile(TFileJob& Job) {
  Job.LeftAlone = false;
  if (Options.DryRun) {
    TPlanItem item;
    item.Source = Job.Source;
    item.Target = Job.TargetPath;
    item.Kind = Job.Kind;
    item.Encrypted = Job.Encrypted;
    item.TargetExists = FileExistsLong(Job.TargetPath);
    item.Restore = DecideOverwrite(Job.TargetPath, FileTimeToUnixTime(GetFileLastWriteTime(Job.Source)), false);
    FHost.PlanItem(item);
    if (!item.Restore) {
      Job.LeftAlone = true;
      FStats.LeftAlone++;
    } else FileDone(Job.Source, Job.TargetPath, 0, Job.Bytes);
    return 0;
  }
  bool retry = false;
  uint32_t code = 0;
  for (;;) {
    if (Job.Encrypted && CryptPwd.empty()) {
      bool empty = false;
      TPasswordAnswer answer = AskForPassword(Job.Source, retry, empty);
      if (answer == TPasswordAnswer::Cancel) FAbort = true;
      if (answer == TPasswordAnswer::Cancel || answer == TPasswordAnswer::Skip) {
        Job.LeftAlone = true;
        FStats.LeftAlone++;
        return 0;
      }
      if (answer == TPasswordAnswer::Fail) {
        code = DecryptFailCode(Job.Kind);
        break;
      }
      if (!empty) {
        MakeDecryption();
      } else {
        // no password: the stored bytes are restored as they are, under the stored name
        Job.Encrypted = false;
        Job.KeepEncrypted = true;
        Job.TargetPath += ".enc";
      }
    }
    if (!Options.Verify) {
      uint32_t sourceTime = FileTimeToUnixTime(GetFileLastWriteTime(Job.Source));
      if (!CheckOverwrite(Job.TargetPath, sourceTime)) {
        Job.LeftAlone = true;
        FStats.LeftAlone++;
        return 0;
      }
      if (Job.CreateFolder) ForceDirectoriesLong(ParentFolder(Job.TargetPath));
    }
    std::string dest = Options.Verify ? VerifyDestName(Job.TargetPath) : Job.TargetPath;
    switch (Job.Kind) {
      case TStorageKind::Gzip:
        CopyThread = std::make_unique<TGUnZipThread>(Job.Source, dest, Decryption.get(), true);
        break;
      case TStorageKind::Encrypted:
        CopyThread = std::make_unique<TDecryptThread>(Job.Source, dest, Job.KeepEncrypted ? nullptr : Decryption.get(),
                                                      true);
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
    }
    code = RunWorker(Job.WithProgress);
    if (Job.Encrypted && ErrDetail(code) == errDecrypt && !FStopped) {
      CryptPwd.clear();
      retry = true;
      continue;
    }
    break;
  }
  FileDone(Job.Source, Options.Verify ? std::string() : Job.TargetPath, code, Job.Bytes);
  return code;
}

// ---------------------------------------------------------------- zip archives

bool TRestoreEngine::OpenZip(const std::string& Archive, uint32_t& Code, std::string& Message) {
  CloseZip();
  try {
    RZip = std::make_unique<TZipRead>(Archive, std::string(), 0, static_cast<int>(kTransferBufSize));
    if (!CryptPwd.empty()) RZip->InitEncryption(CryptPwd, 0);
    RZip->SetProcessEvents([this] { ProcessEvents(); });
    RZip->ReadDirectory();
    return true;
  } catch (const EZipError& e) {
    Code = static_cast<uint32_t>(e.ZipError());
    Message = e.what();
  } catch (const std::exception& e) {
    Code = opZip + ecError + errOpen;
    Message = e.what();
  }
  RZip.reset();
  return false;
}

void TRestoreEngine::CloseZip() { RZip.reset(); }

uint32_t TRestoreEngine::ExtractEntry(size_t Index, const std::string& TargetPath, std::string& Message) {
  const TPkHeader* hdr = RZip->Directory().Objects(static_cast<int>(Index));
  uint32_t code = 0;
  FExtracting = true;
  if (FPaused) RZip->SetPaused(true);
  try {
    RZip->ExtractToFile(*hdr, TargetPath);
  } catch (const EZipError& e) {
    code = static_cast<uint32_t>(e.ZipError());
    Message = e.what();
  } catch (const std::exception& e) {
    code = opZip + ecError + errExtract;
    Message = e.what();
  }
  FExtracting = false;
  return code;
}

uint32_t TRestoreEngine::VerifyEntry(size_t Index, std::string& Message) {
  if (FScratch.empty()) {
    std::string templ = GetTempDir() + "tsrverify.XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) {
      Message.clear();
      return opZip + ecError + errCreate;
    }
    FScratch = templ;
  }
  std::string path = JoinPath(FScratch, "member");
  uint32_t code = ExtractEntry(Index, path, Message);
  ::unlink(path.c_str());
  return code;
}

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

// The failure text of a zip entry: the code's own message, followed by what
// the archive said about the cause; empty when the code says it all.
std::string ZipFailText(uint32_t Code, const std::string& Message) {
  const std::string plain = GetErrorText(Code & 0xFFF);  // EZipError's text leaves out the operation
  if (Message.empty() || Message == plain) return {};
  if (Message.compare(0, plain.size(), plain) == 0) return GetErrorText(Code) + Message.substr(plain.size());
  return Message;  // a text of its own (a refused name, a damaged archive)
}
}  // namespace

uint32_t TRestoreEngine::RestoreZipEntry(size_t Index, const std::string& TargetRoot, const std::string& EntryPath,
                                         const std::string& Source, std::string* Message) {
  const TPkHeader* hdr = RZip->Directory().Objects(static_cast<int>(Index));
  std::string targetPath = JoinPath(TargetRoot, EntryPath);
  int64_t bytes = hdr->USize;
  std::string message;
  auto done = [&](uint32_t code) {
    if (Message) *Message = message;
    FileDone(Source, Options.Verify ? std::string() : targetPath, code, code == 0 ? bytes : 0);
    return code;
  };
  if (!IsSafeZipName(EntryPath)) {
    // a name that climbs out of the target is never written
    uint32_t code = opZip + ecError + errExtract;
    FileDone(Source, targetPath, code, 0);
    return code;
  }
  // two entries whose names decode alike: the second would replace the first
  const std::string key = TargetKey(targetPath);
  if (auto it = FZipTargets.find(key); it != FZipTargets.end()) {
    message = FormatText(_T("%s has the same name as %s restored before"), {Source, it->second});
    return done(opZip + ecError + errExtract);
  }
  uint32_t sourceTime = hdr->UnixTime();
  if (Options.DryRun) {
    TPlanItem item;
    item.Source = Source;
    item.Target = targetPath;
    item.Kind = TStorageKind::ZipEntry;
    item.Encrypted = hdr->Encrypted();
    item.TargetExists = FileExistsLong(targetPath);
    item.Restore = DecideOverwrite(targetPath, sourceTime, false);
    FHost.PlanItem(item);
    if (item.Restore) {
      FZipTargets.emplace(key, Source);
      FileDone(Source, targetPath, 0, bytes);
    } else FStats.LeftAlone++;
    return 0;
  }
  if (!Options.Verify) {
    std::string folder = ParentFolder(targetPath);
    if (!DirectoryExistsLong(folder)) ForceDirectoriesLong(folder);
    if (!CheckOverwrite(targetPath, sourceTime)) {
      FStats.LeftAlone++;
      return 0;
    }
  }
  uint32_t code = 0;
  if (hdr->IsLink()) {
    // a symbolic link: made only when it stays inside the target
    try {
      RZip->ExtractLink(*hdr, TargetRoot, EntryPath, !Options.Verify);
    } catch (const EZipError& e) {
      code = static_cast<uint32_t>(e.ZipError());
      message = e.what();
    }
  } else if (!hdr->Encrypted() || hdr->ErrCode != 0) {
    // an entry that cannot be extracted fails at once, without a password question
    code = Options.Verify ? VerifyEntry(Index, message) : ExtractEntry(Index, targetPath, message);
  } else {
    bool retry = false;
    for (;;) {
      if (CryptPwd.empty()) {
        bool empty = false;
        TPasswordAnswer answer = AskForPassword(EntryPath, retry, empty);
        if (answer == TPasswordAnswer::Cancel) FAbort = true;
        if (answer == TPasswordAnswer::Cancel || answer == TPasswordAnswer::Skip) {
          FStats.LeftAlone++;
          return 0;
        }
        if (answer == TPasswordAnswer::Fail) {
          code = DecryptFailCode(TStorageKind::ZipEntry);
          break;
        }
        RZip->InitEncryption(CryptPwd, 0);
      }
      code = Options.Verify ? VerifyEntry(Index, message) : ExtractEntry(Index, targetPath, message);
      if (ErrDetail(code) == errDecrypt && !FStopped) {
        CryptPwd.clear();
        retry = true;
        continue;
      }
      break;
    }
  }
  if (code == 0) FZipTargets.emplace(key, Source);
  if (Message) *Message = ZipFailText(code, message);
  FileDone(Source, Options.Verify ? std::string() : targetPath, code, bytes);
  return code;
}

}  // namespace tsr
