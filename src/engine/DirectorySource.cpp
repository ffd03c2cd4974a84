// Directory mode: a source folder's tree, or an archive's entries below a path.
#include "engine/DirectorySource.h"

#include <cerrno>
#include <vector>

#include "engine/EngineSupport.h"
#include "engine/ModeSource.h"
#include "engine/RestoreJob.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "platform/FileLayer.h"
#include "platform/PathAt.h"
#include "util/TextFormat.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipNames.h"
#include "format/zip/ZipProbe.h"

namespace tsr {

using namespace engine;

void TDirectorySource::Run() {
  TRestoreEngine& e = FEngine;
  if (!e.StartRun(true)) return;
  std::string path = e.Options.SelectedFolder, inner;
  if (SplitZipPath(path, inner))
    ZipTree(path, inner, e.FTarget);
  else if (IsStoredArchive(path, path, TArchiveLook::Named))
    ZipTree(path, std::string(), e.FTarget);  // an archive under another name
  else if (FileExistsLong(path))              // a file that is no archive: listing it would only say "not a folder"
    e.AddFailure(path, TErrorCode::Of(ecError, errOpen),
                 IsSplitZipPart(path) ? SplitArchiveText(path) : NotFolderOrArchiveText(path));
  else
    Tree(path, e.FTarget, std::string());
  e.FinishRun();
}

void TDirectorySource::Tree(const std::string& SourceRoot, const std::string& TargetRoot, const std::string& Rel) {
  TRestoreEngine& e = FEngine;
  std::string sourceDir = Rel.empty() ? SourceRoot : JoinPath(SourceRoot, Rel);
  // the folder the user named may be a link; links below it are not followed
  if (!Rel.empty() && IsJunction(StripTrailingDelims(sourceDir), false)) return;
  // a target inside the source is not part of it
  if (!Rel.empty() && e.IsTargetFolder(sourceDir)) return;
  // the names left out of every path are left out of the folders too
  std::string kept = Rel;
  StripComponents(kept, e.Options.StripComponents);
  std::string targetDir = kept.empty() ? TargetRoot : JoinPath(TargetRoot, kept);
  std::string folderMessage;
  bool folderOk = true;
  if (!e.Options.DryRun && !e.Options.Verify) folderOk = e.MakeTargetFolder(targetDir, folderMessage);

  // one listing serves both passes: files first, then the sub-folders, each in name order
  std::vector<TDirEntry> entries;
  // a folder of many files still sees Pause and Stop while it is read
  const auto stopped = [&e] { return !e.BetweenFiles(); };
  if (!ListFolder(sourceDir, entries, false, std::string(), false, stopped)) {
    if (errno != ECANCELED)
      e.FolderFailed(sourceDir, errno);
    else
      e.NotStarted(-1);  // a Stop while it was read
    return;
  }
  // a Stop or Cancel: a file from From on, or any folder, never starts
  const auto cutShort = [&](size_t From, bool FilesToo) {
    for (size_t k = From; k < entries.size(); ++k)
      if (entries[k].IsDir || FilesToo) return e.NotStarted(-1);
  };
  for (size_t k = 0; k < entries.size(); ++k) {
    const TDirEntry& d = entries[k];
    if (d.IsDir) continue;
    if (!e.BetweenFiles()) return cutShort(k, true);  // after a Stop nothing further starts
    std::string source = JoinPath(sourceDir, d.Name);
    e.FHost.FileStarted(source);
    TRestoreEngine::TFileJob job;
    job.Source = source;
    std::string targetName;
    const bool classified =
        ClassifyJob(source, d.Name, e.Options.Unpack, job, targetName, e.SourceToOpen(job, targetDir));
    std::string rel = Rel.empty() ? targetName : JoinPath(Rel, targetName);  // below the target
    if (classified && !folderOk) {
      e.AddFailure(source, TErrorCode::Of(OperationOf(job.Kind, job.Encrypted), ecError, errCreate), folderMessage);
    } else if (!classified) {
      // one line of its own, without "Error restoring file: "
      e.AddFailure(source, kGzHeaderCode, GzHeaderFailureText(source), true, true);
    } else if (const TPathTake take = TakePath(e.Options, rel); take != TPathTake::Take) {
      if (take == TPathTake::TooShallow) e.FileLeftAlone(source, std::string(), TFileOutcome::TooShallow);
    } else {
      job.TargetPath = JoinPath(TargetRoot, rel);
      job.WithProgress = true;
      e.RestoreFile(job, [engine = &e, source](TErrorCode Code, const std::string& Message) {
        if (!Code.Ok()) engine->AddFailure(source, Code, Message);
      });
    }
    if (e.FAbort || !e.FRestoring) {
      cutShort(k + 1, true);      // the files after it
      return cutShort(0, false);  // and the folders, which come after the files
    }
  }
  for (size_t k = 0; k < entries.size(); ++k) {
    const TDirEntry& d = entries[k];
    if (!d.IsDir) continue;
    if (!e.BetweenFiles()) return cutShort(k, false);
    const std::string below = Rel.empty() ? d.Name : JoinPath(Rel, d.Name);
    if (e.Options.Filter.SkipsFolder(below)) continue;  // nothing below it is wanted: not even listed
    Tree(SourceRoot, TargetRoot, below);
    if (e.FAbort || !e.FRestoring) return cutShort(k + 1, false);
  }
}

void TDirectorySource::ZipTree(const std::string& Archive, const std::string& Prefix, const std::string& TargetRoot) {
  TRestoreEngine& e = FEngine;
  TErrorCode code;
  std::string message;
  e.DrainPending();  // the files before the archive end first
  if (!e.OpenZip(Archive, code, message)) {
    // a Stop while its directory was read: nothing of it had started
    if (e.FRestoring || code.Detail() != errUserBreak)
      e.AddFailure(Archive, code, message);
    else
      e.NotStarted(-1);
    return;
  }
  std::string prefix = Prefix;
  while (!prefix.empty() && (prefix.back() == PathDelim || prefix.back() == '/')) prefix.pop_back();
  const TZipFileList& dir = e.RZip->Directory();
  // the files of the run: below the prefix and wanted by the filter
  const auto taken = [&](int i) {
    const std::string& name = dir.Strings(i);
    return !dir.Objects(i)->IsDir && LiesBelow(StripTrailingDelims(name), prefix) &&
           (e.Options.Filter.Empty() || e.Options.Filter.Wants(name));
  };
  if (e.FHost.WantsRunSize()) {
    // the directory holds every size: the run's totals cost one pass over it
    uint64_t files = 0;
    int64_t bytes = 0;
    for (int i = 0; i < dir.Count(); ++i) {
      const TPkHeader* hdr = dir.Objects(i);
      if (!taken(i)) continue;
      ++files;
      bytes += hdr->USize > 0 ? hdr->USize : 0;
    }
    e.FHost.RunSize(files, bytes);
  }
  int next = dir.Count();  // the first entry not started
  for (int i = 0; i < dir.Count(); ++i) {
    if (!e.BetweenFiles()) {  // after a Stop nothing further starts
      next = i;
      break;
    }
    const std::string& name = dir.Strings(i);
    bool below = LiesBelow(StripTrailingDelims(name), prefix);
    if (dir.Objects(i)->IsDir) {
      // folders of the archive are rebuilt too, so empty ones are not lost;
      // a name that is never written is refused as a file of that name is
      std::string ignored, folder = StripTrailingDelims(name);
      below = below && !e.Options.Filter.SkipsFolder(folder);
      if (below && !IsSafeZipName(name))
        e.AddFailure(Archive + ":" + name, TErrorCode::Of(opZip, ecError, errExtract), UnsafeNameText(name));
      else if (below && !e.Options.DryRun && !e.Options.Verify && StripComponents(folder, e.Options.StripComponents))
        e.MakeTargetFolder(JoinPath(TargetRoot, folder), ignored);
      continue;
    }
    e.FHost.FileStarted(name);
    if (!taken(i)) continue;
    std::string rel = name;
    if (TakePath(e.Options, rel) == TPathTake::TooShallow) {
      e.FileLeftAlone(Archive + ":" + name, std::string(), TFileOutcome::TooShallow);
    } else {
      std::string source = Archive + ":" + name;
      code = e.RestoreZipEntry(static_cast<size_t>(i), TargetRoot, rel, source, message,
                               [engine = &e, source](TErrorCode Code, const std::string& Message) {
                                 if (!Code.Ok()) engine->AddFailure(source, Code, Message);
                               });
      if (!code.Ok()) e.AddFailure(source, code, message);
    }
    if (e.FAbort || !e.FRestoring) {
      next = i + 1;
      break;
    }
  }
  int64_t left = 0;
  for (int i = next; i < dir.Count(); ++i)
    if (taken(i)) ++left;
  e.NotStarted(left);
  e.CloseZip();
}

}  // namespace tsr
