#include "ui/shell/ZipFsModel.h"

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <map>

#include "startup/PlaceHolders.h"
#include "ui/AppStart.h"
#include "ui/dialogs/DialogText.h"
#include "util/FileLayer.h"
#include "util/TextFormat.h"
#include "workers/Zip.h"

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
  int PlaceOrder = -1;  // >= 0: one of the user's places, listed first in this order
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

namespace {

using TNode = TZipFsModel::TNode;

const QStringList& NetworkTypes() {
  static const QStringList types = {
      QStringLiteral("nfs"),        QStringLiteral("nfs4"),           QStringLiteral("cifs"),
      QStringLiteral("smbfs"),      QStringLiteral("smb3"),           QStringLiteral("ncpfs"),
      QStringLiteral("fuse.sshfs"), QStringLiteral("sshfs"),          QStringLiteral("9p"),
      QStringLiteral("afs"),        QStringLiteral("davfs"),          QStringLiteral("fuse.davfs2"),
      QStringLiteral("glusterfs"),  QStringLiteral("fuse.glusterfs"), QStringLiteral("ceph"),
      QStringLiteral("fuse.rclone")};
  return types;
}

// /proc/mounts escapes blanks and the like as \ooo.
QString DecodeMountField(const QString& Field) {
  const QByteArray raw = Field.toUtf8();
  QByteArray out;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\\' && i + 3 < raw.size()) {
      const QByteArray oct = raw.mid(i + 1, 3);
      const bool digits = std::all_of(oct.begin(), oct.end(), [](char c) { return c >= '0' && c <= '7'; });
      if (digits) {
        out.append(static_cast<char>(oct.toInt(nullptr, 8)));
        i += 3;
        continue;
      }
    }
    out.append(raw[i]);
  }
  return QString::fromUtf8(out);
}

QString CleanPath(const QString& Path) {
  if (Path.isEmpty()) return Path;
  QString p = QDir::cleanPath(Path);
  return p;
}

QString JoinPath(const QString& Dir, const QString& Name) {
  return Dir.endsWith(u'/') ? Dir + Name : Dir + u'/' + Name;
}

QDateTime DosToDateTime(uint32_t Dos) {
  int64_t secs = 0;
  if (!DosDateTimeToUnixSeconds(Dos, secs)) return {};
  return QDateTime::fromSecsSinceEpoch(secs);
}

QFileIconProvider& Icons() {
  static QFileIconProvider provider;
  return provider;
}

}  // namespace

QStringList ParseNetworkMounts(const QString& MountsText) {
  QStringList out;
  for (const QString& line : MountsText.split(u'\n', Qt::SkipEmptyParts)) {
    const QStringList f = line.split(QRegularExpression(QStringLiteral("[ \t]+")), Qt::SkipEmptyParts);
    if (f.size() < 3) continue;
    const QString type = f[2].toLower();
    bool net = NetworkTypes().contains(type) || type.startsWith(QStringLiteral("nfs")) ||
               type.startsWith(QStringLiteral("smb"));
    if (!net) continue;
    const QString dir = DecodeMountField(f[1]);
    if (!out.contains(dir)) out << dir;
  }
  return out;
}

QStringList NetworkMounts() {
  QFile f(QStringLiteral("/proc/mounts"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return ParseNetworkMounts(QString::fromUtf8(f.readAll()));
}

bool IsZipName(const QString& Name) { return Name.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive); }

TZipFsModel::TZipFsModel(QObject* Parent) : QAbstractItemModel(Parent), FInvisible(std::make_unique<TNode>()) {
  FInvisible->Kind = TShellKind::Virtual;
  FInvisible->Loaded = true;
  FWatcher = new QFileSystemWatcher(this);
  connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, &TZipFsModel::OnDirectoryChanged);
  SetRoot(QString::fromLatin1(rfMyComputer));
}

TZipFsModel::~TZipFsModel() {
  // readers still at work hand their result to nobody
  for (QThread* r : FReaders) {
    r->disconnect(this);
    r->wait();
    delete r;
  }
}

