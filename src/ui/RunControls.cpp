/*
 * Turns button clicks into start, stop and pause requests, and engine events into the texts and
 * bar of the status area. ShowStatus resets FNumbers for a run; the file, slot and size events
 * then change it, and ShowNumbers builds the visible figures from it. ShowFinalNumbers sets Final,
 * after which late progress and byte events are dropped until the next ShowStatus. In Directory
 * mode a worker thread counts the folder and hands its totals over when it finishes.
 * CreateStartButton has to run before ShowStarting or SetRestoring, because both use btRestore
 * unchecked.
 */
#include "ui/RunControls.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QToolButton>
#include <algorithm>
#include <filesystem>

#include "engine/RunText.h"
#include "ui/EngineThread.h"
#include "ui/MainFormParts.h"
#include "ui/shell/ShellViews.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {

using namespace mainform;

// The icons are loaded first and btPause is created before SetPauseGlyph(0), which uses both.
// btRestore stays null here until CreateStartButton.
TRunControls::TRunControls(QObject* Owner, QWidget* Parent, TEngineThread& Run, std::function<void()> Start)
    : QObject(Owner), FRun(Run), FStart(std::move(Start)) {
  QStyle* st = Parent->style();
  FPauseIcons[0] = st->standardIcon(QStyle::SP_MediaPause);
  FPauseIcons[1] = st->standardIcon(QStyle::SP_MediaPlay);
  FRestoreIcons[0] = st->standardIcon(QStyle::SP_MediaPlay);
  FRestoreIcons[1] = st->standardIcon(QStyle::SP_MediaStop);

  pnStatus = Named(new QWidget(Parent), "pnStatus");
  auto* pl = new QGridLayout(pnStatus);
  pl->setContentsMargins(0, 2, 0, 2);
  pl->setVerticalSpacing(2);
  laFile = Named(new QLabel(pnStatus), "laFile");
  laFile->setTextFormat(Qt::PlainText);
  // Ignored width keeps a long path from widening the window; FileStarted shortens the text to the
  // room there is.
  laFile->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  laCount = Named(new QLabel(pnStatus), "laCount");
  laCount->setTextFormat(Qt::PlainText);
  laCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  // "File 12 of 3000" takes the room it needs on its row but never widens
  // the window; the file's name gets the rest
  laCount->setMinimumWidth(1);
  ProgressBar = Named(new QProgressBar(pnStatus), "ProgressBar");
  ProgressBar->setRange(0, 100);
  ProgressBar->setTextVisible(true);  // the file's own percentage
  ProgressBar->setAccessibleName(Q(Tr("Progress of the file")));
  laStats = Named(new QLabel(pnStatus), "laStats");
  laStats->setTextFormat(Qt::PlainText);
  laStats->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  btPause = Named(new QToolButton(pnStatus), "btPause");
  pl->addWidget(laFile, 0, 0);
  pl->addWidget(laCount, 0, 1);
  pl->addWidget(ProgressBar, 1, 0, 1, 2);
  pl->addWidget(laStats, 2, 0, 1, 2);
  pl->addWidget(btPause, 0, 2, 3, 1, Qt::AlignVCenter);
  pl->setColumnStretch(0, 1);
  // the status area keeps its room while idle, so the options above it stay put
  QSizePolicy keep = pnStatus->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  pnStatus->setSizePolicy(keep);
  pnStatus->setFixedHeight(pnStatus->sizeHint().height());
  SetPauseGlyph(0);
  btPause->setEnabled(false);
  connect(btPause, &QToolButton::clicked, this, [this] { btPauseClick(); });
}

// The counting thread must have ended before its QThread object and this object go, so the
// destructor waits for it.
TRunControls::~TRunControls() { StopCounting(); }

QPushButton* TRunControls::CreateStartButton(QWidget* Parent) {
  btRestore = Named(new QPushButton(Q(Tr("&Start")), Parent), "btRestore");
  btRestore->setDefault(true);
  SetRestoreGlyph(0);
  connect(btRestore, &QPushButton::clicked, this, [this] { btRestoreClick(); });
  return btRestore;
}

// ---------------------------------------------------------------- buttons

void TRunControls::btRestoreClick() {
  if (FRun.Running()) {
    FRun.Stop();
    // Stop resets the buttons at once, not only when the run has wound down
    SetRestoring(false);
    return;
  }
  FStart();
}

