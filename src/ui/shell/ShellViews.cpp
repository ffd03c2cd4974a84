/*
 * Two tree views share one file system model, each behind a filter proxy: the tree passes folders,
 * the list the entries of one folder. When the tree's current row changes, its path goes to the
 * list, which looks it up in the model, starts the reading and makes the row found its root.
 * Indexes from the views belong to the proxies and must be mapped before the model gets them. The
 * list can also stand alone and then makes a model at its first fill. It remembers its folder as a
 * path, because a model reset destroys the rows behind its indexes.
 */
#include "ui/shell/ShellViews.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <QSet>
#include <QItemSelectionModel>
#include <QRegularExpression>
#include <QSortFilterProxyModel>

#include "ui/dialogs/DialogText.h"

namespace tsr {

// Folders only (hidden ones on request), sorted by name with the user's
// places first, one column.
class TFolderFilter : public QSortFilterProxyModel {
 public:
  explicit TFolderFilter(QObject* Parent) : QSortFilterProxyModel(Parent) {
    setSortRole(TZipFsModel::SortRole);
    // Folders are read late, so rows must be filtered and put in order as they arrive.
    setDynamicSortFilter(true);
  }
  void SetShowHidden(bool On) {
    if (FShowHidden == On) return;
    FShowHidden = On;
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override {
    if (!Parent.isValid()) return true;  // the root row
    const auto* m = static_cast<const TZipFsModel*>(sourceModel());
    const QModelIndex i = m->index(Row, 0, Parent);
    if (!m->IsFolder(i)) return false;
    return FShowHidden || !m->IsHidden(i);
  }
  bool filterAcceptsColumn(int Column, const QModelIndex&) const override { return Column == 0; }

 private:
  bool FShowHidden = false;
};

// ---------------------------------------------------------------- tree

TShellTreeView::TShellTreeView(QWidget* Parent) : QTreeView(Parent) {
  FModel = new TZipFsModel(this);
  FProxy = new TFolderFilter(this);
  FProxy->setSourceModel(FModel);
  setModel(FProxy);
  setHeaderHidden(true);
  // whole names: the column grows with them and the pane scrolls sideways
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  // The header is hidden and offers no click to sort by, so the order is set once on the proxy.
  FProxy->sort(0, Qt::AscendingOrder);
  // The selection model exists once setModel has run, so this has to follow it. It also has to
  // precede SetRoot below, whose selection of the top row goes through this handler.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current, const QModelIndex&) { OnCurrentChanged(Current); });
  SetRoot(QString::fromLatin1(rfMyComputer));
}

TShellTreeView::~TShellTreeView() = default;

// The model's reset drops the old current row, so the new top row is made current here, which also
// sends its path to the list and to the listeners of SelectionChanged.
void TShellTreeView::SetRoot(const QString& Root) {
  FModel->SetRoot(Root);
  const QModelIndex top = FProxy->index(0, 0);
  if (top.isValid()) {
    setCurrentIndex(top);
    expand(top);
  }
}

QString TShellTreeView::Root() const { return FModel->Root(); }

void TShellTreeView::SetShowHidden(bool On) {
  FShowHidden = On;
  FProxy->SetShowHidden(On);
}

void TShellTreeView::SetAutoRefresh(bool On) { FModel->SetAutoRefresh(On); }

// The tree signals changes only, so the list gets the present folder here at once. A null List
// stops the tree from driving a list; the former one keeps the model it was given.
void TShellTreeView::SetListView(TShellListView* List) {
  FList = List;
  if (!FList) return;
  FList->AttachModel(FModel);
  FList->SetFolder(Path());
}

QModelIndex TShellTreeView::SelectedSource() const { return FProxy->mapToSource(currentIndex()); }

QString TShellTreeView::Path() const {
  const QModelIndex s = SelectedSource();
  return FModel->IsFileSystem(s) ? FModel->PathOf(s) : QString();
}

// The lookup reads the folders on the way down, so a path that was not expanded before is found
// too. Making the row current runs OnCurrentChanged, so a change of row has reached the list
// before this returns.
bool TShellTreeView::SetPath(const QString& Path) {
  const QModelIndex src = FModel->IndexOfPath(Path);
  if (!src.isValid() || !FModel->IsFolder(src)) return false;
  const QModelIndex at = FProxy->mapFromSource(src);
  if (!at.isValid()) return false;  // a hidden folder while hidden ones are not shown
  for (QModelIndex p = at.parent(); p.isValid(); p = p.parent()) expand(p);
  setCurrentIndex(at);
  scrollTo(at);
  return true;
}

bool TShellTreeView::HasSelection() const { return currentIndex().isValid(); }

bool TShellTreeView::SelectedIsFileSystem() const { return FModel->IsFileSystem(SelectedSource()); }

bool TShellTreeView::SelectedIsLink() const { return FModel->IsLink(SelectedSource()); }

// Counts the steps up to the top: the top row gives 0, a folder right below it 1.
int TShellTreeView::SelectedLevel() const {
  QModelIndex i = currentIndex();
  if (!i.isValid()) return -1;
  int level = 0;
  for (i = i.parent(); i.isValid(); i = i.parent()) ++level;
  return level;
}

void TShellTreeView::RefreshSelected() {
  const QModelIndex s = SelectedSource();
  if (!s.isValid()) return;
  FModel->Reload(s);
  // A reload can remove rows the list stands on, such as those inside an archive, so the list
  // looks its folder up again by path.
  if (FList) FList->Refresh();
}

void TShellTreeView::ScrollToSelected() {
  if (currentIndex().isValid()) scrollTo(currentIndex());
}

void TShellTreeView::OnCurrentChanged(const QModelIndex&) {
  const QString p = Path();
  // The list moves first, so whoever handles the signal already finds it on the new folder. An
  // empty path, from a virtual place, empties the list.
  if (FList) FList->SetFolder(p);
  emit SelectionChanged(p);
}

// ---------------------------------------------------------------- list

// The rows of one folder of the shared model: files (folders on request),
// hidden ones on request, sorted. Rows are not copied, so a folder of a
// hundred thousand entries costs little more than the model's own rows, and
// only the rows in view are ever formatted.
class TListFilter : public QSortFilterProxyModel {
 public:
  explicit TListFilter(QObject* Parent) : QSortFilterProxyModel(Parent) {
    setSortRole(TZipFsModel::SortRole);
    setDynamicSortFilter(true);
  }
  // Neither this nor the two flags below filter anew by themselves; the caller sets what it needs
  // and then calls Refilter once.
  void SetFolder(const QPersistentModelIndex& Folder) { FFolder = Folder; }
  const QPersistentModelIndex& Folder() const { return FFolder; }
  bool ShowFolders = false;
  bool ShowHidden = true;
  void Refilter() { invalidateFilter(); }
  // Text without "*" or "?" is searched anywhere in the name: "zip" finds "zipper.txt". With one
  // of them the whole name must fit: "a?c" finds "abc" but not "xabc".
  void SetFind(const QString& Text) {
    FFind = Text;
    const bool pattern = Text.contains(u'*') || Text.contains(u'?');
    // a pattern names the whole name, as a mask does
    FPattern = pattern ? QRegularExpression::fromWildcard(Text, Qt::CaseInsensitive) : QRegularExpression();
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override {
    // No folder means no rows at all, not the rows of the model's top.
    if (!FFolder.isValid()) return false;
    const auto* m = static_cast<const TZipFsModel*>(sourceModel());
    const QModelIndex i = m->index(Row, 0, Parent);
    if (Parent == QModelIndex(FFolder)) {
      if (!ShowFolders && m->IsFolder(i)) return false;
      if (!ShowHidden && m->IsHidden(i)) return false;
      return FindAccepts(m->NameOf(i));
    }
    // the way down to the folder, so that it can be the view's root
    for (QModelIndex p = FFolder; p.isValid(); p = p.parent())
      if (p == i) return true;
    // Rows elsewhere in the model stay out. The ancestors accepted above skip the folder, hidden
    // and find tests, since losing one of them would leave the folder without a proxy index to use
    // as root.
    return false;
  }
  bool lessThan(const QModelIndex& Left, const QModelIndex& Right) const override {
    if (Left.column() == TZipFsModel::colName) {
      // without building a key per comparison: names without regard to case
      const auto* m = static_cast<const TZipFsModel*>(sourceModel());
      return m->NameOf(Left).compare(m->NameOf(Right), Qt::CaseInsensitive) < 0;
    }
    // The other columns compare the model's sort values, so sizes go by number and not by their
    // formatted text.
    return QSortFilterProxyModel::lessThan(Left, Right);
  }

 private:
  bool FindAccepts(const QString& Name) const {
    if (FFind.isEmpty()) return true;
    // An empty pattern marks plain text, as SetFind leaves it for text without wildcards.
    if (FPattern.pattern().isEmpty()) return Name.contains(FFind, Qt::CaseInsensitive);
    return FPattern.match(Name).hasMatch();
  }
  QPersistentModelIndex FFolder;
  QString FFind;
  QRegularExpression FPattern;
};

TShellListView::TShellListView(QWidget* Parent) : QTreeView(Parent) {
  FSorted = new TListFilter(this);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  // a restore tool: a click on a selected backup file must not rename it
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(true);
  FBusy = new QLabel(TrDialogs("Reading the archive..."), viewport());
  FBusy->setObjectName(QStringLiteral("laBusy"));
  FBusy->setAlignment(Qt::AlignCenter);
  FBusy->setEnabled(false);
  FBusy->hide();
  // The layout keeps the label centred over the rows area when the view is resized.
  auto* busyLayout = new QVBoxLayout(viewport());
  busyLayout->addWidget(FBusy);
}

TShellListView::~TShellListView() = default;

// Puts the list on Model and can be called again for another one. A model the list made for itself
// is deleted, but only after the proxy has moved to the new one, so the proxy is not left on a
// deleted source. A model handed in from outside is not deleted here.
void TShellListView::AttachModel(TZipFsModel* Model) {
  if (FModel) disconnect(FModel, nullptr, this, nullptr);
  TZipFsModel* old = FOwnModel && FModel != Model ? FModel : nullptr;
  FOwnModel = false;
  FModel = Model;
  FSorted->setSourceModel(FModel);
  setModel(FSorted);
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { emit SelectionChanged(); });
  delete old;
  // once: the view keeps its own signal across models
  if (!FActivateWired) {
    FActivateWired = true;
    connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& At) {
      if (At.isValid() && !At.data(TZipFsModel::IsFolderRole).toBool())
        emit FileActivated(At.siblingAtColumn(0).data(TZipFsModel::PathRole).toString());
    });
  }
  if (!FModel) return;
  sortByColumn(TZipFsModel::colName, Qt::AscendingOrder);
  // A reset makes the proxy's folder index invalid; Fill finds the folder again by its path.
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] { Fill(); });
  // The end of a background read matters just for the archive on show: Fill then hides the notice
  // and presents the rows.
  connect(FModel, &TZipFsModel::ArchiveBusy, this, [this](const QString& Path, bool Busy) {
    if (!Busy && Path == FFolder) Fill();
  });
  connect(FSorted, &QAbstractItemModel::rowsInserted, this, [this] { emit ItemsChanged(); });
  connect(FSorted, &QAbstractItemModel::rowsRemoved, this, [this] { emit ItemsChanged(); });
}

