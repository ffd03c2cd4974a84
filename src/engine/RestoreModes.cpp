// The three ways of choosing the files of a run: Files, Directory, Schedule.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "engine/EngineSupport.h"
#include "engine/RestoreJob.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "engine/StoredFile.h"
#include "util/ErrorCodes.h"
#include "platform/FileLayer.h"
#include "platform/PathAt.h"
#include "util/TextFormat.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipFileList.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipNames.h"
#include "format/zip/ZipProbe.h"

namespace tsr {

using namespace engine;

namespace {

// The gzip header's 0x2004: the read detail with the gzip operation.
constexpr TErrorCode kGzHeaderCode = TErrorCode::Of(opGzip, errRead);
// What Schedule mode takes off the size of an ".enc" file for salt, verifier and code.
constexpr int64_t kEncAllowance = 30;

// A job's kind, target name and size from the classifier; false when it is
// a gzip member whose header cannot be read. Opened as TClassifyAsk's.
template <typename TJob>  // the engine's TFileJob
bool ClassifyJob(const std::string& Source, const std::string& Name, bool Unpack, TJob& Job, std::string& TargetName,
                 std::shared_ptr<TOpenedSource>* Opened) {
  TClassifyAsk ask;
  ask.Unpack = Unpack;
  ask.WriteTime = true;
  ask.Open = Opened;
  const TStoredFile f = ClassifyStoredFile(Source, Name, ask);
  if (!f.HeaderRead) return false;
  Job.Kind = f.Kind;
  Job.Encrypted = f.Encrypted;
  Job.Bytes = f.Kind == TStorageKind::Encrypted ? f.Size - kEncAllowance : f.Size;
  Job.SourceTime = f.WriteTime;
  TargetName = f.Name;
  return true;
}

// The bytes a stored file adds to a run's size; none for a gzip member whose header cannot be read.
std::optional<int64_t> RunBytesOf(const std::string& Source, const std::string& Name, bool Unpack) {
  TClassifyAsk ask;
  ask.Unpack = Unpack;
  const TStoredFile f = ClassifyStoredFile(Source, Name, ask);
  if (!f.HeaderRead) return std::nullopt;
  return f.Kind == TStorageKind::Encrypted ? f.Size - kEncAllowance : f.Size;
}

}  // namespace

// ---------------------------------------------------------------- Files

namespace {

// A selected item of Files mode, with the archive its path runs through.
struct TNamedItem {
  std::string Path;     // as listed
  std::string Archive;  // empty: a stored file
  std::string Inner;    // the entry's path in the archive
};

// An archive that items of Files mode run through. It stays open from its
// first item to its last, so that its directory is read once per run
// however many of its entries the list names.
struct TNamedArchive {
  size_t LastItem = 0;  // the last item through it
  size_t UsedAt = 0;    // the item that used it last
  bool Tried = false;   // opened, or failed to open: Code and Message say why
  bool Open = false;
  TErrorCode Code;
  std::string Message;
  std::unique_ptr<TZipRead> Zip;  // while another archive is in use
  // the file entries by folded name, in directory order
  std::unordered_map<std::string, std::vector<int>> Entries;
};

// Archives kept open while the list runs through others: each holds a
// descriptor and its directory.
constexpr size_t kMaxParkedArchives = 16;
// Items looked at between two looks for a command before the first file.
constexpr size_t kItemsPerPoll = 1024;

}  // namespace

void TRestoreEngine::RestoreFiles() {
  if (!StartRun(false)) return;
  std::vector<TNamedItem> items;
  for (const TFileItem& item : Options.Items) {
    if (!item.Selected) continue;
    // a long list: Stop also comes through while it is looked at
    if (items.size() % kItemsPerPoll == kItemsPerPoll - 1 && !BetweenFiles()) break;
    TNamedItem named{item.Path, item.Path, {}};
    if (!SplitZipPath(named.Archive, named.Inner)) named.Archive.clear();
    items.push_back(std::move(named));
  }
  if (items.empty() && FRestoring) {
    FStats.End = TRunEnd::NothingToDo;
    EndRun(TRunNote::NoFilesSelected);
    return;
  }
  if (FHost.WantsRunSize() && FRestoring) {
    // a path through an archive has no size before the archive is read
    int64_t bytes = 0;
    for (size_t k = 0; k < items.size() && bytes >= 0; ++k) {
      if (k % kItemsPerPoll == kItemsPerPoll - 1 && !BetweenFiles()) break;
      const TNamedItem& item = items[k];
      std::optional<int64_t> size;
      if (item.Archive.empty()) size = RunBytesOf(item.Path, LastName(item.Path), Options.Unpack);
      if (!size)
        bytes = -1;
      else
        bytes += *size > 0 ? *size : 0;
    }
    FHost.RunSize(items.size(), bytes);
  }
  std::unordered_map<std::string, TNamedArchive> archives;
  for (size_t k = 0; k < items.size(); ++k)
    if (!items[k].Archive.empty()) archives[items[k].Archive].LastItem = k;
  std::string active;               // the archive in RZip
  std::vector<std::string> parked;  // the archives kept open meanwhile
  // Makes the archive of item K the one in RZip; false when it cannot be opened.
  auto useArchive = [&](const std::string& Archive, size_t K) -> TNamedArchive& {
    TNamedArchive& a = archives[Archive];
    a.UsedAt = K;
    if (active == Archive) return a;
    if (!active.empty()) {
      archives[active].Zip = std::move(RZip);
      parked.push_back(active);
      active.clear();
      if (parked.size() > kMaxParkedArchives) {
        // the one unused longest is closed; it is read again should it be named again
        auto oldest = std::min_element(parked.begin(), parked.end(), [&](const std::string& x, const std::string& y) {
          return archives[x].UsedAt < archives[y].UsedAt;
        });
        TNamedArchive& o = archives[*oldest];
        const size_t last = o.LastItem;
        o = TNamedArchive();
        o.LastItem = last;
        parked.erase(oldest);
      }
    }
    if (a.Zip) {
      parked.erase(std::find(parked.begin(), parked.end(), Archive));
      RZip = std::move(a.Zip);
      active = Archive;
    } else if (!a.Tried) {
      a.Tried = true;
      a.Open = OpenZip(Archive, a.Code, a.Message);
      if (a.Open) {
        active = Archive;
        const TZipFileList& dir = RZip->Directory();
        for (int i = 0; i < dir.Count(); ++i)
          if (!dir.Objects(i)->IsDir) a.Entries[FoldCase(dir.Strings(i))].push_back(i);
      }
    }
    // the password known now, as an archive opened now would have it
    if (active == Archive && RZip->Password() != CryptPwd) RZip->InitEncryption(CryptPwd, 0);
    return a;
  };
  // with one file selected its failure is shown at once and not counted
  const bool counted = items.size() >= 2;
  size_t next = 0;  // the first item not started
  for (size_t k = 0; k < items.size(); next = ++k) {
    if (!BetweenFiles()) break;
    const TNamedItem& item = items[k];
    const std::string& path = item.Path;
    FHost.FileStarted(path);
    std::string source = path, message;
    TErrorCode code;
    bool begun = true;  // false: a Stop came before anything of this item started
    if (!item.Archive.empty()) {
      DrainPending();  // an archive's entries run one by one
      source = item.Archive + ":" + item.Inner;
      TNamedArchive& a = useArchive(item.Archive, k);
      if (!a.Open) {
        source = item.Archive;
        code = a.Code;
        message = a.Message;
        // a Stop while its directory was read: nothing of it had started
        if (!FRestoring && code.Detail() == errUserBreak) {
          code = {};
          begun = false;
        }
      } else {
        auto named = a.Entries.find(FoldCase(item.Inner));
        if (named == a.Entries.end()) {
          // a source that was named and restores nothing is a failure, never a quiet success
          code = TErrorCode::Of(opZip, ecError, errNotFound);
          message = NotInArchiveText(item.Inner);
        } else {
          for (size_t e = 0; e < named->second.size(); ++e) {
            if (e > 0 && !BetweenFiles()) break;
            const int i = named->second[e];
            code = RestoreZipEntry(static_cast<size_t>(i), FTarget, RZip->Directory().Strings(i), source, message);
            if (FAbort || !FRestoring) break;
          }
        }
      }
      if (a.LastItem == k) {
        if (active == item.Archive) {
          CloseZip();
          active.clear();
        }
        archives.erase(item.Archive);
      }
    } else if (!FileExistsLong(path)) {
      FStats.LeftAlone++;  // vanished since it was listed
    } else {
      TFileJob job;
      job.Source = path;
      std::string targetName;
      if (!ClassifyJob(path, LastName(path), Options.Unpack, job, targetName,
                       SourceToOpen(job, StripTrailingDelims(FTarget)))) {
        code = kGzHeaderCode;
        message = GzHeaderFailureText(path);
      } else {
        job.TargetPath = JoinPath(FTarget, targetName);
        job.WithProgress = true;
        RestoreFile(job, [this, source, counted](TErrorCode Code, const std::string& Message) {
          if (!Code.Ok()) AddFailure(source, Code, Message, counted);
        });
      }
    }
    if (!code.Ok()) AddFailure(source, code, message, counted);
    if (FAbort || !FRestoring) {
      next = begun ? k + 1 : k;
      break;
    }
  }
  NotStarted(static_cast<int64_t>(items.size() - next));
  CloseZip();
  archives.clear();
  FinishRun();
}

// ---------------------------------------------------------------- Directory

void TRestoreEngine::RestoreDirectory() {
  if (!StartRun(true)) return;
  std::string path = Options.SelectedFolder, inner;
  if (SplitZipPath(path, inner))
    RestoreZipTree(path, inner, FTarget);
  else if (IsStoredArchive(path, path, TArchiveLook::Named))
    RestoreZipTree(path, std::string(), FTarget);  // an archive under another name
  else if (FileExistsLong(path))  // a file that is no archive: listing it would only say "not a folder"
    AddFailure(path, TErrorCode::Of(ecError, errOpen),
               IsSplitZipPart(path) ? SplitArchiveText(path) : NotFolderOrArchiveText(path));
  else
    RestoreTree(path, FTarget, std::string());
  FinishRun();
}

bool TRestoreEngine::IsTargetFolder(const std::string& Dir) const { return FTree.IsOpen() && FTree.IsRootFolder(Dir); }

void TRestoreEngine::FolderFailed(const std::string& Dir, int Errno) {
  AddFailure(Dir, TErrorCode::Of(ecError, errOpen), FolderFailureText(Errno));
}

void TRestoreEngine::RestoreTree(const std::string& SourceRoot, const std::string& TargetRoot, const std::string& Rel) {
  std::string sourceDir = Rel.empty() ? SourceRoot : JoinPath(SourceRoot, Rel);
  // the folder the user named may be a link; links below it are not followed
  if (!Rel.empty() && IsJunction(StripTrailingDelims(sourceDir), false)) return;
  // a target inside the source is not part of it
  if (!Rel.empty() && IsTargetFolder(sourceDir)) return;
  std::string targetDir = Rel.empty() ? TargetRoot : JoinPath(TargetRoot, Rel);
  std::string folderMessage;
  bool folderOk = true;
  if (!Options.DryRun && !Options.Verify) folderOk = MakeTargetFolder(targetDir, folderMessage);

  // one listing serves both passes: files first, then the sub-folders, each in name order
  std::vector<TDirEntry> entries;
  // a folder of many files still sees Pause and Stop while it is read
  const auto stopped = [this] { return !BetweenFiles(); };
  if (!ListFolder(sourceDir, entries, false, std::string(), false, stopped)) {
    if (errno != ECANCELED)
      FolderFailed(sourceDir, errno);
    else
      NotStarted(-1);  // a Stop while it was read
    return;
  }
  // a Stop or Cancel: a file from From on, or any folder, never starts
  const auto cutShort = [&](size_t From, bool FilesToo) {
    for (size_t k = From; k < entries.size(); ++k)
      if (entries[k].IsDir || FilesToo) return NotStarted(-1);
  };
  for (size_t k = 0; k < entries.size(); ++k) {
    const TDirEntry& e = entries[k];
    if (e.IsDir) continue;
    if (!BetweenFiles()) return cutShort(k, true);  // after a Stop nothing further starts
    std::string source = JoinPath(sourceDir, e.Name);
    FHost.FileStarted(source);
    TFileJob job;
    job.Source = source;
    std::string targetName;
    const bool classified = ClassifyJob(source, e.Name, Options.Unpack, job, targetName, SourceToOpen(job, targetDir));
    if (classified && !folderOk) {
      AddFailure(source, TErrorCode::Of(OperationOf(job.Kind, job.Encrypted), ecError, errCreate), folderMessage);
    } else if (!classified) {
      // one line of its own, without "Error restoring file: "
      AddFailure(source, kGzHeaderCode, GzHeaderFailureText(source), true, true);
    } else {
      job.TargetPath = JoinPath(targetDir, targetName);
      job.WithProgress = true;
      RestoreFile(job, [this, source](TErrorCode Code, const std::string& Message) {
        if (!Code.Ok()) AddFailure(source, Code, Message);
      });
    }
    if (FAbort || !FRestoring) {
      cutShort(k + 1, true);      // the files after it
      return cutShort(0, false);  // and the folders, which come after the files
    }
  }
  for (size_t k = 0; k < entries.size(); ++k) {
    const TDirEntry& e = entries[k];
    if (!e.IsDir) continue;
    if (!BetweenFiles()) return cutShort(k, false);
    RestoreTree(SourceRoot, TargetRoot, Rel.empty() ? e.Name : JoinPath(Rel, e.Name));
    if (FAbort || !FRestoring) return cutShort(k + 1, false);
  }
}

bool TRestoreEngine::MakeTargetFolder(const std::string& Folder, std::string& Message) {
  if (TargetRunning(Folder)) DrainPending();  // a file of that name still being written comes first
  if (!FTree.IsOpen() && DirectoryExistsLong(FTarget)) FTree.Open(FTarget);
  if (!FTree.IsOpen()) {
    Message = GetErrorText(TErrorCode::Of(ecError, errCreate));
    return false;
  }
  // a root (/, D:\ or \\?\D:\ on Windows) ends in its delimiter, another folder gets one
  std::string base = FTree.Root();
  if (base.empty() || (base.back() != PathDelim && base.back() != '/')) base += PathDelim;
  const std::string folder = StripTrailingDelims(Folder);
  if (folder + PathDelim == base || folder == base) return true;
  if (folder.size() <= base.size() || folder.compare(0, base.size(), base) != 0) {
    Message = GetErrorText(TErrorCode::Of(ecError, errCreate));
    return false;
  }
  TTreeFailure failure;
  if (FTree.OpenFolder(folder.substr(base.size()), true, failure)) return true;
  Message = TreeFailureText(failure);
  return false;
}

void TRestoreEngine::RestoreZipTree(const std::string& Archive, const std::string& Prefix,
                                    const std::string& TargetRoot) {
  TErrorCode code;
  std::string message;
  DrainPending();  // the files before the archive end first
  if (!OpenZip(Archive, code, message)) {
    // a Stop while its directory was read: nothing of it had started
    if (FRestoring || code.Detail() != errUserBreak)
      AddFailure(Archive, code, message);
    else
      NotStarted(-1);
    return;
  }
  std::string prefix = Prefix;
  while (!prefix.empty() && (prefix.back() == PathDelim || prefix.back() == '/')) prefix.pop_back();
  const TZipFileList& dir = RZip->Directory();
  if (FHost.WantsRunSize()) {
    // the directory holds every size: the run's totals cost one pass over it
    uint64_t files = 0;
    int64_t bytes = 0;
    for (int i = 0; i < dir.Count(); ++i) {
      const TPkHeader* hdr = dir.Objects(i);
      if (hdr->IsDir || !LiesBelow(StripTrailingDelims(dir.Strings(i)), prefix)) continue;
      ++files;
      bytes += hdr->USize > 0 ? hdr->USize : 0;
    }
    FHost.RunSize(files, bytes);
  }
  int next = dir.Count();  // the first entry not started
  for (int i = 0; i < dir.Count(); ++i) {
    if (!BetweenFiles()) {  // after a Stop nothing further starts
      next = i;
      break;
    }
    const std::string& name = dir.Strings(i);
    bool below = LiesBelow(StripTrailingDelims(name), prefix);
    if (dir.Objects(i)->IsDir) {
      // folders of the archive are rebuilt too, so empty ones are not lost;
      // a name that is never written is refused as a file of that name is
      std::string ignored;
      if (below && !IsSafeZipName(name))
        AddFailure(Archive + ":" + name, TErrorCode::Of(opZip, ecError, errExtract), UnsafeNameText(name));
      else if (below && !Options.DryRun && !Options.Verify)
        MakeTargetFolder(JoinPath(TargetRoot, StripTrailingDelims(name)), ignored);
      continue;
    }
    FHost.FileStarted(name);
    if (below) {
      std::string source = Archive + ":" + name;
      code = RestoreZipEntry(static_cast<size_t>(i), TargetRoot, name, source, message,
                             [this, source](TErrorCode Code, const std::string& Message) {
                               if (!Code.Ok()) AddFailure(source, Code, Message);
                             });
      if (!code.Ok()) AddFailure(source, code, message);
    }
    if (FAbort || !FRestoring) {
      next = i + 1;
      break;
    }
  }
  int64_t left = 0;
  for (int i = next; i < dir.Count(); ++i)
    if (!dir.Objects(i)->IsDir && LiesBelow(StripTrailingDelims(dir.Strings(i)), prefix)) ++left;
  NotStarted(left);
  CloseZip();
}

// ---------------------------------------------------------------- Schedule

void TRestoreEngine::PrepareSearch(uint32_t CutOff) {
  FSearch.Clear();
  FSearch.CutOff = CutOff;
  FSearch.Unpack = Options.Unpack;
  // a long search must still see Pause and Stop
  FSearch.Poll = [this] {
    if (FRestoring) {
      TakeRequests();
      WaitWhilePaused();
    }
    return !FStopped;
  };
  FSearch.NextRun = [this] {
    WaitWhilePaused();
    return FRestoring;
  };
  FSearch.SkipFolder = [this](const std::string& Dir) { return IsTargetFolder(Dir); };
  FSearch.FolderFailed = [this](const std::string& Dir, int Errno) { FolderFailed(Dir, Errno); };
}

void TRestoreEngine::RestoreFromSchedule() {
  if (!StartRun(true)) return;
  std::string source = Options.SelectedFolder;
  if (!source.empty()) source = AddPathDelimiter(source);

  FHost.Searching(true);
  PrepareSearch(CutOffTime(Options.Date));
  FSearch.Search(source, Options.RunMask, Options.DriveId);
  FHost.Searching(false);
  if (!FRestoring) {  // Stop during the search: no question, no summary
    FStats.End = TRunEnd::Stopped;
    FSearch.Clear();
    EndRun(TRunNote::None);
    return;
  }

  const size_t n = FSearch.Candidates().size();
  if (n == 0 && FStats.Failed > 0) {
    // folders that could not be read: their failures are the result
    FinishRun();
    FSearch.Clear();
    return;
  }
  if (n == 0) {
    FStats.End = TRunEnd::NothingToDo;
    EndRun(TRunNote::NoFilesFound);
    return;
  }
  if (!Options.DryRun && !Options.Verify && !Confirm(TStartQuery::TKind::FilesFound, n)) {
    FStats.End = TRunEnd::Declined;
    FSearch.Clear();
    EndRun(TRunNote::None);
    return;
  }
  FStats.HasTotalBytes = true;
  if (FHost.WantsRunSize()) {
    int64_t bytes = 0;
    size_t looked = 0;
    for (const TFileInfo& info : FSearch.Candidates()) {
      if (++looked % kItemsPerPoll == 0 && !BetweenFiles()) break;
      const std::optional<int64_t> size = RunBytesOf(info.FullPath, info.Key, Options.Unpack);
      if (size && *size > 0) bytes += *size;
    }
    FHost.RunSize(n, bytes);
  }
  size_t next = n;  // the first candidate not started
  for (size_t i = 0; i < n; ++i) {
    if (!BetweenFiles()) {
      next = i;
      break;
    }
    const TFileInfo info = FSearch.Candidates()[i];
    FHost.FileStarted(info.Key);
    TFileJob job;
    job.Source = info.FullPath;
    // the bar shows the run here; a host with run totals also takes each file's bytes
    job.WithProgress = FHost.WantsRunSize();
    std::string key;
    // after each file: a Pause holds the run before its failure is recorded
    auto done = [this, full = info.FullPath](TErrorCode Code, const std::string& Message) {
      WaitWhilePaused();
      if (!Code.Ok()) AddFailure(full, Code, Message);
    };
    if (!ClassifyJob(info.FullPath, info.Key, Options.Unpack, job, key,
                     SourceToOpen(job, ParentFolder(JoinPath(FTarget, info.Key))))) {
      done(kGzHeaderCode, std::string());
    } else {
      FStats.TotalBytes += job.Bytes;
      FHost.ProgressChanged(
          static_cast<int>(std::nearbyint(100.0 * static_cast<double>(i) / static_cast<double>(n) - 1.0)));
      job.TargetPath = JoinPath(FTarget, key);
      RestoreFile(job, done);
    }
    if (FAbort || !FRestoring) {
      next = i + 1;
      break;
    }
  }
  NotStarted(static_cast<int64_t>(n - next));
  FHost.ProgressChanged(101);
  FStats.Found = n;
  FinishRun();
  FSearch.Clear();
}

}  // namespace tsr