static std::unique_ptr<TNode> MakeFsNode(const QString& Path, const QString& Name) {
  auto n = std::make_unique<TNode>();
  n->Path = Path;
  n->Name = Name;
  const QFileInfo fi(Path);
  n->Link = fi.isSymLink();
  n->Hidden = Name.startsWith(u'.');
  n->Modified = fi.lastModified();
  if (fi.isDir()) {
    n->Kind = TShellKind::Folder;
  } else {
    n->Kind = IsZipName(Name) ? TShellKind::Archive : TShellKind::File;
    n->Size = fi.size();
  }
  return n;
}

static std::unique_ptr<TNode> MakeNetworkNode() {
  auto n = std::make_unique<TNode>();
  n->Kind = TShellKind::Virtual;
  n->Name = TrDialogs("Network");
  return n;
}

void TZipFsModel::SetRoot(const QString& Root) {
  beginResetModel();
  if (!FWatcher->directories().isEmpty()) FWatcher->removePaths(FWatcher->directories());
  FInvisible->Children.clear();
  FRoot = Root;
  std::unique_ptr<TNode> top;
  if (Root == QLatin1String(rfDesktop)) {
    QString desk = QString::fromStdString(GetSpecialFolder(TSpecialFolder::Desktop));
    if (desk.isEmpty()) desk = QDir::homePath();
    top = MakeFsNode(CleanPath(desk), TrDialogs("Desktop"));
    top->Kind = TShellKind::Folder;
  } else if (Root == QLatin1String(rfPersonal)) {
    QString docs = CleanPath(QString::fromStdString(GetSpecialFolder(TSpecialFolder::Personal)));
    if (docs.isEmpty()) docs = QDir::homePath();
    top = MakeFsNode(docs, QFileInfo(docs).fileName());
    top->Kind = TShellKind::Folder;
  } else if (Root == QLatin1String(rfNetwork)) {
    top = MakeNetworkNode();
  } else if (Root.isEmpty() || Root == QLatin1String(rfMyComputer) || CleanPath(Root) == QLatin1String("/")) {
    top = MakeFsNode(QStringLiteral("/"), TrDialogs("Computer"));
    top->Kind = TShellKind::Folder;
    if (Root.isEmpty()) FRoot = QString::fromLatin1(rfMyComputer);
  } else {
    const QString p = CleanPath(Root);
    top = MakeFsNode(p, p);
    if (top->Kind == TShellKind::File) top->Kind = TShellKind::Folder;
  }
  top->Hidden = false;
  top->Parent = FInvisible.get();
  FInvisible->Children.push_back(std::move(top));
  endResetModel();
}

void TZipFsModel::SetAutoRefresh(bool On) {
  FAutoRefresh = On;
  if (!On) {
    if (!FWatcher->directories().isEmpty()) FWatcher->removePaths(FWatcher->directories());
    return;
  }
  // Watch what has been read so far.
  std::vector<TNode*> stack{FInvisible.get()};
  while (!stack.empty()) {
    TNode* n = stack.back();
    stack.pop_back();
    if (n->Loaded) Watch(n);
    for (auto& c : n->Children) stack.push_back(c.get());
  }
}

void TZipFsModel::Watch(TNode* Node) {
  if (!FAutoRefresh || Node->Kind != TShellKind::Folder || Node->Path.isEmpty()) return;
  if (!FWatcher->directories().contains(Node->Path)) FWatcher->addPath(Node->Path);
}