void TShellListView::SetFolder(const QString& Path) {
  FFolder = Path;
  Fill();
}

void TShellListView::SetShowFolders(bool On) {
  FSorted->ShowFolders = On;
  FSorted->Refilter();
}

void TShellListView::SetFind(const QString& Text) {
  if (Text == FFind) return;
  FFind = Text;
  FSorted->SetFind(Text);
  // Sent even if the new text leaves the same rows in view.
  emit ItemsChanged();
}

void TShellListView::SetShowHidden(bool On) {
  FSorted->ShowHidden = On;
  FSorted->Refilter();
}

void TShellListView::SetMultiSelect(bool On) {
  setSelectionMode(On ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

// The widths are kept, because there may be no model and so no columns yet; Fill applies them
// again. With an "X" 8 pixels wide, 20 characters make 160 pixels.
void TShellListView::SetColumnWidthsInChars(int Name, int Size, int Type, int Modified) {
  FColumnChars = {Name, Size, Type, Modified};
  ApplyColumnWidths();
}

void TShellListView::ApplyColumnWidths() {
  if (FColumnChars.empty() || !model()) return;
  const int x = fontMetrics().horizontalAdvance(u'X');
  for (int c = 0; c < static_cast<int>(FColumnChars.size()); ++c)
    setColumnWidth(c, FColumnChars[static_cast<size_t>(c)] * x);
}

// Reads the folder anew on the calling thread, then fills. A path that can no longer be found
// leaves the list empty.
void TShellListView::Refresh() {
  if (FModel && !FFolder.isEmpty()) {
    const QModelIndex at = FModel->IndexOfPath(FFolder);
    if (at.isValid()) FModel->Reload(at);
  }
  Fill();
}

// Brings the view in line with FFolder: finds the row, starts its reading, shows or hides the busy
// notice and moves the proxy and the root index. It can run repeatedly for one folder, as resets
// and finished reads call it.
void TShellListView::Fill() {
  if (!FModel) {
    // Standing alone, without a tree: a model of its own.
    AttachModel(new TZipFsModel(this));
    FOwnModel = true;
  }
  const QModelIndex folder = FFolder.isEmpty() ? QModelIndex() : FModel->IndexOfPath(FFolder);
  const bool isFolder = folder.isValid() && FModel->IsFolder(folder);
  // This has to come before the question below, as it is what marks a large archive as pending.
  if (isFolder) FModel->LoadAsync(folder);
  // a large archive is read in the background: say so until its rows are there
  const bool busy = isFolder && FModel->IsPending(folder);
  FBusy->setVisible(busy);
  if (busy)
    viewport()->setCursor(Qt::BusyCursor);
  else
    viewport()->unsetCursor();
  // A persistent index follows the row when siblings are added or removed around it.
  const QPersistentModelIndex want = isFolder ? QPersistentModelIndex(folder) : QPersistentModelIndex();
  // For the same valid folder the root and the selection stay as they are. Otherwise the filter
  // must run before mapFromSource, which finds the folder only once its ancestors are accepted.
  if (want != FSorted->Folder() || !want.isValid()) {
    FSorted->SetFolder(want);
    FSorted->Refilter();
    // without a folder the view's root must not fall back to the model's top
    setRootIndex(want.isValid() ? FSorted->mapFromSource(want) : QModelIndex());
    if (!want.isValid()) setRootIndex(FSorted->index(0, 0).isValid() ? FSorted->index(0, 0) : QModelIndex());
    clearSelection();
  }
  ApplyColumnWidths();
  emit ItemsChanged();
}

// Without a folder the root index is invalid and would count top-level rows, hence the test.
int TShellListView::ItemCount() const { return FSorted->Folder().isValid() ? FSorted->rowCount(rootIndex()) : 0; }

// A row out of range, or a list without a folder, gives an item with empty name and path.
TShellListItem TShellListView::Item(int Row) const {
  TShellListItem it;
  if (!FSorted->Folder().isValid()) return it;
  const QModelIndex i = FSorted->index(Row, 0, rootIndex());
  if (!i.isValid()) return it;
  it.Name = i.data(Qt::DisplayRole).toString();
  it.Path = i.data(TZipFsModel::PathRole).toString();
  it.IsFolder = i.data(TZipFsModel::IsFolderRole).toBool();
  it.Size = i.data(TZipFsModel::SizeValueRole).toLongLong();
  it.Selected = selectionModel() && selectionModel()->isRowSelected(Row, rootIndex());
  return it;
}

std::vector<TShellListItem> TShellListView::Items() const {
  std::vector<TShellListItem> out;
  const int n = ItemCount();
  out.reserve(static_cast<size_t>(n));
  for (int r = 0; r < n; ++r) out.push_back(Item(r));
  return out;
}

// Paths come in the selection model's order, which need not be the order shown. Rows not directly
// in the shown folder are left out.
std::vector<QString> TShellListView::SelectedPaths() const {
  std::vector<QString> out;
  if (!selectionModel()) return out;
  for (const QModelIndex& i : selectionModel()->selectedRows())
    if (i.parent() == rootIndex()) out.push_back(i.data(TZipFsModel::PathRole).toString());
  return out;
}

// The name must match exactly, letter case included, and rows filtered out of view are not found.
// When nothing matches, the selection stays as it was.
bool TShellListView::SelectName(const QString& Name, bool Add) {
  const int n = ItemCount();
  for (int r = 0; r < n; ++r) {
    const QModelIndex i = FSorted->index(r, 0, rootIndex());
    if (i.data(Qt::DisplayRole).toString() != Name) continue;
    auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    if (!Add) flags |= QItemSelectionModel::Clear;
    selectionModel()->select(i, flags);
    // Makes the row current without touching the selection just made, so an added row does not
    // replace the others.
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    return true;
  }
  return false;
}

}  // namespace tsr
