// Files mode: the items of the list, one by one or alongside each other.
#include "engine/FilesSource.h"

#include <algorithm>
#include <optional>

#include "engine/EngineSupport.h"
#include "engine/ModeSource.h"
#include "engine/RestoreJob.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "platform/FileLayer.h"
#include "platform/PathAt.h"
#include "util/TextFormat.h"
#include "format/zip/ZipArchive.h"

namespace tsr {

using namespace engine;

namespace {

// Archives kept open while the list runs through others: each holds a
// descriptor and its directory.
constexpr size_t kMaxParkedArchives = 16;

}  // namespace

TFilesSource::~TFilesSource() = default;

bool TFilesSource::Collect() {
  TRestoreEngine& e = FEngine;
  for (const TFileItem& item : e.Options.Items) {
    if (!item.Selected) continue;
    // a long list: Stop also comes through while it is looked at
    if (FItems.size() % kItemsPerPoll == kItemsPerPoll - 1 && !e.BetweenFiles()) break;
    TNamedItem named{item.Path, item.Path, {}};
    if (!SplitZipPath(named.Archive, named.Inner)) named.Archive.clear();
    FItems.push_back(std::move(named));
  }
  if (FItems.empty() && e.FRestoring) {
    e.FStats.End = TRunEnd::NothingToDo;
    e.EndRun(TRunNote::NoFilesSelected);
    return false;
  }
  return true;
}

void TFilesSource::ReportSize() {
  TRestoreEngine& e = FEngine;
  // a path through an archive has no size before the archive is read
  int64_t bytes = 0;
  uint64_t files = 0;
  TClassifyAsk byName;  // the restored name, which the filter takes, needs no look
  byName.Unpack = e.Options.Unpack;
  byName.GzHeader = byName.Size = false;
  for (size_t k = 0; k < FItems.size(); ++k) {
    if (k % kItemsPerPoll == kItemsPerPoll - 1 && !e.BetweenFiles()) break;
    const TNamedItem& item = FItems[k];
    if (!e.Options.Filter.Empty() &&
        !e.Options.Filter.Wants(item.Archive.empty() ? ClassifyStoredFile(item.Path, LastName(item.Path), byName).Name
                                                     : item.Inner))
      continue;
    ++files;
    if (bytes < 0) continue;
    std::optional<int64_t> size;
    if (item.Archive.empty()) size = RunBytesOf(item.Path, LastName(item.Path), e.Options.Unpack);
    if (!size)
      bytes = -1;
    else
      bytes += *size > 0 ? *size : 0;
  }
  e.FHost.RunSize(e.Options.Filter.Empty() ? FItems.size() : files, bytes);
}

TFilesSource::TNamedArchive& TFilesSource::UseArchive(const std::string& Archive, size_t K) {
  TRestoreEngine& e = FEngine;
  TNamedArchive& a = FArchives[Archive];
  a.UsedAt = K;
  if (FActive == Archive) return a;
  if (!FActive.empty()) {
    FArchives[FActive].Zip = std::move(e.RZip);
    FParked.push_back(FActive);
    FActive.clear();
    if (FParked.size() > kMaxParkedArchives) {
      // the one unused longest is closed; it is read again should it be named again
      auto oldest = std::min_element(FParked.begin(), FParked.end(), [&](const std::string& x, const std::string& y) {
        return FArchives[x].UsedAt < FArchives[y].UsedAt;
      });
      TNamedArchive& o = FArchives[*oldest];
      const size_t last = o.LastItem;
      o = TNamedArchive();
      o.LastItem = last;
      FParked.erase(oldest);
    }
  }
  if (a.Zip) {
    FParked.erase(std::find(FParked.begin(), FParked.end(), Archive));
    e.RZip = std::move(a.Zip);
    FActive = Archive;
  } else if (!a.Tried) {
    a.Tried = true;
    a.Open = e.OpenZip(Archive, a.Code, a.Message);
    if (a.Open) {
      FActive = Archive;
      const TZipFileList& dir = e.RZip->Directory();
      for (int i = 0; i < dir.Count(); ++i)
        if (!dir.Objects(i)->IsDir) a.Entries[FoldCase(dir.Strings(i))].push_back(i);
    }
  }
  // the password known now, as an archive opened now would have it
  if (FActive == Archive && e.RZip->Password() != e.CryptPwd) e.RZip->InitEncryption(e.CryptPwd, 0);
  return a;
}

bool TFilesSource::RestoreItem(size_t K, bool Counted, bool& Begun) {
  TRestoreEngine& e = FEngine;
  const TNamedItem& item = FItems[K];
  const std::string& path = item.Path;
  e.FHost.FileStarted(path);
  std::string source = path, message;
  TErrorCode code;
  Begun = true;  // false: a Stop came before anything of this item started
  if (!item.Archive.empty()) {
    e.DrainPending();  // an archive's entries run one by one
    source = item.Archive + ":" + item.Inner;
    TNamedArchive& a = UseArchive(item.Archive, K);
    if (!a.Open) {
      source = item.Archive;
      code = a.Code;
      message = a.Message;
      // a Stop while its directory was read: nothing of it had started
      if (!e.FRestoring && code.Detail() == errUserBreak) {
        code = {};
        Begun = false;
      }
    } else {
      auto named = a.Entries.find(FoldCase(item.Inner));
      if (named == a.Entries.end()) {
        // a source that was named and restores nothing is a failure, never a quiet success
        code = TErrorCode::Of(opZip, ecError, errNotFound);
        message = NotInArchiveText(item.Inner);
      } else {
        for (size_t n = 0; n < named->second.size(); ++n) {
          if (n > 0 && !e.BetweenFiles()) break;
          const int i = named->second[n];
          std::string rel = e.RZip->Directory().Strings(i);
          const TPathTake take = TakePath(e.Options, rel);
          if (take == TPathTake::TooShallow) e.FileLeftAlone(source, std::string(), TFileOutcome::TooShallow);
          if (take != TPathTake::Take) continue;
          code = e.RestoreZipEntry(static_cast<size_t>(i), e.FTarget, rel, source, message);
          if (e.FAbort || !e.FRestoring) break;
        }
      }
    }
    if (a.LastItem == K) {
      if (FActive == item.Archive) {
        e.CloseZip();
        FActive.clear();
      }
      FArchives.erase(item.Archive);
    }
  } else if (!FileExistsLong(path)) {
    e.FStats.LeftAlone++;  // vanished since it was listed
  } else {
    TRestoreEngine::TFileJob job;
    job.Source = path;
    std::string targetName;
    if (!ClassifyJob(path, LastName(path), e.Options.Unpack, job, targetName,
                     e.SourceToOpen(job, StripTrailingDelims(e.FTarget)))) {
      code = kGzHeaderCode;
      message = GzHeaderFailureText(path);
    } else if (const TPathTake take = TakePath(e.Options, targetName); take != TPathTake::Take) {
      if (take == TPathTake::TooShallow) e.FileLeftAlone(path, std::string(), TFileOutcome::TooShallow);
    } else {
      job.TargetPath = JoinPath(e.FTarget, targetName);
      job.WithProgress = true;
      e.RestoreFile(job, [engine = &e, source, Counted](TErrorCode Code, const std::string& Message) {
        if (!Code.Ok()) engine->AddFailure(source, Code, Message, Counted);
      });
    }
  }
  if (!code.Ok()) e.AddFailure(source, code, message, Counted);
  return !e.FAbort && e.FRestoring;
}

void TFilesSource::Run() {
  TRestoreEngine& e = FEngine;
  if (!e.StartRun(false)) return;
  if (!Collect()) return;
  if (e.FHost.WantsRunSize() && e.FRestoring) ReportSize();
  for (size_t k = 0; k < FItems.size(); ++k)
    if (!FItems[k].Archive.empty()) FArchives[FItems[k].Archive].LastItem = k;
  // with one file selected its failure is shown at once and not counted
  const bool counted = FItems.size() >= 2;
  size_t next = 0;  // the first item not started
  for (size_t k = 0; k < FItems.size(); next = ++k) {
    if (!e.BetweenFiles()) break;
    bool begun = true;
    if (!RestoreItem(k, counted, begun)) {
      next = begun ? k + 1 : k;
      break;
    }
  }
  e.NotStarted(static_cast<int64_t>(FItems.size() - next));
  e.CloseZip();
  FArchives.clear();
  e.FinishRun();
}

}  // namespace tsr