void TZipFsModel::ReadChildren(TNode* Node, std::vector<std::unique_ptr<TNode>>& Out) const {
  Out.clear();
  const bool desktopTop = FRoot == QLatin1String(rfDesktop) && Node->Parent == FInvisible.get();
  QStringList seen{Node->Path};  // places listed once, also when the desktop is the home folder
  if (desktopTop) {
    // The user's places first, then the desktop folder's own entries.
    auto addPlace = [&](const QString& Path, const QString& Name) {
      const QString p = CleanPath(Path);
      if (p.isEmpty() || seen.contains(p) || !QFileInfo(p).isDir()) return;
      seen << p;
      auto n = MakeFsNode(p, Name);
      n->Hidden = false;
      n->PlaceOrder = static_cast<int>(Out.size());
      Out.push_back(std::move(n));
    };
    addPlace(QDir::homePath(), QFileInfo(QDir::homePath()).fileName());
    const QString docs = QString::fromStdString(GetSpecialFolder(TSpecialFolder::Personal));
    addPlace(docs, QFileInfo(docs).fileName());
    addPlace(QStringLiteral("/"), TrDialogs("Computer"));
    auto net = MakeNetworkNode();
    net->PlaceOrder = static_cast<int>(Out.size());
    Out.push_back(std::move(net));
  }
  if (Node->Kind == TShellKind::Virtual) {
    for (const QString& m : NetworkMounts()) {
      auto n = MakeFsNode(m, m);
      n->Hidden = false;
      Out.push_back(std::move(n));
    }
    return;
  }
  if (Node->Kind != TShellKind::Folder) return;
  QDir dir(Node->Path);
  const QFileInfoList list =
      dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
  for (const QFileInfo& fi : list) {
    if (fi.isSymLink() && !fi.exists()) continue;  // dangling link
    const QString path = JoinPath(Node->Path, fi.fileName());
    if (desktopTop && seen.contains(CleanPath(path))) continue;
    Out.push_back(MakeFsNode(path, fi.fileName()));
  }
}

std::shared_ptr<const TArchiveIndex> TZipFsModel::ReadArchiveIndex(const QString& Path) {
  // Folders that have no entry of their own are made up from the paths below
  // them; a file and a folder of the same name are two rows.
  auto idx = std::make_shared<TArchiveIndex>();
  auto folderAt = [&idx](const QString& Rel) {
    TArchiveIndex::TFolder*& f = idx->ByPath[Rel];
    if (!f) {
      idx->Store.push_back(std::make_unique<TArchiveIndex::TFolder>());
      f = idx->Store.back().get();
    }
    return f;
  };
  TArchiveIndex::TFolder* top = folderAt(QString());
  try {
    TZipRead zip(Path.toStdString());
    zip.ReadDirectory();
    const TZipFileList& list = zip.Directory();
    for (int i = 0; i < list.Count(); ++i) {
      const TPkHeader* h = list.Objects(i);
      const std::string& raw = list.Strings(i);
      const QString name = QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size()));
      const QStringList parts = name.contains(u'/') ? name.split(u'/', Qt::SkipEmptyParts) : QStringList{name};
      if (parts.isEmpty() || parts.contains(QStringLiteral("..")) || parts.contains(QStringLiteral("."))) continue;
      TArchiveIndex::TFolder* at = top;
      QString rel;
      for (qsizetype k = 0; k < parts.size(); ++k) {
        const bool last = k + 1 == parts.size();
        const bool folder = !last || h->IsDir;
        QHash<QString, int>& names = folder ? at->Folders : at->Files;
        auto it = names.constFind(parts[k]);
        int child = 0;
        if (it == names.cend()) {
          child = static_cast<int>(at->Children.size());
          TArchiveIndex::TChild c;
          c.Name = parts[k];
          c.Folder = folder;
          at->Children.push_back(std::move(c));
          names.insert(parts[k], child);
        } else {
          child = *it;
        }
        if (last) {
          TArchiveIndex::TChild& c = at->Children[static_cast<size_t>(child)];
          c.HasTime = true;
          c.Time = h->TimeStamp;
          if (!folder) c.Size = static_cast<qint64>(h->USize);
        }
        if (!folder) break;
        rel = rel.isEmpty() ? parts[k] : rel + u'/' + parts[k];
        at = folderAt(rel);
      }
    }
    // the names were hashed only to build the folders
    for (auto& f : idx->Store) {
      f->Files = {};
      f->Folders = {};
      f->Children.shrink_to_fit();
    }
  } catch (const std::exception&) {
    // A damaged or unreadable archive shows as an empty folder.
    auto empty = std::make_shared<TArchiveIndex>();
    empty->Store.push_back(std::make_unique<TArchiveIndex::TFolder>());
    empty->ByPath.insert(QString(), empty->Store.back().get());
    return empty;
  }
  return idx;
}

