// The program's one top-level window: the folder tree, the three modes, the
// target and overwrite options, and the Start/Stop, Pause and status area of
// a run. The window is the restore engine's host: the engine runs on a thread
// of its own (TEngineThread), and the window answers its questions and shows
// its progress on the window's thread. Its parts: TWindowSettings (settings
// and a run's options), TVersionsPanel (the versions of a file) and
// TRunControls (Start/Stop, Pause and the status area).
#pragma once
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browse/BackupListing.h"
#include "engine/RestoreMain.h"
#include "ui/EngineThread.h"
#include "ui/RunControls.h"
#include "ui/VersionsPanel.h"
#include "ui/WindowSettings.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QUrl;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QToolButton;

namespace tsr {

class TShellTreeView;
class TShellListView;
struct TBrowseState;  // MainFormBrowse.h
class TScopedBoxAction;

class TMainForm : public QWidget, public TRestoreHost {
  Q_OBJECT
 public:
  explicit TMainForm(QWidget* Parent = nullptr);
  ~TMainForm() override;

  // Fields of the window.
  std::string ProgVersName;
  std::string ProgVersDate;

  // The parts of the window; the versions panel and the run controls own
  // their controls (gbVersions, lvVersions, btRestoreVersion; pnStatus,
  // laFile, laCount, ProgressBar, laStats, btPause, btRestore).
  TWindowSettings& Settings() { return *FSettings; }
  const TWindowSettings& Settings() const { return *FSettings; }
  TVersionsPanel& VersionsPanel() { return *FVersionsPanel; }
  TRunControls& RunControls() { return *FRunControls; }

  // Controls, named as their objects.
  TShellTreeView* ShellTreeView = nullptr;
  QSplitter* Splitter = nullptr;
  QWidget* pnTop = nullptr;
  QGroupBox* gbMode = nullptr;
  QRadioButton* rbFiles = nullptr;
  QRadioButton* rbDirs = nullptr;
  QRadioButton* rbSched = nullptr;
  QLineEdit* laFolder = nullptr;  // the selected folder's path; a path typed or pasted here opens
  // Opens a folder, an archive or a folder inside one; a file opens its
  // folder with the file selected. False when there is no such place.
  bool OpenPath(const QString& Path);
  QStackedWidget* pcSource = nullptr;
  QWidget* tsFiles = nullptr;
  QWidget* tsDir = nullptr;
  QWidget* tsSched = nullptr;
  TShellListView* ShellListView = nullptr;
  QLabel* laDir = nullptr;
  QLabel* laSched = nullptr;
  QDateEdit* dtpRest = nullptr;
  QLineEdit* edFilter = nullptr;
  QLineEdit* edDriveId = nullptr;
  QLineEdit* edTarget = nullptr;
  QToolButton* btDest = nullptr;
  QGroupBox* gbOverwrite = nullptr;
  QRadioButton* rbOverwriteAll = nullptr;
  QRadioButton* rbOverwriteOlder = nullptr;
  QRadioButton* rbOverwriteNone = nullptr;
  QToolButton* btnTimeSettings = nullptr;
  QCheckBox* cbGZip = nullptr;
  QCheckBox* cbProtected = nullptr;
  QToolButton* btInfo = nullptr;
  QPushButton* btQuit = nullptr;

  // The engine, for reading its options and results while no run is going.
  TRestoreEngine& Engine() { return FRun->Engine(); }
  // A run is going: from Start until it has ended (start questions included).
  bool Running() const { return FRun->Running(); }
  TRestoreMode Mode() const;
  // Text of the about box.
  std::string AboutText() const;
  static std::string ShortNotice();
  static std::string LongNotice();

  // Handlers.
  void FormShow();
  void FormClose();
  void ShellTreeViewClick();
  void rbFilesClick();
  void rbDirsClick();
  void rbSchedClick();
  void btDestClick();
  void btnTimeSettingsClick();
  void btInfoClick();
  void btQuitClick();

