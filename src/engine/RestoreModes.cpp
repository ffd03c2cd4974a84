// The three ways of choosing the files of a run: Files, Directory, Schedule.
#include <cmath>
#include <unordered_map>

#include "engine/EngineSupport.h"
#include "engine/RestoreJob.h"
#include "engine/RestoreMain.h"
#include "util/ErrorCodes.h"
#include "util/FileLayer.h"
#include "util/TextFormat.h"
#include "util/Translate.h"
#include "workers/GzFile.h"
#include "workers/Zip.h"

namespace tsr {

using namespace engine;

namespace {

// The gzip header's 0x2004: the read detail with the gzip operation.
constexpr uint32_t kGzHeaderCode = opGzip + errRead;
// What Schedule mode takes off the size of an ".enc" file for salt, verifier and code.
constexpr int64_t kEncAllowance = 30;

bool IsPackedName(const std::string& Name, bool Unpack) { return Unpack && (IsGzFile(Name) || IsGzeFile(Name)); }

// Fills the kind, target name and size of a stored file (not a zip entry).
// False when it is a gzip member whose header cannot be read.
bool ClassifyFile(const std::string& Source, const std::string& Name, bool Unpack, TStorageKind& Kind,
                  bool& Encrypted, std::string& TargetName, int64_t& Bytes) {
  if (IsPackedName(Name, Unpack)) {
    TGzFileInfo info;
    if (!GetGzFileInfo(Source, info)) return false;
    Kind = TStorageKind::Gzip;
    Encrypted = info.Encrypted;
    TargetName = RemoveExt(Name);
    Bytes = info.USize;
    return true;
  }
  Bytes = GetFileSize64(Source);
  if (IsEncFile(Name)) {
    Kind = TStorageKind::Encrypted;
    Encrypted = true;
    TargetName = RemoveExt(Name);
    Bytes -= kEncAllowance;
    return true;
  }
  Kind = TStorageKind::Plain;
  Encrypted = false;
  TargetName = Name;
  return true;
}

}  // namespace

// ---------------------------------------------------------------- Files

void TRestoreEngine::RestoreFiles() {
  if (!StartRun(false)) return;
  size_t selected = 0;
  for (const TFileItem& item : Options.Items) selected += item.Selected ? 1 : 0;
  if (selected == 0) {
    FHost.ErrorBox(_T("No files selected!"));
    FStats.End = TRunEnd::NothingToDo;
    CleanUp();
    return;
  }
  for (size_t n = 0; n < Options.Items.size(); ++n) {
    if (!Options.Items[n].Selected) continue;
    std::string path = Options.Items[n].Path;
    FHost.ShowFile(path);
    std::string source = path, inner, message;
    uint32_t code = 0;
    if (SplitZipPath(path, inner)) {
      source = path + ":" + inner;
      if (!OpenZip(path, code, message)) {
        source = path;
      } else {
        const TZipFileList& dir = RZip->Directory();
        std::string key = FoldCase(inner);
        for (int i = 0; i < dir.Count(); ++i) {
          if (dir.Objects(i)->IsDir || FoldCase(dir.Strings(i)) != key) continue;
          code = RestoreZipEntry(static_cast<size_t>(i), FTarget, dir.Strings(i), source, &message);
          if (FAbort || !FRestoring) break;
        }
        CloseZip();
      }
    } else if (!FileExistsLong(path)) {
      FStats.LeftAlone++;  // vanished since it was listed
    } else {
      TFileJob job;
      job.Source = path;
      std::string targetName;
      if (!ClassifyFile(path, LastName(path), Options.Unpack, job.Kind, job.Encrypted, targetName, job.Bytes)) {
        FStats.LeftAlone++;
      } else {
        job.TargetPath = JoinPath(FTarget, targetName);
        job.WithProgress = true;
        code = RestoreFile(job);
      }
    }
    if (code != 0) {
      if (selected < 2) {
        std::string text = message.empty() ? GetErrorText(code) : message;
        FHost.ErrorBox(text);
        FStats.Failures.push_back({source, code, text, false});
      } else {
        AddFailure(source, code, message);
      }
    }
    if (FAbort || !FRestoring) break;
  }
  FinishRun(FilesSummary());
}

// ---------------------------------------------------------------- Directory

void TRestoreEngine::RestoreDirectory() {
  if (!StartRun(true)) return;
  std::string path = Options.SelectedFolder, inner;
  if (SplitZipPath(path, inner)) RestoreZipTree(path, inner, FTarget);
  else if (IsZipArchiveFile(path)) RestoreZipTree(path, std::string(), FTarget);  // an archive under another name
  else RestoreTree(path, FTarget, std::string());
  FinishRun(FilesSummary());
}

void TRestoreEngine::RestoreTree(const std::string& SourceRoot, const std::string& TargetRoot, const std::string& Rel) {
  std::string sourceDir = Rel.empty() ? SourceRoot : JoinPath(SourceRoot, Rel);
  if (IsJunction(StripTrailingDelims(sourceDir), false)) return;
  std::string targetDir = Rel.empty() ? TargetRoot : JoinPath(TargetRoot, Rel);
  if (!Options.DryRun && !Options.Verify && !DirectoryExistsLong(targetDir)) ForceDirectoriesLong(targetDir);

  // one listing serves both passes: files first, then the sub-folders, each in listing order
  std::vector<TDirEntry> entries;
  ListFolder(sourceDir, entries, false, std::string(), false);
  for (const TDirEntry& e : entries) {
    WaitWhilePaused();
    if (!FRestoring) return;  // Stop during a pause: nothing further starts
    if (e.IsDir) continue;
    std::string source = JoinPath(sourceDir, e.Name);
    FHost.ShowFile(source);
    TFileJob job;
    job.Source = source;
    std::string targetName;
    if (!ClassifyFile(source, e.Name, Options.Unpack, job.Kind, job.Encrypted, targetName, job.Bytes)) {
      FStats.Failed++;
      std::string line = _T("Error reading gz-header: ") + source;
      FErrorList.push_back(line);
      FStats.Failures.push_back({source, kGzHeaderCode, line, true});
    } else {
      job.TargetPath = JoinPath(targetDir, targetName);
      job.WithProgress = true;
      uint32_t code = RestoreFile(job);
      if (code != 0) AddFailure(source, code);
    }
    if (FAbort || !FRestoring) return;
  }
  for (const TDirEntry& e : entries) {
    if (!e.IsDir) continue;
    RestoreTree(SourceRoot, TargetRoot, Rel.empty() ? e.Name : JoinPath(Rel, e.Name));
    if (FAbort || !FRestoring) return;
  }
}

void TRestoreEngine::RestoreZipTree(const std::string& Archive, const std::string& Prefix,
                                    const std::string& TargetRoot) {
  uint32_t code = 0;
  std::string message;
  if (!OpenZip(Archive, code, message)) {
    AddFailure(Archive, code, message);
    return;
  }
  std::string prefix = Prefix;
  while (!prefix.empty() && prefix.back() == PathDelim) prefix.pop_back();
  const TZipFileList& dir = RZip->Directory();
  for (int i = 0; i < dir.Count(); ++i) {
    WaitWhilePaused();
    if (!FRestoring) break;  // Stop during a pause: nothing further starts
    const std::string& name = dir.Strings(i);
    bool below = LiesBelow(StripTrailingDelims(name), prefix);
    if (dir.Objects(i)->IsDir) {
      // folders of the archive are rebuilt too, so empty ones are not lost
      if (below && !Options.DryRun && !Options.Verify && IsSafeZipName(name))
        ForceDirectoriesLong(JoinPath(TargetRoot, StripTrailingDelims(name)));
      continue;
    }
    FHost.ShowFile(name);
    if (below) {
      std::string source = Archive + ":" + name;
      code = RestoreZipEntry(static_cast<size_t>(i), TargetRoot, name, source, &message);
      if (code != 0) AddFailure(source, code, message);
    }
    if (FAbort || !FRestoring) break;
  }
  CloseZip();
}

// ---------------------------------------------------------------- Schedule

void TRestoreEngine::ClearCandidates() {
  FCandidates.clear();
  FIndex.reset();
}

void TRestoreEngine::CollectRunFiles(const std::string& Base, const std::string& Rel) {
  std::string folder = Rel.empty() ? AddPathDelimiter(Base) : JoinPath(AddPathDelimiter(Base), Rel);
  folder = AddPathDelimiter(folder);
  // a long search must still see Pause and Stop
  if (FRestoring) {
    ProcessEvents();
    WaitWhilePaused();
  }
  if (FStopped) return;
  if (IsJunction(StripTrailingDelims(folder), false)) return;
  if (!FIndex) FIndex = std::make_unique<TCandidateIndex>();
  std::vector<TDirEntry> entries;
  if (!ListFolder(folder, entries, false, std::string(), true)) return;
  for (const TDirEntry& e : entries) {
    if (e.IsDir) continue;
    if (e.Time >= FCutOff) continue;
    std::string key = Rel.empty() ? e.Name : JoinPath(Rel, e.Name);
    auto [it, added] = FIndex->ByKey.try_emplace(FoldCase(key), FCandidates.size());
    if (added) {
      FCandidates.push_back({key, folder + e.Name, e.Time});
    } else {
      TFileInfo& info = FCandidates[it->second];
      if (info.TimeStamp < e.Time) {
        info.Key = key;  // the letter case follows the newer version
        info.FullPath = folder + e.Name;
        info.TimeStamp = e.Time;
      }
    }
  }
  for (const TDirEntry& e : entries) {
    if (!e.IsDir) continue;
    CollectRunFiles(Base, Rel.empty() ? e.Name : JoinPath(Rel, e.Name));
  }
}

void TRestoreEngine::ScanDriveDirs(const std::string& RunDir, const std::string& DriveMask) {
  std::string pattern = DriveMask.empty() ? std::string("*.*") : DriveMask;
  std::vector<TDirEntry> entries;
  ListFolder(RunDir, entries, true, pattern, false);
  for (const TDirEntry& e : entries) {
    WaitWhilePaused();
    if (!FRestoring) return;
    CollectRunFiles(JoinPath(RunDir, e.Name), std::string());
  }
}

void TRestoreEngine::RestoreFromSchedule() {
  if (!StartRun(true)) return;
  ClearCandidates();
  FCutOff = CutOffTime(Options.Date);
  std::string source = Options.SelectedFolder;
  if (!source.empty()) source = AddPathDelimiter(source);

  FHost.ShowFile(_T("Searching for files"));
  FHost.SetMarquee(true);
  std::vector<TDirEntry> runs;
  ListFolder(source, runs, true, Options.RunMask, false);
  for (const TDirEntry& e : runs) {
    WaitWhilePaused();
    if (!FRestoring) break;
    if (Options.DriveId.empty()) CollectRunFiles(source + e.Name, std::string());
    else ScanDriveDirs(source + e.Name, Options.DriveId);
  }
  if (!FRestoring) {  // Stop during the search: no question, no summary
    FHost.SetMarquee(false);
    FStats.End = TRunEnd::Stopped;
    ClearCandidates();
    CleanUp();
    return;
  }
  FHost.SetMarquee(false);

  const size_t n = FCandidates.size();
  if (n == 0) {
    FHost.ErrorAt(_T("No files found!"));
    FStats.End = TRunEnd::NothingToDo;
    CleanUp();
    return;
  }
  if (!Options.DryRun && !Options.Verify &&
      !FHost.Confirm(FormatText(_T("%u files found - start restore?"), {std::to_string(n)}))) {
    FStats.End = TRunEnd::Declined;
    ClearCandidates();
    CleanUp();
    return;
  }
  FStats.HasTotalBytes = true;
  for (size_t i = 0; i < n; ++i) {
    const TFileInfo info = FCandidates[i];
    FHost.ShowFile(info.Key);
    TFileJob job;
    job.Source = info.FullPath;
    job.WithProgress = false;
    job.CreateFolder = true;
    std::string key;
    uint32_t code = 0;
    bool leftOut = false;
    if (!ClassifyFile(info.FullPath, info.Key, Options.Unpack, job.Kind, job.Encrypted, key, job.Bytes)) {
      leftOut = true;
      code = kGzHeaderCode;
    } else {
      FStats.TotalBytes += job.Bytes;
    }
    if (!leftOut) {
      FHost.SetProgress(static_cast<int>(std::nearbyint(100.0 * static_cast<double>(i) / static_cast<double>(n) - 1.0)));
      job.TargetPath = JoinPath(FTarget, key);
      code = RestoreFile(job);
    }
    WaitWhilePaused();
    if (code != 0) AddFailure(info.FullPath, code);
    if (FAbort || !FRestoring) break;
  }
  FHost.SetProgress(101);
  std::string text = FormatText(_T("%u of %u files copied (%s of %s)"),
                                {std::to_string(FStats.Restored), std::to_string(n), SizeToStr(FStats.RestoredBytes),
                                 SizeToStr(FStats.TotalBytes)});
  if (FStats.Failed > 0) text += " - " + FormatText(_T("%u errors"), {std::to_string(FStats.Failed)});
  FinishRun(text);
  ClearCandidates();
}

}  // namespace tsr