void TZipFsModel::RowsFromIndex(TNode* Node, std::vector<std::unique_ptr<TNode>>& Out) const {
  Out.clear();
  TNode* archive = Node;
  while (archive && archive->Kind == TShellKind::ArchiveFolder) archive = archive->Parent;
  if (!archive || archive->Kind != TShellKind::Archive || !archive->Index) return;
  const QString rel = Node == archive ? QString() : Node->Path.mid(archive->Path.size() + 1);
  const TArchiveIndex::TFolder* folder = archive->Index->ByPath.value(rel, nullptr);
  if (!folder) return;
  Out.reserve(folder->Children.size());
  for (const TArchiveIndex::TChild& c : folder->Children) {
    auto n = std::make_unique<TNode>();
    n->Name = c.Name;
    n->Path = JoinPath(Node->Path, c.Name);
    n->Kind = c.Folder ? TShellKind::ArchiveFolder : TShellKind::ArchiveFile;
    n->Hidden = c.Name.startsWith(u'.');
    // a folder's rows are made when it is opened; an empty one has none to make
    n->Loaded = !c.Folder;
    if (c.Folder) {
      const TArchiveIndex::TFolder* sub =
          archive->Index->ByPath.value(rel.isEmpty() ? c.Name : rel + u'/' + c.Name, nullptr);
      n->Loaded = !sub || sub->Children.empty();
    }
    n->Size = c.Size;
    n->DosTime = c.Time;
    n->HasDosTime = c.HasTime;
    n->Parent = Node;
    n->RowHint = static_cast<int>(Out.size());
    Out.push_back(std::move(n));
  }
}

TNode* TZipFsModel::NodeOf(const QModelIndex& Index) const {
  if (!Index.isValid()) return FInvisible.get();
  return static_cast<TNode*>(Index.internalPointer());
}

QModelIndex TZipFsModel::IndexOfNode(TNode* Node, int Column) const {
  if (!Node || Node == FInvisible.get()) return {};
  return createIndex(Node->Row(), Column, Node);
}

QModelIndex TZipFsModel::index(int Row, int Column, const QModelIndex& Parent) const {
  TNode* p = NodeOf(Parent);
  if (Row < 0 || Column < 0 || Column >= colCount || Row >= static_cast<int>(p->Children.size())) return {};
  return createIndex(Row, Column, p->Children[static_cast<size_t>(Row)].get());
}

QModelIndex TZipFsModel::parent(const QModelIndex& Child) const {
  if (!Child.isValid()) return {};
  TNode* n = NodeOf(Child);
  return IndexOfNode(n->Parent);
}

int TZipFsModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.isValid() && Parent.column() != 0) return 0;
  return static_cast<int>(NodeOf(Parent)->Children.size());
}

int TZipFsModel::columnCount(const QModelIndex&) const { return colCount; }

bool TZipFsModel::hasChildren(const QModelIndex& Parent) const {
  if (Parent.isValid() && Parent.column() != 0) return false;
  TNode* n = NodeOf(Parent);
  if (!n->IsFolder()) return false;
  return !n->Loaded || !n->Children.empty();
}

bool TZipFsModel::canFetchMore(const QModelIndex& Parent) const {
  TNode* n = NodeOf(Parent);
  return n->IsFolder() && !n->Loaded;
}

void TZipFsModel::fetchMore(const QModelIndex& Parent) { LoadAsync(Parent); }

bool TZipFsModel::IsPending(const QModelIndex& Index) const {
  const TNode* n = NodeOf(Index);
  return n->Kind == TShellKind::Archive && !n->Loaded && n->Pending != 0;
}

