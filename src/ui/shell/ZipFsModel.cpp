/*
 * Presents the file system as a tree of nodes read on demand, in which zip archives open like
 * folders. An index carries a pointer to its node; nodes are owned by their parent's Children,
 * below an invisible node that stands for the invalid index. Load reads children at once, while
 * LoadAsync gives a large archive to a thread whose result ArchiveRead turns into rows. Reload
 * compares a read folder with the disk through Merge, so unchanged rows keep their nodes, and a
 * change notice from the watcher ends there too. Children may change only between the matching
 * begin and end calls, because views hold indexes into them.
 */
#include "ui/shell/ZipFsModel.h"

#include <QDir>
#include <QFile>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHash>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <map>

#include "startup/PlaceHolders.h"
#include "ui/AppStart.h"
#include "ui/dialogs/DialogText.h"
#include "platform/FileLayer.h"
#include "util/TextFormat.h"
#include "ui/shell/ZipFsNode.h"

namespace tsr {

using namespace zipfs;

TZipFsModel::TZipFsModel(QObject* Parent) : QAbstractItemModel(Parent), FInvisible(std::make_unique<TNode>()) {
  FInvisible->Kind = TShellKind::Virtual;
  FInvisible->Loaded = true;
  // The watcher has to exist before SetRoot, which asks it for its directories.
  FWatcher = new QFileSystemWatcher(this);
  connect(FWatcher, &QFileSystemWatcher::directoryChanged, this, &TZipFsModel::OnDirectoryChanged);
  SetRoot(QString::fromLatin1(rfMyComputer));
}

TZipFsModel::~TZipFsModel() {
  // readers still at work hand their result to nobody
  for (QThread* r : FReaders) {
    // Cutting the connection keeps the finished handler from changing FReaders during this loop.
    // The wait is needed because a QThread must not be destroyed while it runs, so closing can
    // take as long as the read under way.
    r->disconnect(this);
    r->wait();
    delete r;
  }
}

// Replaces the whole tree with one new top row. The old nodes are freed here, so indexes from
// before the reset are dead, and an archive read still under way finds no node to give its rows
// to.
void TZipFsModel::SetRoot(const QString& Root) {
  beginResetModel();
  if (!FWatcher->directories().isEmpty()) FWatcher->removePaths(FWatcher->directories());
  FInvisible->Children.clear();
  FRoot = Root;
  std::unique_ptr<TNode> top;
  if (Root == QLatin1String(rfDesktop)) {
    QString desk = QString::fromStdString(GetSpecialFolder(TSpecialFolder::Desktop));
    // Without a desktop folder the home folder takes its place, so the top row has a path.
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
    // An empty root is recorded under the name it stands for, so Root() does not return an empty
    // text.
    if (Root.isEmpty()) FRoot = QString::fromLatin1(rfMyComputer);
  } else {
    const QString p = CleanPath(Root);
    top = MakeFsNode(p, p);
    // A top row classed as a plain file could not be opened, so it is made a folder. An archive
    // keeps its kind and can be a root.
    if (top->Kind == TShellKind::File) top->Kind = TShellKind::Folder;
  }
  // The top row was asked for by the caller and counts as visible even when its name begins with a
  // dot.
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

// Takes real folders only; archives, their inner folders and virtual places have no directory to
// watch. Callers need not test FAutoRefresh, as this does nothing while it is off.
void TZipFsModel::Watch(TNode* Node) {
  if (!FAutoRefresh || Node->Kind != TShellKind::Folder || Node->Path.isEmpty() || BeyondWholePaths(Node->Path)) return;
  if (!FWatcher->directories().contains(Node->Path)) FWatcher->addPath(Node->Path);
}

// Does not return null: the invalid index leads to the invisible node, so the top level needs no
// special case. The pointer in an index is good only as long as its node lives.
TNode* TZipFsModel::NodeOf(const QModelIndex& Index) const {
  if (!Index.isValid()) return FInvisible.get();
  return static_cast<TNode*>(Index.internalPointer());
}

// The reverse of NodeOf: the invisible node, like null, becomes the invalid index.
QModelIndex TZipFsModel::IndexOfNode(TNode* Node, int Column) const {
  if (!Node || Node == FInvisible.get()) return {};
  return createIndex(Node->Row(), Column, Node);
}

QModelIndex TZipFsModel::index(int Row, int Column, const QModelIndex& Parent) const {
  TNode* p = NodeOf(Parent);
  if (Row < 0 || Column < 0 || Column >= colCount || Row >= static_cast<int>(p->Children.size())) return {};
  return createIndex(Row, Column, p->Children[static_cast<size_t>(Row)].get());
}

// For the top row the parent is the invisible node, which IndexOfNode turns into the invalid index
// Qt expects.
QModelIndex TZipFsModel::parent(const QModelIndex& Child) const {
  if (!Child.isValid()) return {};
  TNode* n = NodeOf(Child);
  return IndexOfNode(n->Parent);
}

// By Qt's convention children hang on column 0, so the other columns report none.
int TZipFsModel::rowCount(const QModelIndex& Parent) const {
  if (Parent.isValid() && Parent.column() != 0) return 0;
  return static_cast<int>(NodeOf(Parent)->Children.size());
}

int TZipFsModel::columnCount(const QModelIndex&) const { return colCount; }

bool TZipFsModel::hasChildren(const QModelIndex& Parent) const {
  if (Parent.isValid() && Parent.column() != 0) return false;
  TNode* n = NodeOf(Parent);
  if (!n->IsFolder()) return false;
  // An unread folder claims to have children, so a tree can offer to expand it without reading it.
  // Once read and found empty, it loses the claim.
  return !n->Loaded || !n->Children.empty();
}

bool TZipFsModel::canFetchMore(const QModelIndex& Parent) const {
  TNode* n = NodeOf(Parent);
  return n->IsFolder() && !n->Loaded;
}

// Views call this when canFetchMore says yes. That stays true while an archive is being read, and
// LoadAsync then returns without starting a second read.
void TZipFsModel::fetchMore(const QModelIndex& Parent) { LoadAsync(Parent); }

bool TZipFsModel::IsPending(const QModelIndex& Index) const {
  const TNode* n = NodeOf(Index);
  return n->Kind == TShellKind::Archive && !n->Loaded && n->Pending != 0;
}

void TZipFsModel::LoadAsync(const QModelIndex& Index) {
  TNode* n = NodeOf(Index);
  if (n->Loaded || !n->IsFolder()) return;
  // Work that is short, or an archive whose index is already held, is done at once. Only an unread
  // archive of at least kBackgroundArchiveSize goes to a thread.
  if (n->Kind != TShellKind::Archive || n->Index || n->Size < kBackgroundArchiveSize) {
    Load(Index);
    return;
  }
  if (n->Pending) return;
  // A large archive is read off the user-interface thread; its rows come when it is read.
  n->Pending = ++FLastRequest;
  const QString path = n->Path;
  const int request = n->Pending;
  // The thread and the finished handler share this holder, so it lives until both are done with
  // it. They get the path and not the node, since the node may be freed during the read.
  auto result = std::make_shared<std::shared_ptr<const TArchiveIndex>>();
  QThread* reader = QThread::create([path, result] { *result = ReadArchiveIndex(path); });
  FReaders.push_back(reader);
  // With this as context the handler runs on the model's own thread, where rows may be changed.
  // The thread has written the result before it signals that it is finished.
  connect(reader, &QThread::finished, this, [this, reader, path, request, result] {
    FReaders.erase(std::remove(FReaders.begin(), FReaders.end(), reader), FReaders.end());
    reader->deleteLater();
    ArchiveRead(path, request, *result);
  });
  // Announced before the start, so listeners hear of the beginning before the end.
  emit ArchiveBusy(path, true);
  reader->start();
}

void TZipFsModel::ArchiveRead(const QString& Path, int Request, std::shared_ptr<const TArchiveIndex> Index) {
  // The node may have gone (a new root, a reload) while the archive was read.
  std::vector<TNode*> stack{FInvisible.get()};
  while (!stack.empty()) {
    TNode* n = stack.back();
    stack.pop_back();
    // Number and path must both fit. If read 3 was given up and the archive is now waiting for
    // read 4, the late result of 3 finds no node and is dropped.
    if (n->Kind == TShellKind::Archive && n->Pending == Request && n->Path == Path) {
      n->Pending = 0;
      // IndexOfPath or Reload may have loaded the archive directly in the meantime; its rows then
      // stay and this result is not used.
      if (!n->Loaded) {
        n->Index = std::move(Index);
        InsertArchiveRows(n);
      }
      break;
    }
    for (auto& c : n->Children)
      if (c->IsFolder()) stack.push_back(c.get());
  }
  // Sent even when the node is gone, so that whoever shows a busy notice can end it.
  emit ArchiveBusy(Path, false);
}

// Expects a node without children, as the new rows are announced from 0 on: three entries are rows
// 0 to 2.
void TZipFsModel::InsertArchiveRows(TNode* Node) {
  std::vector<std::unique_ptr<TNode>> rows;
  RowsFromIndex(Node, rows);
  // Set ahead of the test for no rows, so an empty archive counts as read and is not read again.
  Node->Loaded = true;
  if (rows.empty()) return;
  beginInsertRows(IndexOfNode(Node), 0, static_cast<int>(rows.size()) - 1);
  Node->Children = std::move(rows);
  endInsertRows();
}

// Reads the children before it returns, on the calling thread, whatever the size. Nodes already
// read and plain files are left alone, so it may be called freely before looking at Children.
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
  // Set before the rows are announced: a slot that asks canFetchMore during the insertion must not
  // start a second read.
  n->Loaded = true;
  if (!fresh.empty()) {
    beginInsertRows(at, 0, static_cast<int>(fresh.size()) - 1);
    for (auto& c : fresh) {
      c->Parent = n;
      // A virtual place counts as unread, so its content is fetched when it is opened.
      if (c->Kind == TShellKind::Virtual) c->Loaded = false;
    }
    n->Children = std::move(fresh);
    endInsertRows();
  }
  Watch(n);
}

bool TZipFsModel::IsLoaded(const QModelIndex& Index) const { return NodeOf(Index)->Loaded; }

// Turns the children into the fresh reading with the smallest changes, so that rows still present
// keep their node, their loaded subtree and the indexes views hold. Rows are matched by key. The
// map points into Fresh, whose nodes are therefore moved out only in the last step.
void TZipFsModel::Merge(TNode* Node, std::vector<std::unique_ptr<TNode>> Fresh) {
  const QModelIndex at = IndexOfNode(Node);
  std::map<QString, TNode*> byKey;
  for (auto& f : Fresh) byKey[f->Key()] = f.get();
  // Rows that went away.
  for (int i = static_cast<int>(Node->Children.size()) - 1; i >= 0; --i) {
    if (byKey.count(Node->Children[static_cast<size_t>(i)]->Key())) continue;
    // Going from the end keeps the positions still to be visited valid. With a, b, c, d and only a
    // and c left on disk, row 3 goes first and then row 1.
    beginRemoveRows(at, i, i);
    Node->Children.erase(Node->Children.begin() + i);
    endRemoveRows();
  }
  // Rows that changed: an archive or folder that was replaced is read again on demand.
  QSet<QString> have;
  for (size_t i = 0; i < Node->Children.size(); ++i) {
    TNode* c = Node->Children[i].get();
    have.insert(c->Key());
    // Found in each case, since children without a fresh counterpart were removed above.
    TNode* f = byKey[c->Key()];
    const bool kindChanged = c->Kind != f->Kind;
    // A new size or a new time is enough to distrust the index held. An ordinary folder with a new
    // time keeps its children.
    const bool archiveChanged = c->Kind == TShellKind::Archive && (c->Size != f->Size || c->Modified != f->Modified);
    // The rows below must be taken out with notice before the node is marked unread, or views
    // would keep indexes to freed nodes.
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
    // New rows go to the end, as sorting is left to the proxies. With 5 rows present and 2 new
    // ones, rows 5 and 6 are announced.
    const int first = static_cast<int>(Node->Children.size());
    beginInsertRows(at, first, first + static_cast<int>(added.size()) - 1);
    for (auto& a : added) {
      a->Parent = Node;
      Node->Children.push_back(std::move(a));
    }
    endInsertRows();
  }
}

// Reads a folder or archive again, on the calling thread even for a large archive. For a folder
// inside an archive the whole archive is read, so the index passed in is dead afterwards and
// FolderReloaded names the archive.
void TZipFsModel::Reload(const QModelIndex& Index) {
  TNode* n = NodeOf(Index);
  if (!n->IsFolder() || n == FInvisible.get()) return;
  if (n->Kind == TShellKind::ArchiveFolder) {
    // Inside an archive: read the archive itself again.
    while (n && n->Kind == TShellKind::ArchiveFolder) n = n->Parent;
    if (!n) return;
  }
  // Nothing has been read yet, so there is nothing to compare and a first load is enough.
  if (!n->Loaded) {
    Load(IndexOfNode(n));
    emit FolderReloaded(IndexOfNode(n));
    return;
  }
  if (n->Kind == TShellKind::Archive) {
    const QModelIndex at = IndexOfNode(n);
    // An archive's rows are thrown away and built anew from a new index, while a folder's rows are
    // merged below and survive.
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
  // One path can stand at several places in the tree. The nodes are collected first, because
  // Reload changes the very Children this walk goes through.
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
  // A directory that is gone is no longer watched.
  if (!QFileInfo(Path).isDir()) FWatcher->removePath(Path);
}

// Searches depth first among the nodes already present and reads nothing; the path must match
// exactly.
TNode* TZipFsModel::FindLoadedFolder(TNode* From, const QString& Path) const {
  if (From->Path == Path) return From;
  for (auto& c : From->Children)
    if (TNode* n = FindLoadedFolder(c.get(), Path)) return n;
  return nullptr;
}

// Finds the row for a path, reading each folder on the way on the calling thread. It picks the
// shown place nearest to the path and walks down from there by name. A part that does not exist
// gives the invalid index, not the nearest parent.
QModelIndex TZipFsModel::IndexOfPath(const QString& Path) {
  if (Path.isEmpty() || FInvisible->Children.empty()) return {};
  const QString p = CleanPath(Path);
  TNode* top = FInvisible->Children.front().get();
  auto covers = [&](const QString& base) {
    if (base.isEmpty()) return false;
#ifdef _WIN32
    if (base == QLatin1String("/")) return LiesOnComputer(p, true);
#else
    if (base == QLatin1String("/")) return LiesOnComputer(p, false);
#endif
    // The added slash keeps "/data" from covering "/database", while "/data/x" is covered.
    return p == base || p.startsWith(base + u'/');
  };
  // The place that holds the path most closely: the root, or one of the
  // places and network folders shown below it.
  TNode* best = covers(top->Path) ? top : nullptr;
  // The places that compete for the path are children of the top row, so that row has to be read
  // first.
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
  // The longest covering path wins. For "/home/u/Docs/a", a place at "/home/u/Docs" beats "/", and
  // cutting its 12 characters and the slash leaves "a" to walk.
  for (TNode* c : candidates)
    if (covers(c->Path) && (!best || c->Path.size() > best->Path.size())) best = c;
  if (!best) return {};
  if (p == best->Path) return IndexOfNode(best);
  // below the computer a drive's path is whole ("C:/x": the drive's row, then x)
  const QString rest =
      best->Path == QLatin1String("/") ? (p.startsWith(u'/') ? p.mid(1) : p) : p.mid(best->Path.size() + 1);
  TNode* at = best;
  for (const QString& part : rest.split(u'/', Qt::SkipEmptyParts)) {
    Load(IndexOfNode(at));
    TNode* next = nullptr;
    // Places are passed over here: they took part above by their path, and the name they show must
    // not pass for that of a folder.
    for (auto& c : at->Children)
      if (c->Name == part && c->PlaceOrder < 0) next = c.get();
    // An exact match is tried first, so two members that differ only in case can both be reached.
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
// The invalid index reports Virtual here, the kind of the invisible node.
TShellKind TZipFsModel::KindOf(const QModelIndex& Index) const { return NodeOf(Index)->Kind; }
bool TZipFsModel::IsFolder(const QModelIndex& Index) const { return Index.isValid() && NodeOf(Index)->IsFolder(); }
bool TZipFsModel::IsFileSystem(const QModelIndex& Index) const {
  return Index.isValid() && NodeOf(Index)->Kind != TShellKind::Virtual;
}
bool TZipFsModel::IsLink(const QModelIndex& Index) const { return Index.isValid() && NodeOf(Index)->Link; }
bool TZipFsModel::IsHidden(const QModelIndex& Index) const { return Index.isValid() && NodeOf(Index)->Hidden; }
// Returns a reference into the node, which spares sorting a copy per comparison; it must not be
// kept beyond the node's life.
const QString& TZipFsModel::NameOf(const QModelIndex& Index) const { return NodeOf(Index)->Name; }
qint64 TZipFsModel::SizeOf(const QModelIndex& Index) const { return Index.isValid() ? NodeOf(Index)->Size : 0; }
// A DOS time is kept packed and converted when asked for, so rows that are not displayed cost no
// conversion.
QDateTime TZipFsModel::TNode::ModifiedTime() const { return HasDosTime ? DosToDateTime(DosTime) : Modified; }

QDateTime TZipFsModel::ModifiedOf(const QModelIndex& Index) const {
  return Index.isValid() ? NodeOf(Index)->ModifiedTime() : QDateTime();
}

// The file icon with a padlock over its lower right quarter.
static QIcon EncryptedFileIcon() {
  // Built at the first call and shared afterwards. Pixmaps need a running GUI application, so this
  // cannot be a global made at program start.
  static const QIcon icon = [] {
    const QIcon base = Icons().icon(QAbstractFileIconProvider::File);
    const QIcon lock = ThemeOrBundledIcon("emblem-locked", "encrypted");
    QIcon out;
    for (int size : {16, 22, 24, 32, 48}) {
      QPixmap pm = base.pixmap(size, size);
      // Without a base icon in this size the padlock is drawn on a transparent square.
      if (pm.isNull()) {
        pm = QPixmap(size, size);
        pm.fill(Qt::transparent);
      }
      QPainter p(&pm);
      // Five eighths of the size but at least 8 pixels: 16 gives 10, 48 gives 30.
      const int mark = std::max(8, size * 5 / 8);
      p.drawPixmap(pm.width() - mark, pm.height() - mark, lock.pixmap(mark, mark));
      // The painter must let go of the pixmap before it is copied into the icon.
      p.end();
      out.addPixmap(pm);
    }
    return out;
  }();
  return icon;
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
      // Only the part after the last dot counts: "a.tar.gz" becomes a GZ file.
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
      // Folders show no size, but an archive shows that of its file although it opens like a
      // folder.
      if (col == colSize)
        return n->IsFolder() && n->Kind != TShellKind::Archive ? QString() : QString::fromStdString(SizeToStr(n->Size));
      if (col == colType) return TypeText(n);
      if (col == colModified) {
        const QDateTime t = n->ModifiedTime();
        // the short format of some languages has two-digit years
        if (!t.isValid()) return QString();
        QString format = QLocale().dateTimeFormat(QLocale::ShortFormat);
        // "dd.MM.yy" becomes "dd.MM.yyyy". The test comes first because replacing "yy" in a format
        // that already has four would double them.
        if (!format.contains(QLatin1String("yyyy"))) format.replace(QLatin1String("yy"), QLatin1String("yyyy"));
        return QLocale().toString(t, format);
      }
      return {};
    case Qt::DecorationRole:
      if (col != colName) return {};
      if (n->Kind == TShellKind::Virtual) return Icons().icon(QAbstractFileIconProvider::Network);
      // Tested before the folder case, as the row for "/" is itself a folder and would get the
      // folder icon.
      if (n->Path == QLatin1String("/")) return Icons().icon(QAbstractFileIconProvider::Computer);
      if (n->Kind == TShellKind::Folder || n->Kind == TShellKind::ArchiveFolder)
        return Icons().icon(QAbstractFileIconProvider::Folder);
      if (n->Kind == TShellKind::Archive) {
        static const QIcon archive = ThemeOrBundledIcon("package-x-generic", "archive");
        return archive;
      }
      if (n->Encrypted) return EncryptedFileIcon();
      return Icons().icon(QAbstractFileIconProvider::File);
    case Qt::ToolTipRole:
      // the whole path, also where the pane cuts the name
      if (col != colName) return {};
      if (n->Encrypted) return n->Path + u'\n' + TrDialogs("Encrypted: a password is asked when it is restored");
      return n->Path.isEmpty() ? n->Name : n->Path;
    case Qt::AccessibleDescriptionRole:
      return n->Encrypted && col == colName ? TrDialogs("Encrypted") : QVariant();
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
      // The plain number, for callers that calculate; the display text is formatted.
      return n->Size;
    case EncryptedRole:
      return n->Encrypted;
    case SortRole:
      // The leading digit puts places before everything else: place 2 gives "0002", while a folder
      // "Docs" gives "1docs". The padding to three digits keeps place 10 behind place 2 when
      // compared as text.
      if (col == colName)
        return n->PlaceOrder >= 0 ? QStringLiteral("0%1").arg(n->PlaceOrder, 3, 10, QLatin1Char('0'))
                                  : QStringLiteral("1") + n->Name.toLower();
      // Returned as a number, so 900 sorts before 1000.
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

// Offers renaming for files, folders and archives on disk, in the name column. Entries inside
// archives, virtual places, the user's places and the top row are excluded; setData relies on this
// test.
Qt::ItemFlags TZipFsModel::flags(const QModelIndex& Index) const {
  if (!Index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  const TNode* n = NodeOf(Index);
  const bool renamable =
      (n->Kind == TShellKind::File || n->Kind == TShellKind::Folder || n->Kind == TShellKind::Archive) &&
      n->PlaceOrder < 0 && n->Parent != FInvisible.get();
  if (Index.column() == colName && renamable) f |= Qt::ItemIsEditable;
  // Lets views skip asking a file for children.
  if (!n->IsFolder()) f |= Qt::ItemNeverHasChildren;
  return f;
}

// Renames on disk first and changes the node only if that worked, so a false result leaves the row
// as it was. Names that would lead into another folder, such as ".." or one with a slash, are
// refused.
bool TZipFsModel::setData(const QModelIndex& Index, const QVariant& Value, int Role) {
  if (Role != Qt::EditRole || !(flags(Index) & Qt::ItemIsEditable)) return false;
  TNode* n = NodeOf(Index);
  const QString name = Value.toString();
  if (name.isEmpty() || name.contains(u'/') || name == n->Name || name == QLatin1String(".") ||
      name == QLatin1String(".."))
    return false;
  const QString target = JoinPath(n->Parent->Path, name);
  // An existing target is refused beforehand, so nothing is replaced by a rename.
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
  // The kind is worked out again from the new name and path, as it can depend on the name.
  n->Kind = QFileInfo(target).isDir() ? TShellKind::Folder : FileKindOf(target, name);
  emit dataChanged(IndexOfNode(n, 0), IndexOfNode(n, colCount - 1));
  return true;
}

}  // namespace tsr
