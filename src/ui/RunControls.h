// The controls of a run: Start (which reads "Stop" while a run is going) and
// Pause, their states and pictures, and the status area with the file in
// progress, "File i of n", the file's progress and the run's figures (bytes
// done and total, percentage, speed, time left).
#pragma once
#include <QElapsedTimer>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/RestoreMain.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QThread;
class QToolButton;
class QWidget;

namespace tsr {

class TEngineThread;
struct TShellListItem;

class TRunControls : public QObject {
  Q_OBJECT
 public:
  // Owner: the window, which deletes the controls after its widgets. The
  // status area goes on Parent; Start (while no run is going) calls Start.
  TRunControls(QObject* Owner, QWidget* Parent, TEngineThread& Run, std::function<void()> Start);
  ~TRunControls() override;
  // Start comes after the status area and other buttons in the Tab order.
  QPushButton* CreateStartButton(QWidget* Parent);

  QWidget* pnStatus = nullptr;
  QLabel* laFile = nullptr;
  QLabel* laCount = nullptr;  // "File i of n"
  QProgressBar* ProgressBar = nullptr;
  QLabel* laStats = nullptr;  // bytes done and total, percentage, speed, time left
  QToolButton* btPause = nullptr;
  QPushButton* btRestore = nullptr;

  // Active: Pause enabled, Start reads "Stop".
  bool Restoring() const { return FRestoringShown; }
  bool Paused() const { return FPauseGlyph == 1; }
  // Picture shown: 0 pause / 1 continue (btPause), 0 start / 1 stop (btRestore).
  int PauseGlyph() const { return FPauseGlyph; }
  int RestoreGlyph() const { return FRestoreGlyph; }

  // Stops a run going, else starts one.
  void btRestoreClick();
  void btPauseClick();
  // Start reads "Stop" from the click on, before the run confirms it.
  void ShowStarting();
  void SetRestoring(bool Active);
  void PauseChanged(bool Paused);

  // The status area of a run of Mode: Files mode counts the selected Items,
  // Directory mode the files below Folder, beside the run.
  void ShowStatus(TRestoreMode Mode, const std::vector<TShellListItem>& Items, const QString& Folder);
  void HideStatus();
  // The numbers of a run, from the engine's file and progress events.
  void FileStarted(const std::string& Shown, TRestoreMode Mode);
  void ProgressChanged(int Position);
  void Searching(bool On, TRestoreMode Mode);
  void FileBytes(int64_t Done, int64_t Total);
  void SlotBytes(int Slot, int64_t Done, int64_t Total);
  void RunSize(uint64_t Files, int64_t Bytes);
  // The status line once the run has ended: its totals, no time left.
  void ShowFinalNumbers(const TRunReport& Report);
  // Time spent at a question is not counted for the speed.
  void CountQuestionTime(qint64 Ms);
  void StopCounting();

 signals:
  // The file count or the byte figures of the status area were redrawn.
  void NumbersChanged();

 private:
  void SetPauseGlyph(int Index);
  void SetRestoreGlyph(int Index);
  void StartNumbers(TRestoreMode Mode, const std::vector<TShellListItem>& Items, const QString& Folder);
  void ShowNumbers();

  TEngineThread& FRun;
  std::function<void()> FStart;
  bool FRestoringShown = false;
  QIcon FPauseIcons[2];
  QIcon FRestoreIcons[2];
  int FPauseGlyph = 0;
  int FRestoreGlyph = 0;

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
