// A folder tree and a file list that show the file system as a desktop shell
// does, zip archives as folders included. The tree drives the list: the list
// shows the files of the folder selected in the tree.
#pragma once
#include <QString>
#include <QTreeView>
#include <vector>

#include "ui/shell/ZipFsModel.h"

class QLabel;
class QSortFilterProxyModel;

namespace tsr {

class TShellListView;
class TFolderFilter;

class TShellTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit TShellTreeView(QWidget* Parent = nullptr);
  ~TShellTreeView() override;

  // rfDesktop, rfPersonal, rfMyComputer, rfNetwork or a folder's path; the
  // root row is selected afterwards.
  void SetRoot(const QString& Root);
  QString Root() const;
  // Shows folders whose name begins with ".".
  void SetShowHidden(bool On);
  bool ShowHidden() const { return FShowHidden; }
  // Keeps read folders up to date by change notification.
  void SetAutoRefresh(bool On);
  // Binds the file list; it follows the selection from then on.
  void SetListView(TShellListView* List);
  TShellListView* ListView() const { return FList; }

  // Path of the selected folder; empty when nothing or a virtual place is selected.
  QString Path() const;
  // Selects the folder (or archive, or folder inside one) at Path, expanding
  // its parents. False leaves the selection where it was.
  bool SetPath(const QString& Path);
  bool HasSelection() const;
  // The selected row is a folder of the file system (not Network).
  bool SelectedIsFileSystem() const;
  bool SelectedIsLink() const;
  // Depth of the selected row (0 for the root row), -1 without selection.
  int SelectedLevel() const;
  // Reads the selected folder again.
  void RefreshSelected();
  void ScrollToSelected();

  TZipFsModel* FsModel() const { return FModel; }
  // Selected row in FsModel terms.
  QModelIndex SelectedSource() const;

 signals:
  // The selected folder changed (Path() may be empty for a virtual place).
  void SelectionChanged(const QString& Path);

 private:
  void OnCurrentChanged(const QModelIndex& Current);
  TZipFsModel* FModel = nullptr;
  TFolderFilter* FProxy = nullptr;
  TShellListView* FList = nullptr;
  bool FShowHidden = false;
};

// One row of the file list.
struct TShellListItem {
  QString Name;
  QString Path;
  bool Selected = false;
  bool IsFolder = false;
  qint64 Size = 0;
};

class TListFilter;

class TShellListView : public QTreeView {
  Q_OBJECT
 public:
  explicit TShellListView(QWidget* Parent = nullptr);
  ~TShellListView() override;

  // Shows the entries of the folder (archive, folder in an archive) at Path.
  void SetFolder(const QString& Path);
  const QString& Folder() const { return FFolder; }
  // Files only (the default) or folders too.
  void SetShowFolders(bool On);
  // Files and folders whose name begins with "." (shown by default).
  void SetShowHidden(bool On);
  void SetMultiSelect(bool On);
  // Widths in widths of the letter "X" for name, size, type, modified.
  void SetColumnWidthsInChars(int Name, int Size, int Type, int Modified);

  int ItemCount() const;
  TShellListItem Item(int Row) const;  // in the order shown
  std::vector<TShellListItem> Items() const;
  std::vector<QString> SelectedPaths() const;
  // Shows only the rows whose name holds Text (letter case ignored; "*" and
  // "?" make it a pattern of the whole name). Empty shows every row.
  void SetFind(const QString& Text);
  const QString& Find() const { return FFind; }
  // Selects the row whose name is Name (adds to the selection when Add).
  bool SelectName(const QString& Name, bool Add = false);
  // Reads the folder again.
  void Refresh();

  // Uses the tree's model so that both show the same rows; set by the tree.
  void AttachModel(TZipFsModel* Model);

 signals:
  void ItemsChanged();
  // The selected rows changed.
  void SelectionChanged();
  // A file (not a folder) was double-clicked: its path.
  void FileActivated(const QString& Path);

 private:
  void Fill();
  void ApplyColumnWidths();
  TZipFsModel* FModel = nullptr;
  bool FOwnModel = false;
  TListFilter* FSorted = nullptr;
  QString FFolder;
  QString FFind;
  bool FActivateWired = false;
  std::vector<int> FColumnChars;
  QLabel* FBusy = nullptr;  // "Reading the archive..." while a large one is read
};

}  // namespace tsr
