// Internal to the zip-aware model (ZipFsModel*.cpp): its node tree, an
// archive's folder index, and the helpers both files share.
#pragma once
#include <QDateTime>
#include <QFileIconProvider>
#include <QHash>
#include <QString>
#include <memory>
#include <vector>

#include "ui/shell/ZipFsModel.h"

namespace tsr {

// The folders of one archive, made from its member names in one pass, with
// a hash of the names in each folder. Rows are made from it only for the
// folders that are opened.
struct TArchiveIndex {
  struct TChild {
    QString Name;
    bool Folder = false;
    bool HasTime = false;
    uint32_t Time = 0;  // DOS date and time
    qint64 Size = 0;
    bool Encrypted = false;
  };
  struct TFolder {
    std::vector<TChild> Children;
    QHash<QString, int> Files, Folders;  // name -> index in Children, while the index is built
  };
  std::vector<std::unique_ptr<TFolder>> Store;
  QHash<QString, TFolder*> ByPath;  // relative path, "" for the top of the archive
};

struct TZipFsModel::TNode {
  QString Name;
  QString Path;  // empty for Virtual
  TShellKind Kind = TShellKind::Folder;
  TNode* Parent = nullptr;
  std::vector<std::unique_ptr<TNode>> Children;
  bool Loaded = false;
  bool Hidden = false;
  bool Link = false;
  bool Encrypted = false;  // a member stored encrypted, an .enc or .gze file
  int PlaceOrder = -1;     // >= 0: one of the user's places, listed first in this order
  qint64 Size = 0;
  QDateTime Modified;  // files and folders of the file system
  // Members of an archive keep their DOS time and are converted when shown:
  // a local time conversion per member would cost a hundred thousand of them.
  uint32_t DosTime = 0;
  bool HasDosTime = false;
  QDateTime ModifiedTime() const;
  std::shared_ptr<const TArchiveIndex> Index;  // an archive: its folders, once read
  int Pending = 0;                             // an archive: the read going on in the background
  mutable int RowHint = 0;                     // where this node was last found in Parent->Children

  bool IsFolder() const {
    return Kind == TShellKind::Virtual || Kind == TShellKind::Folder || Kind == TShellKind::Archive ||
           Kind == TShellKind::ArchiveFolder;
  }
  int Row() const {
    if (!Parent) return 0;
    // checked, so that a folder of many thousand rows is not searched row by row
    const auto& siblings = Parent->Children;
    if (RowHint >= 0 && static_cast<size_t>(RowHint) < siblings.size() && siblings[RowHint].get() == this)
      return RowHint;
    for (size_t i = 0; i < siblings.size(); ++i)
      if (siblings[i].get() == this) return RowHint = static_cast<int>(i);
    return 0;
  }
  QString Key() const { return Path.isEmpty() ? QStringLiteral("v:") + Name : Path; }
};

namespace zipfs {

using TNode = TZipFsModel::TNode;

// Qt hands the system whole paths, which it refuses from PATH_MAX on; such
// a path is reached in pieces from folder descriptors, as a restore reaches
// it, and is not watched (inotify takes whole paths only).
bool BeyondWholePaths(const QString& Path);
QString CleanPath(const QString& Path);
QString JoinPath(const QString& Dir, const QString& Name);
QDateTime DosToDateTime(uint32_t Dos);
QFileIconProvider& Icons();
// A row of the file system, and the top row of the network places.
// The backup's encrypted kinds: ".enc" and ".gze", in any letter case.
bool IsEncryptedName(const QString& Name);
std::unique_ptr<TNode> MakeFsNode(const QString& Path, const QString& Name);
std::unique_ptr<TNode> MakeNetworkNode();

}  // namespace zipfs
}  // namespace tsr
