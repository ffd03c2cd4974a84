#include "ui/shell/ShellViews.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QSet>
#include <QItemSelectionModel>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>

#include "ui/dialogs/DialogText.h"

namespace tsr {

// Folders only (hidden ones on request), sorted by name with the user's
// places first, one column.
class TFolderFilter : public QSortFilterProxyModel {
 public:
  explicit TFolderFilter(QObject* Parent) : QSortFilterProxyModel(Parent) {
    setSortRole(TZipFsModel::SortRole);
    setDynamicSortFilter(true);
  }
  void SetShowHidden(bool On) {
    if (FShowHidden == On) return;
    FShowHidden = On;
    invalidateFilter();
  }

 protected:
  bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override {
    const QModelIndex i = sourceModel()->index(Row, 0, Parent);
    if (!Parent.isValid()) return true;  // the root row
    if (!i.data(TZipFsModel::IsFolderRole).toBool()) return false;
    return FShowHidden || !i.data(TZipFsModel::HiddenRole).toBool();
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
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setUniformRowHeights(true);
  setSortingEnabled(false);
  FProxy->sort(0, Qt::AscendingOrder);
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& Current, const QModelIndex&) { OnCurrentChanged(Current); });
  SetRoot(QString::fromLatin1(rfMyComputer));
}

TShellTreeView::~TShellTreeView() = default;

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
  if (FList) FList->Refresh();
}

void TShellTreeView::ScrollToSelected() {
  if (currentIndex().isValid()) scrollTo(currentIndex());
}

void TShellTreeView::OnCurrentChanged(const QModelIndex&) {
  const QString p = Path();
  if (FList) FList->SetFolder(p);
  emit SelectionChanged(p);
}

// ---------------------------------------------------------------- list

TShellListView::TShellListView(QWidget* Parent) : QTreeView(Parent) {
  FItems = new QStandardItemModel(0, TZipFsModel::colCount, this);
  FItems->setHorizontalHeaderLabels(
      {TrDialogs("Name"), TrDialogs("Size"), TrDialogs("Type"), TrDialogs("Date modified")});
  FSorted = new QSortFilterProxyModel(this);
  FSorted->setSourceModel(FItems);
  FSorted->setSortRole(TZipFsModel::SortRole);
  FSorted->setDynamicSortFilter(false);
  setModel(FSorted);
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  setSortingEnabled(true);
  sortByColumn(TZipFsModel::colName, Qt::AscendingOrder);
  connect(FItems, &QStandardItemModel::itemChanged, this, [this](QStandardItem* Item) {
    if (FFilling || Item->column() != TZipFsModel::colName) return;
    CommitRename(Item->row(), Item->text());
  });
}

TShellListView::~TShellListView() = default;

void TShellListView::AttachModel(TZipFsModel* Model) {
  if (FModel) disconnect(FModel, nullptr, this, nullptr);
  if (FOwnModel && FModel != Model) delete FModel;
  FOwnModel = false;
  FModel = Model;
  if (!FModel) return;
  auto concerns = [this](const QModelIndex& Parent) {
    return !FFilling && !FFolder.isEmpty() && FModel->PathOf(Parent) == FFolder;
  };
  connect(FModel, &QAbstractItemModel::rowsInserted, this,
          [this, concerns](const QModelIndex& Parent, int, int) { if (concerns(Parent)) Fill(); });
  connect(FModel, &QAbstractItemModel::rowsRemoved, this,
          [this, concerns](const QModelIndex& Parent, int, int) { if (concerns(Parent)) Fill(); });
  connect(FModel, &QAbstractItemModel::dataChanged, this,
          [this, concerns](const QModelIndex& TopLeft, const QModelIndex&) { if (concerns(TopLeft.parent())) Fill(); });
  connect(FModel, &QAbstractItemModel::modelReset, this, [this] { if (!FFilling) Fill(); });
}

void TShellListView::SetFolder(const QString& Path) {
  FFolder = Path;
  Fill();
}

void TShellListView::SetShowFolders(bool On) {
  FShowFolders = On;
  Fill();
}

void TShellListView::SetShowHidden(bool On) {
  FShowHidden = On;
  Fill();
}

