// Choice of a directory in a folder tree, with an optional file pane, a
// history, root buttons and small folder tools. Settings live in an ini
// section that the owner names.
#pragma once
#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QWidget;
class QFrame;
class QToolButton;
class QLabel;
class QCheckBox;
class QComboBox;
class QPushButton;
class QSplitter;
class QMenu;
class QAction;

namespace tsr {

class TShellTreeView;
class TShellListView;

class TShellDirDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TShellDirDialog(QWidget* Parent = nullptr);
  ~TShellDirDialog() override;  // saves the settings

  // Remembers the file and section and reads history, position, size, pane
  // widths and "Show files" when the file exists and Section is not empty.
  void LoadFromIni(const std::string& IniName, const std::string& Section);
  // Writes the section anew (erased first); nothing without LoadFromIni.
  void SaveToIni();

  // Starts at Dir, else HomeDir, else the documents folder. True on OK, and
  // then Dir holds the text of cbxSelectedDir; false leaves Dir alone.
  bool Execute(const std::string& ATitle, bool Hidden, bool FileView, const std::string& HomeDir, std::string& Dir);

  QStringList History() const;
  QString SelectedDir() const;  // the edit part of cbxSelectedDir
  const QString& DefaultDir() const { return FDefaultDir; }

  // The tools, also reachable from the buttons and the popup menu.
  void UpClick();
  void HomeClick();
  void NewFolderClick();
  void DeleteFolderClick();
  void RefreshClick();
  void SetRootFolder(const QString& Root);  // rfDesktop, rfPersonal, rfMyComputer, rfNetwork

  // The questions and messages of the tools; replaceable (tests answer them).
  // Input: caption, prompt, value in and out; false = cancelled.
  std::function<bool(const QString&, const QString&, QString&)> OnInputQuery;
  std::function<bool(const QString&)> OnConfirm;  // Yes/No, Yes preselected
  std::function<void(const QString&)> OnErrorBox;

  QWidget* PanelLeft = nullptr;
  QFrame* panRoot = nullptr;
  QToolButton* btDesktop = nullptr;
  QToolButton* btPersonal = nullptr;
  QToolButton* btComputer = nullptr;
  QToolButton* btNetwork = nullptr;
  TShellTreeView* ShellTreeView = nullptr;
  QWidget* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QCheckBox* cbxFiles = nullptr;
  QToolButton* btHome = nullptr;
  QToolButton* btUp = nullptr;
  QToolButton* btNew = nullptr;
  QComboBox* cbxSelectedDir = nullptr;
  QPushButton* btbOK = nullptr;
  QPushButton* btbCancel = nullptr;
  QSplitter* Splitter = nullptr;
  QWidget* PanelRight = nullptr;
  TShellListView* ShellListView = nullptr;
  QMenu* PopupMenu = nullptr;
  QAction* itmCreate = nullptr;
  QAction* itmDelete = nullptr;
  QAction* itmUpdate = nullptr;
  QAction* itmCancel = nullptr;

 public slots:
  void reject() override;
  void done(int Result) override;

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void ShowFilePane(bool Show);
  void CentreAsCreated();
  void TreeSelectionChanged(const QString& Path);
  // OK's state and the edit part for the selected folder.
  void ShowSelection(const QString& Path);
  void OkClick();
  void AddHistory(const QString& Dir);
  void UpdateComboStyle();
  bool InputQuery(const QString& Caption, const QString& Prompt, QString& Value);
  bool AskConfirm(const QString& Text);
  void ShowError(const QString& Text);

  QString FDefaultDir;
  QString FIniName;
  QString FIniSection;
  int MinDirWidth() const;
  int MinHeight() const;
  // Takes the pane widths from the shown dialog.
  void CaptureWidths();

  int FDirWidth = 406;
  bool FCentred = false;  // placed in the middle, not where the settings said: again once shown
  int FPanelRightWidth = 390;
};

extern TShellDirDialog* ShellDirDialog;

}  // namespace tsr
