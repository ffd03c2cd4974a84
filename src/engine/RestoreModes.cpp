// The three modes of a run: each has a source of its own (FilesSource,
// DirectorySource, ScheduleSource) that hands its files to the one executor;
// here are what the sources share of the engine.
#include <cerrno>
#include <optional>
#include <string>

#include "engine/DirectorySource.h"
#include "engine/EngineSupport.h"
#include "engine/FilesSource.h"
#include "engine/ModeSource.h"
#include "engine/RestoreMain.h"
#include "engine/RunText.h"
#include "engine/ScheduleSource.h"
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

std::optional<int64_t> engine::RunBytesOf(const std::string& Source, const std::string& Name, bool Unpack) {
  TClassifyAsk ask;
  ask.Unpack = Unpack;
  const TStoredFile f = ClassifyStoredFile(Source, Name, ask);
  if (!f.HeaderRead) return std::nullopt;
  return f.Kind == TStorageKind::Encrypted ? f.Size - kEncAllowance : f.Size;
}

void TRestoreEngine::RestoreFiles() { TFilesSource(*this).Run(); }

void TRestoreEngine::RestoreDirectory() { TDirectorySource(*this).Run(); }

void TRestoreEngine::RestoreFromSchedule() { TScheduleSource(*this).Run(); }

bool TRestoreEngine::IsTargetFolder(const std::string& Dir) const { return FTree.IsOpen() && FTree.IsRootFolder(Dir); }

void TRestoreEngine::FolderFailed(const std::string& Dir, int Errno) {
  AddFailure(Dir, TErrorCode::Of(ecError, errOpen), FolderFailureText(Errno));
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

void TRestoreEngine::PrepareSearch(TRunSearch& Search, uint32_t CutOff) {
  Search.Clear();
  Search.CutOff = CutOff;
  Search.Unpack = Options.Unpack;
  // a long search must still see Pause and Stop
  Search.Poll = [this] {
    if (FRestoring) {
      TakeRequests();
      WaitWhilePaused();
    }
    return !FStopped;
  };
  Search.NextRun = [this] {
    WaitWhilePaused();
    return FRestoring;
  };
  Search.SkipFolder = [this](const std::string& Dir) { return IsTargetFolder(Dir); };
  Search.FolderFailed = [this](const std::string& Dir, int Errno) { FolderFailed(Dir, Errno); };
}

}  // namespace tsr