void TZipFsModel::LoadAsync(const QModelIndex& Index) {
  TNode* n = NodeOf(Index);
  if (n->Loaded || !n->IsFolder()) return;
  if (n->Kind != TShellKind::Archive || n->Index || n->Size < kBackgroundArchiveSize) {
    Load(Index);
    return;
  }
  if (n->Pending) return;
  // A large archive is read off the user-interface thread; its rows come when it is read.
  n->Pending = ++FLastRequest;
  const QString path = n->Path;
  const int request = n->Pending;
  auto result = std::make_shared<std::shared_ptr<const TArchiveIndex>>();
  QThread* reader = QThread::create([path, result] { *result = ReadArchiveIndex(path); });
  FReaders.push_back(reader);
  connect(reader, &QThread::finished, this, [this, reader, path, request, result] {
    FReaders.erase(std::remove(FReaders.begin(), FReaders.end(), reader), FReaders.end());
    reader->deleteLater();
    ArchiveRead(path, request, *result);
  });
  emit ArchiveBusy(path, true);
  reader->start();
}

void TZipFsModel::ArchiveRead(const QString& Path, int Request, std::shared_ptr<const TArchiveIndex> Index) {
  // The node may have gone (a new root, a reload) while the archive was read.
  std::vector<TNode*> stack{FInvisible.get()};
  while (!stack.empty()) {
    TNode* n = stack.back();
    stack.pop_back();
    if (n->Kind == TShellKind::Archive && n->Pending == Request && n->Path == Path) {
      n->Pending = 0;
      if (!n->Loaded) {
        n->Index = std::move(Index);
        InsertArchiveRows(n);
      }
      break;
    }
    for (auto& c : n->Children)
      if (c->IsFolder()) stack.push_back(c.get());
  }
  emit ArchiveBusy(Path, false);
}

void TZipFsModel::InsertArchiveRows(TNode* Node) {
  std::vector<std::unique_ptr<TNode>> rows;
  RowsFromIndex(Node, rows);
  Node->Loaded = true;
  if (rows.empty()) return;
  beginInsertRows(IndexOfNode(Node), 0, static_cast<int>(rows.size()) - 1);
  Node->Children = std::move(rows);
  endInsertRows();
}

void TZipFsModel::Load(const QModelIndex& Index) {
  TNode* n = NodeOf(Index);
  if (n->Loaded || !n->IsFolder()) return;
  const QModelIndex at = IndexOfNode(n);
  if (n->Kind == TShellKind::Archive) {
    if (!n->Index) n->Index = ReadArchiveIndex(n->Path);
    InsertArchiveRows(n);
    return;
  }
  if (n->Kind == TShellKind::ArchiveFolder) {
    InsertArchiveRows(n);
    return;
  }
  std::vector<std::unique_ptr<TNode>> fresh;
  ReadChildren(n, fresh);
  n->Loaded = true;
  if (!fresh.empty()) {
    beginInsertRows(at, 0, static_cast<int>(fresh.size()) - 1);
    for (auto& c : fresh) {
      c->Parent = n;
      if (c->Kind == TShellKind::Virtual) c->Loaded = false;
    }
    n->Children = std::move(fresh);
    endInsertRows();
  }
  Watch(n);
}

bool TZipFsModel::IsLoaded(const QModelIndex& Index) const { return NodeOf(Index)->Loaded; }