void TRunControls::btPauseClick() {
  // Without a run on display there is nothing to pause, and flipping the glyph would make Paused()
  // report true.
  if (!FRestoringShown) return;
  FRun.TogglePause();
  // the glyph follows the click at once; the engine confirms it
  SetPauseGlyph(FPauseGlyph == 0 ? 1 : 0);
}

void TRunControls::ShowStarting() {
  btRestore->setText(Q(Tr("St&op")));
  SetRestoreGlyph(1);
}

void TRunControls::SetPauseGlyph(int Index) {
  FPauseGlyph = Index;
  btPause->setIcon(FPauseIcons[Index]);
  btPause->setToolTip(Q(Index == 0 ? Tr("Pause") : Tr("Continue")));
}

void TRunControls::SetRestoreGlyph(int Index) {
  FRestoreGlyph = Index;
  btRestore->setIcon(FRestoreIcons[Index]);
}

// The pause glyph goes back to 0 in both directions, so a run that was stopped while paused does
// not leave Paused() true for the next one. FNumbers is not touched here.
void TRunControls::SetRestoring(bool Active) {
  FRestoringShown = Active;
  SetPauseGlyph(0);
  btPause->setEnabled(Active);
  if (!Active) {
    // Stop resets the button at once, not only when the run has wound down
    btRestore->setText(Q(Tr("&Start")));
    SetRestoreGlyph(0);
  } else {
    ShowStarting();
  }
}

// Sets the glyph from the reported state, which also corrects the early flip in btPauseClick.
// Pause time is measured between these calls, not from the click: paused at 10 s and continued at
// 14 s adds 4000 to PausedMs. Without an open pause, a call with false adds nothing.
void TRunControls::PauseChanged(bool IsPaused) {
  SetPauseGlyph(IsPaused ? 1 : 0);
  if (IsPaused) {
    FNumbers.PausedSince.start();
  } else if (FNumbers.PausedSince.isValid()) {
    FNumbers.PausedMs += FNumbers.PausedSince.elapsed();
    FNumbers.PausedSince.invalidate();
  }
}

// ---------------------------------------------------------------- status area

void TRunControls::ShowStatus(TRestoreMode Mode, const std::vector<TShellListItem>& Items, const QString& Folder) {
  pnStatus->setVisible(true);
  StartNumbers(Mode, Items, Folder);
}

// Stopping the count also keeps a late result from redrawing the hidden area.
void TRunControls::HideStatus() {
  pnStatus->setVisible(false);
  StopCounting();
}

void TRunControls::CountQuestionTime(qint64 Ms) {
  // a question stops the run as a Pause does; one asked during a Pause is in it already
  if (!FNumbers.PausedSince.isValid()) FNumbers.PausedMs += Ms;
}

// Closes the previous file at its full size, not at the bytes reported so far. With DoneBytes 100,
// FileBytes 50 and FileDone 30 the sum moves from 130 to 150, and clearing FileDone keeps those 30
// from counting twice.
void TRunControls::FileStarted(const std::string& Text, TRestoreMode Mode) {
  // a new file: the one before counts as handled, whatever became of it
  TRunNumbers& n = FNumbers;
  n.DoneBytes += n.FileBytes;
  n.FileDone = 0;
  const QString path = Q(Text);
  const QFileInfo fi(path);
  // The size from the list wins, then the size on disk; a text that is neither gives 0 until
  // FileBytes brings a total.
  n.FileBytes = n.Sizes.contains(path) ? n.Sizes.value(path) : fi.isFile() ? fi.size() : 0;
  // In Schedule mode a text that names neither an existing file nor a listed one leaves the file
  // number alone.
  if (fi.isFile() || n.Sizes.contains(path) || Mode != TRestoreMode::Schedule) ++n.FileIndex;
  // Has to come before the name is shortened, since the room left depends on the width of the new
  // count text.
  ShowNumbers();
  laFile->setToolTip(Q(Text));
  // the name shares its row with "File i of n"
  const int room = std::max(0, ProgressBar->width() - laCount->sizeHint().width() - 12);
  laFile->setText(laFile->fontMetrics().elidedText(Q(Text), Qt::ElideMiddle, room));
}

void TRunControls::ProgressChanged(int Position) {
  if (FNumbers.Final) return;
  ProgressBar->setValue(std::clamp(Position, 0, 100));
}

void TRunControls::FileBytes(int64_t Done, int64_t Total) {
  TRunNumbers& n = FNumbers;
  if (n.Final) return;
  // A negative Total means no new size, so the one from FileStarted stays. Capping Done at it
  // keeps one file from adding more than its size.
  if (Total >= 0) n.FileBytes = Total;
  n.FileDone = std::min<qint64>(Done, n.FileBytes);
  // a few times a second is enough for the numbers
  if (Done == 0 || !FShownAt.isValid() || FShownAt.elapsed() >= 200) {
    FShownAt.start();
    ShowNumbers();
  }
}