  void InitVersionInfo(const std::string& DefName, const std::string& DefVersion, const std::string& DefNotice);

  // ---- finding, opening, recent folders, days with runs, the desktop (MainFormBrowse.cpp)
  QLineEdit* edFind = nullptr;    // Files mode: shows the list's rows whose name holds the text
  QPushButton* btOpen = nullptr;  // opens the selected file with the desktop's program
  QAction* acRecent = nullptr;    // in the path field: the recent backup folders
  QMenu* mnRecent = nullptr;
  QToolButton* btRunDays = nullptr;  // Schedule mode: the days with runs
  QMenu* mnRunDays = nullptr;
  // Restores the stored file at Path into a private temporary folder and
  // opens it there with the desktop's program for its kind.
  void OpenStoredFile(const QString& Path);
  // The backup folders runs were started from, newest first.
  QStringList RecentFolders() const;
  void AddRecentFolder(const QString& Path);
  static constexpr int kRecentCount = 8;
  // Schedule mode: the days with runs of the selected folder (newest first),
  // searched again when the folder, the run mask or the drive changes.
  const std::vector<TRunDay>& RunDays() const;
  void FindRunDays();
  bool FindingRunDays() const;
  // A run longer than this (ms) tells the desktop when it ends behind other windows.
  qint64 NotifyAfterMs = 10000;
  // Opens a file or folder with the desktop; tests replace it.
  static std::function<bool(const QUrl&)> OpenUrl;
 signals:
  // The days with runs were found (RunDays()).
  void RunDaysChanged();

 public:
  // TRestoreHost
  void Ask(TStartQuery& Query) override;
  void Ask(TPasswordQuery& Query) override;
  void RunDone(const TRunReport& Report) override;
  void Failed(const TFailure& Failure) override;
  void Warning(const std::string& Text) override { FWarnings.push_back(Text); }
  void FileStarted(const std::string& Shown) override;
  void ProgressChanged(int Position) override;
  void Searching(bool On) override;
  void ShowStatus(bool Visible) override;
  void SetRestoring(bool Active) override;
  void PauseChanged(bool Paused) override;
  std::string Caption() override;
  void FileBytes(int64_t Done, int64_t Total) override;
  void SlotBytes(int Slot, int64_t Done, int64_t Total) override;
  bool WantsRunSize() const override { return true; }
  void RunSize(uint64_t Files, int64_t Bytes) override;

 signals:
  // A run has ended and its thread is gone (also after a start question's No).
  void RunFinished();
  // The file count or the byte figures of the status area were redrawn.
  void NumbersChanged();

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  void CreateControls();
  // Accessible names and roles, Tab in the option groups, steady sizes.
  void SetUpAccess();
  // Lists the versions of the selected file (hides the list when it has none).
  void ShowVersions();
  // Start while no run is going: the run of the window's options, or of the
  // one version chosen.
  void StartRun();
  void ShowFolderPath();

  void RunEnded();
  // MainFormBrowse.cpp
  void CreateBrowseControls();
  void RunStarting();
  bool RunDoneForOpen(const TRunReport& Report);
  void NotifyRunEnd(const TRunReport& Report);
  TScopedBoxAction OfferShowFiles(const TRunReport& Report);
  void OpenRunEnded();
  void UpdateOpenButton();
  void FillRecentMenu();
  void ShowRunDays();
  std::unique_ptr<TBrowseState> FBrowse;

  std::unique_ptr<TWindowSettings> FSettings;
  // children of the window, deleted after its widgets
  TVersionsPanel* FVersionsPanel = nullptr;
  TRunControls* FRunControls = nullptr;
  std::unique_ptr<TEngineThread> FRun;
  std::vector<std::string> FWarnings;  // of the run in progress, shown with its summary
  std::string FVersionItem;            // while a version's run starts: its path for Files mode
  bool FShown = false;
  bool FCloseAfterRun = false;
  bool FClosed = false;
  std::string FFullVersion;
  std::string FLongNotice;
  std::string FAboutName;
};

}  // namespace tsr