void TZipFsModel::Merge(TNode* Node, std::vector<std::unique_ptr<TNode>> Fresh) {
  const QModelIndex at = IndexOfNode(Node);
  std::map<QString, TNode*> byKey;
  for (auto& f : Fresh) byKey[f->Key()] = f.get();
  // Rows that went away.
  for (int i = static_cast<int>(Node->Children.size()) - 1; i >= 0; --i) {
    if (byKey.count(Node->Children[static_cast<size_t>(i)]->Key())) continue;
    beginRemoveRows(at, i, i);
    Node->Children.erase(Node->Children.begin() + i);
    endRemoveRows();
  }
  // Rows that changed: an archive or folder that was replaced is read again on demand.
  QSet<QString> have;
  for (size_t i = 0; i < Node->Children.size(); ++i) {
    TNode* c = Node->Children[i].get();
    have.insert(c->Key());
    TNode* f = byKey[c->Key()];
    const bool kindChanged = c->Kind != f->Kind;
    const bool archiveChanged = c->Kind == TShellKind::Archive && (c->Size != f->Size || c->Modified != f->Modified);
    if ((kindChanged || archiveChanged) && !c->Children.empty()) {
      const QModelIndex ci = IndexOfNode(c);
      beginRemoveRows(ci, 0, static_cast<int>(c->Children.size()) - 1);
      c->Children.clear();
      endRemoveRows();
    }
    if (kindChanged || archiveChanged) {
      c->Loaded = false;
      c->Index.reset();
    }
    if (kindChanged || c->Size != f->Size || c->Modified != f->Modified || c->Link != f->Link) {
      c->Kind = f->Kind;
      c->Size = f->Size;
      c->Modified = f->Modified;
      c->Link = f->Link;
      emit dataChanged(IndexOfNode(c, 0), IndexOfNode(c, colCount - 1));
    }
  }
  // Rows that are new.
  std::vector<std::unique_ptr<TNode>> added;
  for (auto& f : Fresh)
    if (!have.contains(f->Key())) added.push_back(std::move(f));
  if (!added.empty()) {
    const int first = static_cast<int>(Node->Children.size());
    beginInsertRows(at, first, first + static_cast<int>(added.size()) - 1);
    for (auto& a : added) {
      a->Parent = Node;
      Node->Children.push_back(std::move(a));
    }
    endInsertRows();
  }
}

void TZipFsModel::Reload(const QModelIndex& Index) {
  TNode* n = NodeOf(Index);
  if (!n->IsFolder() || n == FInvisible.get()) return;
  if (n->Kind == TShellKind::ArchiveFolder) {
    // Inside an archive: read the archive itself again.
    while (n && n->Kind == TShellKind::ArchiveFolder) n = n->Parent;
    if (!n) return;
  }
  if (!n->Loaded) {
    Load(IndexOfNode(n));
    emit FolderReloaded(IndexOfNode(n));
    return;
  }
  if (n->Kind == TShellKind::Archive) {
    const QModelIndex at = IndexOfNode(n);
    if (!n->Children.empty()) {
      beginRemoveRows(at, 0, static_cast<int>(n->Children.size()) - 1);
      n->Children.clear();
      endRemoveRows();
    }
    n->Loaded = false;
    n->Index.reset();
    Load(at);
  } else {
    std::vector<std::unique_ptr<TNode>> fresh;
    ReadChildren(n, fresh);
    Merge(n, std::move(fresh));
    Watch(n);
  }
  emit FolderReloaded(IndexOfNode(n));
}

void TZipFsModel::OnDirectoryChanged(const QString& Path) {
  std::vector<TNode*> hits;
  std::vector<TNode*> stack{FInvisible.get()};
  while (!stack.empty()) {
    TNode* n = stack.back();
    stack.pop_back();
    if (n->Loaded && n->Kind == TShellKind::Folder && n->Path == Path) hits.push_back(n);
    if (n->Loaded)
      for (auto& c : n->Children) stack.push_back(c.get());
  }
  for (TNode* n : hits) Reload(IndexOfNode(n));
  if (!QFileInfo(Path).isDir()) FWatcher->removePath(Path);
}

TNode* TZipFsModel::FindLoadedFolder(TNode* From, const QString& Path) const {
  if (From->Path == Path) return From;
  for (auto& c : From->Children)
    if (TNode* n = FindLoadedFolder(c.get(), Path)) return n;
  return nullptr;
}