// Keeps one entry per file running alongside; ShowNumbers adds their done bytes to the sum. A
// negative Done ends the slot and moves the file's whole size to DoneBytes.
void TRunControls::SlotBytes(int Slot, int64_t Done, int64_t Total) {
  TRunNumbers& n = FNumbers;
  if (n.Final) return;
  if (Done < 0) {
    // ended: the file counts as handled
    n.DoneBytes += Total > 0 ? Total : n.Slots.value(Slot).second;
    n.Slots.remove(Slot);
  } else {
    // First report of a slot. If FileBytes kept its value, the next FileStarted would add it to
    // DoneBytes and the end of the slot would add it again, so a file of 80 would count as 160.
    if (Done == 0 && !n.Slots.contains(Slot)) {
      // the file named last runs here now: its bytes come only on the slot
      n.FileBytes = 0;
      n.FileDone = 0;
    }
    n.Slots.insert(Slot, {std::min<qint64>(Done, Total), Total});
  }
  if (!FShownAt.isValid() || FShownAt.elapsed() >= 200) {
    FShownAt.start();
    ShowNumbers();
  }
}

void TRunControls::RunSize(uint64_t Files, int64_t Bytes) {
  if (FNumbers.Final) return;
  FNumbers.TotalFiles = static_cast<qint64>(Files);
  if (Bytes >= 0) FNumbers.TotalBytes = Bytes;  // else the sizes the list shows stay
  ShowNumbers();
}

// Does nothing unless the report is a summary and the area is visible. Otherwise it freezes the
// figures and closes an open pause first, so that PausedMs is complete when the speed is worked
// out.
void TRunControls::ShowFinalNumbers(const TRunReport& Report) {
  TRunNumbers& n = FNumbers;
  if (Report.Note != TRunNote::Summary || !pnStatus->isVisible()) return;
  n.Final = true;
  if (n.PausedSince.isValid()) {
    n.PausedMs += n.PausedSince.elapsed();
    n.PausedSince.invalidate();
  }
  // A run that ended in another way keeps the bar where it was.
  if (Report.Stats.End == TRunEnd::Completed) ProgressBar->setValue(100);
  // the bytes written and the speed over the time the run was running; no
  // percentage and no time left, which would be those of a file in progress
  std::string text = SizeToStr(Report.Stats.RestoredBytes);
  const qint64 activeMs = n.Clock.elapsed() - n.PausedMs;
  // Under half a second the speed would say little. Example: 12000 ms on the clock with 2000 ms
  // paused leaves 10000 ms to divide by.
  if (activeMs >= 500 && Report.Stats.RestoredBytes > 0 && !Report.DryRun && !Report.Verify)
    text +=
        " - " + FormatText(Tr("%s/s"), {SizeToStr(static_cast<int64_t>(static_cast<double>(Report.Stats.RestoredBytes) *
                                                                       1000.0 / static_cast<double>(activeMs)))});
  laStats->setText(Q(text));
  emit NumbersChanged();
}

// A range of 0 to 0 makes QProgressBar show its busy animation; the normal range has to return
// before percentages mean anything.
void TRunControls::Searching(bool On, TRestoreMode Mode) {
  if (On) {
    FileStarted(SearchingText(), Mode);
    ProgressBar->setRange(0, 0);
  } else {
    ProgressBar->setRange(0, 100);
  }
}

// ---------------------------------------------------------------- numbers of a run

void TRunControls::StopCounting() {
  // The flag is set before waiting, so the walk ends at its next entry instead of going through
  // the whole folder.
  if (FCountStop) FCountStop->store(true);
  if (FCounter) {
    FCounter->disconnect(this);
    // A QThread must not be deleted while it is running.
    FCounter->wait();
    delete FCounter;
    FCounter = nullptr;
  }
  FCountStop.reset();
}

