// The program's one top-level window: the folder tree, the three modes, the
// target and overwrite options, and the Start/Stop, Pause and status area of
// a run. The window is the restore engine's host: the engine runs on a thread
// of its own (TEngineThread), and the window answers its questions and shows
// its progress on the window's thread.
#pragma once
#include <QDate>
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QMargins>
#include <QRect>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/BackupListing.h"
#include "engine/RestoreMain.h"
#include "ui/EngineThread.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QUrl;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QSplitter;
class QStackedWidget;
class QThread;
class QToolButton;
class QTreeWidget;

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

  // Design size and position of the window and the splitter.
  static constexpr int kDesignWidth = 760;
  static constexpr int kDesignHeight = 560;
  static constexpr int kDesignSplit = 201;
  static constexpr int kStatusHeight = 45;

  // Fields of the window.
  std::string ProgVersName;
  std::string ProgVersDate;
  std::string Source;
  std::string AppPath;
  std::string UserPath;
  std::string IniName;
  int DeltaTime = 2;
  bool DstIgnore = false;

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
  // Files mode: the stored versions of the one selected file when it lies in
  // a run folder of a scheduled backup, newest first, and their restore.
  QGroupBox* gbVersions = nullptr;
  QTreeWidget* lvVersions = nullptr;
  QPushButton* btRestoreVersion = nullptr;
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
  QWidget* pnStatus = nullptr;
  QLabel* laFile = nullptr;
  QLabel* laCount = nullptr;  // "File i of n"
  QProgressBar* ProgressBar = nullptr;
  QLabel* laStats = nullptr;  // bytes done and total, percentage, speed, time left
  QToolButton* btPause = nullptr;
  QPushButton* btRestore = nullptr;
  QToolButton* btInfo = nullptr;
  QPushButton* btQuit = nullptr;

  // The engine, for reading its options and results while no run is going.
  TRestoreEngine& Engine() { return FRun->Engine(); }
  // A run is going: from Start until it has ended (start questions included).
  bool Running() const { return FRun->Running(); }
  // The run controls are active: Pause enabled, Start reads "Stop".
  bool Restoring() const { return FRestoringShown; }
  bool Paused() const { return FPauseGlyph == 1; }
  TRestoreMode Mode() const;
  // Picture shown: 0 pause / 1 continue (btPause), 0 start / 1 stop (btRestore).
  int PauseGlyph() const { return FPauseGlyph; }
  int RestoreGlyph() const { return FRestoreGlyph; }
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
  void btRestoreClick();
  void btPauseClick();
  void btInfoClick();
  void btQuitClick();
  // Lists the versions of the selected file (hides the list when it has none).
  void ShowVersions();
  // Restores the chosen version into the target, as Files mode restores a file.
  void btRestoreVersionClick();
  const std::vector<TStoredVersion>& Versions() const { return FVersions; }
  // The backup folder and the path below a run folder of a file, when the
  // file has versions in at least two run folders of RunMask; false otherwise.
  static bool FindScheduledBackup(const std::string& File, const std::string& RunMask, std::string& Backup,
                                  std::string& Rel, std::vector<TStoredVersion>& Versions);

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
  void ProcessEvents() override;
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

 public:
  // First placement: the client size (Design, but never below Minimum) and
  // the frame's top left corner, so that client plus Frame fit into Area.
  static QRect FirstPlacement(QSize Design, QSize Minimum, QMargins Frame, QRect Area);
  QMargins FrameAllowance() const;

  // Days since 1899-12-30, the form of "RestoreDate".
  static QDate DateFromDays(long Days);
  static long DaysFromDate(const QDate& Date);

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
  void ReadSettings();
  void WriteSettings();
  void ReadOptionsInto(TRestoreOptions& Options) const;
  void SyncDecisionOptions();
  void SetPauseGlyph(int Index);
  // The numbers of a run, from the engine's file and progress events.
  void StartNumbers();
  void ShowNumbers();
  void StopCounting();
  // The status line once the run has ended: its totals, no time left.
  void ShowFinalNumbers(const TRunReport& Report);
  // Time spent at a question is not counted for the speed.
  void CountQuestionTime(qint64 Ms);
  void SetRestoreGlyph(int Index);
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

  std::unique_ptr<TEngineThread> FRun;
  bool FRestoringShown = false;
  std::vector<TStoredVersion> FVersions;
  std::vector<std::string> FWarnings;  // of the run in progress, shown with its summary
  std::string FVersionItem;            // while a version's run starts: its path for Files mode
  QIcon FPauseIcons[2];
  QIcon FRestoreIcons[2];
  int FPauseGlyph = 0;
  int FRestoreGlyph = 0;
  bool FShown = false;
  bool FCloseAfterRun = false;
  bool FClosed = false;
  std::string FFullVersion;
  std::string FLongNotice;
  std::string FAboutName;

  // Numbers of the run in progress.
  struct TRunNumbers {
    QElapsedTimer Clock;
    qint64 PausedMs = 0;  // time spent in Pause, not counted for the speed
    QElapsedTimer PausedSince;
    qint64 DoneBytes = 0;                         // of the files finished
    qint64 FileBytes = 0;                         // of the file in progress
    qint64 FileDone = 0;                          // of the file in progress, written so far
    QHash<int, std::pair<qint64, qint64>> Slots;  // files running alongside: done, total
    int FileIndex = 0;
    qint64 TotalFiles = -1;  // -1: not known (yet)
    qint64 TotalBytes = -1;
    bool Final = false;            // the run has ended: the figures stay as shown
    QHash<QString, qint64> Sizes;  // Files mode: the sizes the list shows
  } FNumbers;
  QElapsedTimer FShownAt;
  // Directory mode counts the folder's files on a thread of its own.
  QThread* FCounter = nullptr;
  std::shared_ptr<std::atomic<bool>> FCountStop;
};

}  // namespace tsr