QModelIndex TZipFsModel::IndexOfPath(const QString& Path) {
  if (Path.isEmpty() || FInvisible->Children.empty()) return {};
  const QString p = CleanPath(Path);
  TNode* top = FInvisible->Children.front().get();
  auto covers = [&](const QString& base) {
    if (base.isEmpty()) return false;
    if (base == QLatin1String("/")) return p.startsWith(u'/');
    return p == base || p.startsWith(base + u'/');
  };
  // The place that holds the path most closely: the root, or one of the
  // places and network folders shown below it.
  TNode* best = covers(top->Path) ? top : nullptr;
  Load(IndexOfNode(top));
  std::vector<TNode*> candidates;
  for (auto& c : top->Children) {
    if (c->PlaceOrder >= 0) candidates.push_back(c.get());
    if (c->Kind == TShellKind::Virtual) {
      Load(IndexOfNode(c.get()));
      for (auto& m : c->Children) candidates.push_back(m.get());
    }
  }
  if (top->Kind == TShellKind::Virtual)
    for (auto& m : top->Children) candidates.push_back(m.get());
  for (TNode* c : candidates)
    if (covers(c->Path) && (!best || c->Path.size() > best->Path.size())) best = c;
  if (!best) return {};
  if (p == best->Path) return IndexOfNode(best);
  const QString rest = best->Path == QLatin1String("/") ? p.mid(1) : p.mid(best->Path.size() + 1);
  TNode* at = best;
  for (const QString& part : rest.split(u'/', Qt::SkipEmptyParts)) {
    Load(IndexOfNode(at));
    TNode* next = nullptr;
    for (auto& c : at->Children)
      if (c->Name == part && c->PlaceOrder < 0) next = c.get();
    if (!next && (at->Kind == TShellKind::Archive || at->Kind == TShellKind::ArchiveFolder)) {
      // Member names inside an archive are matched without regard to case.
      for (auto& c : at->Children)
        if (c->Name.compare(part, Qt::CaseInsensitive) == 0) next = c.get();
    }
    if (!next) return {};
    at = next;
  }
  return IndexOfNode(at);
}

QString TZipFsModel::PathOf(const QModelIndex& Index) const {
  return Index.isValid() ? NodeOf(Index)->Path : QString();
}
TShellKind TZipFsModel::KindOf(const QModelIndex& Index) const { return NodeOf(Index)->Kind; }
bool TZipFsModel::IsFolder(const QModelIndex& Index) const { return Index.isValid() && NodeOf(Index)->IsFolder(); }
bool TZipFsModel::IsFileSystem(const QModelIndex& Index) const {
  return Index.isValid() && NodeOf(Index)->Kind != TShellKind::Virtual;
}
bool TZipFsModel::IsLink(const QModelIndex& Index) const { return Index.isValid() && NodeOf(Index)->Link; }
bool TZipFsModel::IsHidden(const QModelIndex& Index) const { return Index.isValid() && NodeOf(Index)->Hidden; }
const QString& TZipFsModel::NameOf(const QModelIndex& Index) const { return NodeOf(Index)->Name; }
qint64 TZipFsModel::SizeOf(const QModelIndex& Index) const { return Index.isValid() ? NodeOf(Index)->Size : 0; }
QDateTime TZipFsModel::TNode::ModifiedTime() const { return HasDosTime ? DosToDateTime(DosTime) : Modified; }

QDateTime TZipFsModel::ModifiedOf(const QModelIndex& Index) const {
  return Index.isValid() ? NodeOf(Index)->ModifiedTime() : QDateTime();
}

static QString TypeText(const TNode* n) {
  switch (n->Kind) {
    case TShellKind::Virtual:
    case TShellKind::Folder:
    case TShellKind::ArchiveFolder:
      return TrDialogs("Folder");
    case TShellKind::Archive:
      return TrDialogs("Zip archive");
    case TShellKind::File:
    case TShellKind::ArchiveFile: {
      const QString suffix = QFileInfo(n->Name).suffix();
      return suffix.isEmpty() ? TrDialogs("File") : FillText(TrDialogs("%s file"), {suffix.toUpper()});
    }
  }
  return {};
}