// The old count is stopped before the numbers are replaced, so it can't write into the new run.
// The fresh TRunNumbers also clears Final, which lets events through again.
void TRunControls::StartNumbers(TRestoreMode Mode, const std::vector<TShellListItem>& Items, const QString& Folder) {
  StopCounting();
  FNumbers = TRunNumbers();
  FNumbers.Clock.start();
  if (Mode == TRestoreMode::Files) {
    qint64 files = 0, bytes = 0;
    for (const TShellListItem& item : Items) {
      if (!item.Selected || item.IsFolder) continue;
      ++files;
      bytes += item.Size;
      // Keyed by path so that FileStarted can look the size up.
      FNumbers.Sizes.insert(item.Path, item.Size);
    }
    FNumbers.TotalFiles = files;
    FNumbers.TotalBytes = bytes;
  } else if (Mode == TRestoreMode::Directory) {
    // Count the folder's files beside the run; a folder in an archive is not counted.
    std::string folder = S(Folder), inner;
    if (!folder.empty() && !SplitZipPath(folder, inner)) {
      auto stop = std::make_shared<std::atomic<bool>>(false);
      auto result = std::make_shared<std::pair<qint64, qint64>>(0, 0);
      FCountStop = stop;
      // The thread works on copies and shared pointers and touches no member. The result is read
      // only after it has finished, so it needs no lock.
      FCounter = QThread::create([folder, stop, result] {
        namespace fs = std::filesystem;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end && !stop->load(); it.increment(ec)) {
          if (it->is_symlink(ec) && it->is_directory(ec)) it.disable_recursion_pending();
          if (it->is_regular_file(ec)) {
            ++result->first;
            result->second += static_cast<qint64>(it->file_size(ec));
          }
        }
      });
      connect(FCounter, &QThread::finished, this, [this, stop, result] {
        // Qt still delivers a finished signal that was queued before the disconnect; the flag
        // keeps that old count out of the next run's numbers.
        if (stop->load()) return;
        FNumbers.TotalFiles = result->first;
        FNumbers.TotalBytes = result->second;
        ShowNumbers();
      });
      FCounter->start();
    }
  }
  laCount->clear();
  laStats->clear();
}

// Only reads FNumbers, so it can be called at any time. The sum is finished files, the file in
// progress and open slots: 100 + 20 + 30 gives 150.
void TRunControls::ShowNumbers() {
  TRunNumbers& n = FNumbers;
  // While the total is unknown (-1) or smaller than the file number, the number is shown alone.
  if (n.FileIndex > 0) {
    laCount->setText(n.TotalFiles >= n.FileIndex ? Q(FormatText(Tr("File %s of %s"), {std::to_string(n.FileIndex),
                                                                                      std::to_string(n.TotalFiles)}))
                                                 : Q(FormatText(Tr("File %s"), {std::to_string(n.FileIndex)})));
  }
  qint64 done = n.DoneBytes + n.FileDone;
  for (const auto& slot : n.Slots) done += slot.first;
  std::string text;
  if (n.TotalBytes > 0) {
    // The total grows with the sum, so the percentage never passes 100: 250 done of an expected
    // 200 shows as 250 of 250.
    const qint64 total = std::max(n.TotalBytes, done);
    const int percent = static_cast<int>(done * 100 / total);
    text = FormatText(Tr("%s of %s (%s)"), {SizeToStr(done), SizeToStr(total), std::to_string(percent) + "%"});
  } else {
    text = SizeToStr(done);
  }
  // A pause still open is not in PausedMs yet, so it is taken off separately: 10000 - 2000 - 1000
  // leaves 7000 ms.
  qint64 activeMs = n.Clock.elapsed() - n.PausedMs - (n.PausedSince.isValid() ? n.PausedSince.elapsed() : 0);
  if (activeMs >= 500 && done > 0) {
    const double perSecond = static_cast<double>(done) * 1000.0 / static_cast<double>(activeMs);
    text += " - " + FormatText(Tr("%s/s"), {SizeToStr(static_cast<int64_t>(perSecond))});
    if (n.TotalBytes > 0 && perSecond > 0) {
      // Seconds left at the average speed so far, 0 once the expected total is passed. 3725 shows
      // as 1:02:05 and 125 as 2:05.
      const qint64 left =
          static_cast<qint64>(static_cast<double>(std::max<qint64>(0, n.TotalBytes - done)) / perSecond);
      const QString clock = left >= 3600
                                ? QStringLiteral("%1:%2:%3")
                                      .arg(left / 3600)
                                      .arg(left / 60 % 60, 2, 10, QLatin1Char('0'))
                                      .arg(left % 60, 2, 10, QLatin1Char('0'))
                                : QStringLiteral("%1:%2").arg(left / 60).arg(left % 60, 2, 10, QLatin1Char('0'));
      text += " - " + FormatText(Tr("%s left"), {S(clock)});
    }
  }
  laStats->setText(Q(text));
  emit NumbersChanged();
}

}  // namespace tsr