void TShellListView::SetMultiSelect(bool On) {
  setSelectionMode(On ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
}

void TShellListView::SetColumnWidthsInChars(int Name, int Size, int Type, int Modified) {
  const int x = fontMetrics().horizontalAdvance(u'X');
  setColumnWidth(TZipFsModel::colName, Name * x);
  setColumnWidth(TZipFsModel::colSize, Size * x);
  setColumnWidth(TZipFsModel::colType, Type * x);
  setColumnWidth(TZipFsModel::colModified, Modified * x);
}

void TShellListView::Refresh() {
  if (FModel && !FFolder.isEmpty()) {
    FFilling = true;
    const QModelIndex at = FModel->IndexOfPath(FFolder);
    FFilling = false;
    if (at.isValid()) {
      FFilling = true;
      FModel->Reload(at);
      FFilling = false;
    }
  }
  Fill();
}

void TShellListView::Fill() {
  if (!FModel) {
    // Standing alone, without a tree: a model of its own.
    AttachModel(new TZipFsModel(this));
    FOwnModel = true;
  }
  FFilling = true;
  QSet<QString> selected;
  for (const TShellListItem& it : Items())
    if (it.Selected) selected.insert(it.Name);
  FItems->removeRows(0, FItems->rowCount());

  const QModelIndex folder = FFolder.isEmpty() ? QModelIndex() : FModel->IndexOfPath(FFolder);
  if (folder.isValid() && FModel->IsFolder(folder)) {
    FModel->Load(folder);
    const int rows = FModel->rowCount(folder);
    for (int r = 0; r < rows; ++r) {
      const QModelIndex c = FModel->index(r, 0, folder);
      const bool isFolder = FModel->IsFolder(c);
      if (isFolder && !FShowFolders) continue;
      if (!FShowHidden && FModel->IsHidden(c)) continue;
      QList<QStandardItem*> row;
      for (int col = 0; col < TZipFsModel::colCount; ++col) {
        const QModelIndex cc = FModel->index(r, col, folder);
        auto* item = new QStandardItem(cc.data(Qt::DisplayRole).toString());
        item->setData(cc.data(TZipFsModel::SortRole), TZipFsModel::SortRole);
        item->setData(FModel->PathOf(c), TZipFsModel::PathRole);
        item->setData(isFolder, TZipFsModel::IsFolderRole);
        item->setData(FModel->SizeOf(c), TZipFsModel::SizeValueRole);
        const QVariant align = cc.data(Qt::TextAlignmentRole);
        if (align.isValid()) item->setData(align, Qt::TextAlignmentRole);
        Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
        if (col == 0) {
          item->setIcon(cc.data(Qt::DecorationRole).value<QIcon>());
          if (FModel->flags(c) & Qt::ItemIsEditable) f |= Qt::ItemIsEditable;
        }
        item->setFlags(f);
        row << item;
      }
      FItems->appendRow(row);
    }
  }
  FSorted->sort(header()->sortIndicatorSection(), header()->sortIndicatorOrder());
  for (int r = 0; r < FSorted->rowCount(); ++r) {
    const QModelIndex i = FSorted->index(r, 0);
    if (selected.contains(i.data(Qt::DisplayRole).toString()))
      selectionModel()->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  FFilling = false;
  emit ItemsChanged();
}

bool TShellListView::CommitRename(int Row, const QString& NewName) {
  QStandardItem* item = FItems->item(Row, 0);
  if (!item || !FModel) return false;
  const QString oldPath = item->data(TZipFsModel::PathRole).toString();
  FFilling = true;
  const QModelIndex at = FModel->IndexOfPath(oldPath);
  const bool ok = at.isValid() && FModel->setData(at, NewName, Qt::EditRole);
  if (!ok) item->setText(at.isValid() ? at.data(Qt::DisplayRole).toString() : QFileInfo(oldPath).fileName());
  FFilling = false;
  if (ok) Fill();
  return ok;
}

int TShellListView::ItemCount() const { return FSorted->rowCount(); }

TShellListItem TShellListView::Item(int Row) const {
  TShellListItem it;
  const QModelIndex i = FSorted->index(Row, 0);
  if (!i.isValid()) return it;
  it.Name = i.data(Qt::DisplayRole).toString();
  it.Path = i.data(TZipFsModel::PathRole).toString();
  it.IsFolder = i.data(TZipFsModel::IsFolderRole).toBool();
  it.Size = i.data(TZipFsModel::SizeValueRole).toLongLong();
  it.Selected = selectionModel() && selectionModel()->isRowSelected(Row, QModelIndex());
  return it;
}

std::vector<TShellListItem> TShellListView::Items() const {
  std::vector<TShellListItem> out;
  for (int r = 0; r < ItemCount(); ++r) out.push_back(Item(r));
  return out;
}

std::vector<QString> TShellListView::SelectedPaths() const {
  std::vector<QString> out;
  for (const TShellListItem& it : Items())
    if (it.Selected) out.push_back(it.Path);
  return out;
}

bool TShellListView::SelectName(const QString& Name, bool Add) {
  for (int r = 0; r < FSorted->rowCount(); ++r) {
    const QModelIndex i = FSorted->index(r, 0);
    if (i.data(Qt::DisplayRole).toString() != Name) continue;
    auto flags = QItemSelectionModel::Select | QItemSelectionModel::Rows;
    if (!Add) flags |= QItemSelectionModel::Clear;
    selectionModel()->select(i, flags);
    selectionModel()->setCurrentIndex(i, QItemSelectionModel::NoUpdate);
    return true;
  }
  return false;
}

}  // namespace tsr
