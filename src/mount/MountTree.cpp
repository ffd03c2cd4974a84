#include "mount/MountTree.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "crypto/AesLib.h"
#include "engine/EngineSupport.h"
#include "engine/RestoreMain.h"
#include "engine/RunSearch.h"
#include "engine/StoredFile.h"
#include "platform/FileLayer.h"
#include "util/FtGlobal.h"
#include "util/Translate.h"
#include "format/zip/ZipArchive.h"
#include "format/zip/ZipEntry.h"
#include "format/zip/ZipNames.h"

namespace tsr::mount {

using namespace engine;

namespace {

constexpr const char* kLatest = "latest";

std::vector<std::string> Components(const std::string& Path) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i <= Path.size()) {
    size_t j = Path.find('/', i);
    if (j == std::string::npos) j = Path.size();
    // "." names nothing of its own; a zip may still carry it
    if (j > i && !(j == i + 1 && Path[i] == '.')) out.push_back(Path.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

std::string DayName(uint32_t UnixTime) {
  const time_t t = UnixTime;
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

}  // namespace

TMountTree::TMountTree(std::string Backup, std::string RunMask, std::string DriveId, std::string Password)
    : FBackup(std::move(Backup)),
      FRunMask(std::move(RunMask)),
      FDriveId(std::move(DriveId)),
      FPassword(std::move(Password)) {
  FRoot.Id = 1;
}

bool TMountTree::Scan(std::string& Error) {
  std::vector<TDirEntry> runs;
  const std::string source = AddPathDelimiter(FBackup);
  if (!ListFolder(source, runs, true, FRunMask, true)) {
    Error = FBackup + ": " + std::strerror(errno);
    return false;
  }
  std::map<std::string, uint32_t> days;  // day -> its newest run folder's time
  for (const TDirEntry& e : runs) {
    if (!e.IsDir) continue;
    uint32_t& t = days[DayName(e.Time)];
    t = std::max(t, e.Time);
    FLatest = std::max(FLatest, e.Time);
  }
  if (days.empty()) {
    Error = Tr("No files found!");
    return false;
  }
  for (const auto& day : days) FDays.push_back(day.first);
  FRoot.Time = FLatest;
  for (const std::string& d : FDays) {
    TRestoreDate date;
    date.Year = std::stoi(d.substr(0, 4));
    date.Month = static_cast<unsigned>(std::stoi(d.substr(5, 2)));
    date.Day = static_cast<unsigned>(std::stoi(d.substr(8, 2)));
    FDayCutOff[d] = CutOffTime(date);
    TMountNode* n = NewNode(FRoot, d, TMountNode::TType::Dir);
    n->Loaded = false;
    n->Time = days[d];
  }
  TMountNode* latest = NewNode(FRoot, kLatest, TMountNode::TType::Dir);
  latest->Loaded = false;
  FDayCutOff[kLatest] = uint64_t{1} << 32;
  return true;
}

TMountNode* TMountTree::NewNode(TMountNode& Parent, const std::string& Name, TMountNode::TType Type) {
  auto node = std::make_unique<TMountNode>();
  node->Type = Type;
  node->Id = FNextId++;
  node->Time = Parent.Time;
  TMountNode* raw = node.get();
  Parent.Children[Name] = std::move(node);
  return raw;
}

void TMountTree::Build(TMountNode& DayRoot, uint64_t CutOff) {
  TRunSearch search;
  search.CutOff = CutOff;
  search.Search(AddPathDelimiter(FBackup), FRunMask, FDriveId);
  for (const TRunCandidate& c : search.Candidates()) {
    TClassifyAsk ask;  // the name decides; only a name a zip may go under is looked inside
    ask.GzHeader = ask.Size = false;
    ask.Archive = TArchiveLook::ByName;
    const TStoredFile f = ClassifyStoredFile(c.FullPath, c.Key, ask);
    const std::vector<std::string> parts = Components(f.Name);
    if (parts.empty()) continue;
    TMountNode* dir = &DayRoot;
    std::vector<TMountNode*> path{dir};
    bool blocked = false;
    for (size_t i = 0; i + 1 < parts.size() && !blocked; ++i) {
      auto it = dir->Children.find(parts[i]);
      if (it == dir->Children.end())
        dir = NewNode(*dir, parts[i], TMountNode::TType::Dir);
      else if (it->second->Type == TMountNode::TType::Dir)
        dir = it->second.get();
      else
        blocked = true;  // a file of that name came first
      path.push_back(dir);
    }
    // the search keeps the newest of the versions that restore to one name;
    // of two files that still meet (a file where a folder goes), Schedule
    // mode restores the first and refuses the other, and so does the mount
    if (blocked || dir->Children.count(parts.back())) continue;
    TMountNode* n = NewNode(*dir, parts.back(), f.Archive ? TMountNode::TType::Archive : TMountNode::TType::File);
    n->Source = c.FullPath;
    n->Time = c.TimeStamp;
    if (n->Type == TMountNode::TType::Archive) {
      n->Loaded = false;
    } else {
      n->Kind = f.Kind;
      n->Encrypted = f.Encrypted;
    }
    for (TMountNode* p : path) p->Time = std::max(p->Time, c.TimeStamp);
  }
  DayRoot.Loaded = true;
}

void TMountTree::LoadArchive(TMountNode& Node) {
  Node.Loaded = true;
  try {
    TZipRead zip(Node.Source);
    // a damaged archive shows as an empty folder; reading it says nothing more
    if (!zip.ReadDirectory().Ok()) return;
    for (int i = 0; i < zip.Directory().Count(); ++i) {
      const TPkHeader& h = *zip.Directory().Objects(i);
      const std::string& name = zip.Directory().Strings(i);
      if (!IsSafeZipName(name) || h.IsLink()) continue;
      const std::vector<std::string> parts = Components(name);
      if (parts.empty()) continue;
      TMountNode* dir = &Node;
      bool blocked = false;
      const size_t dirs = h.IsDir ? parts.size() : parts.size() - 1;
      for (size_t k = 0; k < dirs && !blocked; ++k) {
        auto it = dir->Children.find(parts[k]);
        if (it == dir->Children.end())
          dir = NewNode(*dir, parts[k], TMountNode::TType::Dir);
        else if (it->second->Type == TMountNode::TType::Dir)
          dir = it->second.get();
        else
          blocked = true;
      }
      if (blocked || h.IsDir || dir->Children.count(parts.back())) continue;
      TMountNode* n = NewNode(*dir, parts.back(), TMountNode::TType::File);
      n->Source = Node.Source;
      n->Kind = TStorageKind::ZipEntry;
      n->EntryName = name;
      n->EntryIndex = i;
      n->Time = h.UnixTime();
      n->Encrypted = h.Encrypted();
      n->Size = h.USize;
      n->SizeExact = true;
    }
  } catch (const std::exception&) {
    // a damaged archive shows as an empty folder; reading it says nothing more
  }
}

TMountNode* TMountTree::Lookup(const std::string& Path) {
  TMountNode* node = &FRoot;
  std::string top;
  for (const std::string& part : Components(Path)) {
    if (!node->IsDirLike()) return nullptr;
    if (!node->Loaded) {
      if (node->Type == TMountNode::TType::Archive)
        LoadArchive(*node);
      else
        Build(*node, FDayCutOff[top]);
    }
    if (top.empty()) top = part;
    auto it = node->Children.find(part);
    if (it == node->Children.end()) return nullptr;
    node = it->second.get();
  }
  if (node->IsDirLike() && !node->Loaded) {
    if (node->Type == TMountNode::TType::Archive)
      LoadArchive(*node);
    else
      Build(*node, FDayCutOff[top]);
  }
  return node;
}

void TMountTree::FillSize(TMountNode& Node) {
  if (Node.Size >= 0 || Node.Type != TMountNode::TType::File) return;
  TClassifyAsk ask;
  const TStoredFile f = ClassifyStoredFile(Node.Source, Node.Source, ask);
  if (!f.HeaderRead) {
    Node.Size = 0;
  } else if (f.Kind == TStorageKind::Encrypted) {
    // the stream has no length field: salt, verifier and code come off the stored size
    int64_t overhead = 28;
    if (!FPassword.empty()) {
      TEncryption e(FPassword, 0, 4096);
      overhead = e.GetHeaderSize() + e.GetTrailerSize();
    }
    Node.Size = std::max<int64_t>(0, f.Size - overhead);
  } else {
    Node.Size = std::max<int64_t>(0, f.Size);
    Node.Encrypted = Node.Encrypted || f.Encrypted;
    Node.SizeExact = true;
  }
}

void TMountTree::SetExactSize(TMountNode& Node, int64_t Size) {
  Node.Size = Size;
  Node.SizeExact = true;
}

}  // namespace tsr::mount