QVariant TZipFsModel::data(const QModelIndex& Index, int Role) const {
  if (!Index.isValid()) return {};
  const TNode* n = NodeOf(Index);
  const int col = Index.column();
  switch (Role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      if (col == colName) return n->Name;
      if (col == colSize)
        return n->IsFolder() && n->Kind != TShellKind::Archive ? QString() : QString::fromStdString(SizeToStr(n->Size));
      if (col == colType) return TypeText(n);
      if (col == colModified) {
        const QDateTime t = n->ModifiedTime();
        return t.isValid() ? QLocale().toString(t, QLocale::ShortFormat) : QString();
      }
      return {};
    case Qt::DecorationRole:
      if (col != colName) return {};
      if (n->Kind == TShellKind::Virtual) return Icons().icon(QAbstractFileIconProvider::Network);
      if (n->Path == QLatin1String("/")) return Icons().icon(QAbstractFileIconProvider::Computer);
      if (n->Kind == TShellKind::Folder || n->Kind == TShellKind::ArchiveFolder)
        return Icons().icon(QAbstractFileIconProvider::Folder);
      if (n->Kind == TShellKind::Archive) {
        static const QIcon archive = ThemeOrBundledIcon("package-x-generic", "archive.svg");
        return archive;
      }
      return Icons().icon(QAbstractFileIconProvider::File);
    case Qt::ToolTipRole:
      // the whole path, also where the pane cuts the name
      if (col != colName) return {};
      return n->Path.isEmpty() ? n->Name : n->Path;
    case Qt::TextAlignmentRole:
      if (col == colSize) return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    case PathRole:
      return n->Path;
    case KindRole:
      return static_cast<int>(n->Kind);
    case HiddenRole:
      return n->Hidden;
    case IsFolderRole:
      return n->IsFolder();
    case IsLinkRole:
      return n->Link;
    case SizeValueRole:
      return n->Size;
    case SortRole:
      if (col == colName)
        return n->PlaceOrder >= 0 ? QStringLiteral("0%1").arg(n->PlaceOrder, 3, 10, QLatin1Char('0'))
                                  : QStringLiteral("1") + n->Name.toLower();
      if (col == colSize) return n->Size;
      if (col == colType) return TypeText(n).toLower();
      // DOS times sort as their numbers do (year, month, day, hours, minutes, seconds)
      if (col == colModified)
        return n->HasDosTime ? QVariant(static_cast<qulonglong>(n->DosTime)) : QVariant(n->Modified);
      return {};
    default:
      return {};
  }
}

QVariant TZipFsModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
  if (Orientation != Qt::Horizontal || Role != Qt::DisplayRole) return {};
  switch (Section) {
    case colName:
      return TrDialogs("Name");
    case colSize:
      return TrDialogs("Size");
    case colType:
      return TrDialogs("Type");
    case colModified:
      return TrDialogs("Date modified");
    default:
      return {};
  }
}

Qt::ItemFlags TZipFsModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TNode* n = NodeOf(Index);
  const bool renamable =
      (n->Kind == TShellKind::File || n->Kind == TShellKind::Folder || n->Kind == TShellKind::Archive) &&
      n->PlaceOrder < 0 && n->Parent != FInvisible.get();
  if (Index.column() == colName && renamable) f |= Qt::ItemIsEditable;
  if (!n->IsFolder()) f |= Qt::ItemNeverHasChildren;
  return f;
}

bool TZipFsModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (Role != Qt::EditRole || !(flags(Index) & Qt::ItemIsEditable)) return false;
  TNode* n = NodeOf(Index);
  const QString name = Value.toString();
  if (name.isEmpty() || name.contains(u'/') || name == n->Name || name == QLatin1String(".") ||
      name == QLatin1String(".."))
    return false;
  const QString target = JoinPath(n->Parent->Path, name);
  if (QFileInfo::exists(target) || !QDir().rename(n->Path, target)) return false;
  // Rows below the old name would carry stale paths: read them again on demand.
  if (!n->Children.empty()) {
    beginRemoveRows(Index.sibling(Index.row(), 0), 0, static_cast<int>(n->Children.size()) - 1);
    n->Children.clear();
    endRemoveRows();
  }
  n->Loaded = false;
  n->Index.reset();
  n->Pending = 0;  // a read in the background now belongs to the old name
  n->Name = name;
  n->Path = target;
  n->Hidden = name.startsWith(u'.');
  n->Kind = QFileInfo(target).isDir() ? TShellKind::Folder : IsZipName(name) ? TShellKind::Archive : TShellKind::File;
  emit dataChanged(IndexOfNode(n, 0), IndexOfNode(n, colCount - 1));
  return true;
}

}  // namespace tsr
