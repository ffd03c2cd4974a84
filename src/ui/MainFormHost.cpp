// The window as the engine's host: questions, failures, the summary,
// progress and the numbers of a run.
#include "ui/MainForm.h"

#include <QApplication>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QTreeWidget>
#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/EngineSupport.h"
#include "engine/RunText.h"
#include "ui/BoxAction.h"
#include "ui/MainFormParts.h"
#include "ui/MessageBoxes.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/PwdDlg.h"
#include "ui/shell/ShellViews.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {

using namespace mainform;

// ---------------------------------------------------------------- host operations

// Once the window is closing, the run only winds down: no question, no
// password, no message and no summary keeps the window from closing.

void TMainForm::Ask(TStartQuery& Query) {
  QElapsedTimer asked;
  asked.start();
  Query.Yes = !FCloseAfterRun && ConfirmAt(ControlCorner(btRestore), Query.Text, mbYes);
  CountQuestionTime(asked.elapsed());
}

void TMainForm::CountQuestionTime(qint64 Ms) {
  // a question stops the run as a Pause does; one asked during a Pause is in it already
  if (!FNumbers.PausedSince.isValid()) FNumbers.PausedMs += Ms;
}

void TMainForm::Ask(TPasswordQuery& Query) {
  const TPasswordRequest& Request = Query.Request;
  Query.Password.clear();
  Query.Answer = TPasswordAnswer::Cancel;
  if (FCloseAfterRun) return;
  QElapsedTimer asked;
  asked.start();
  struct TCount {
    TMainForm* Form;
    QElapsedTimer& Clock;
    ~TCount() { Form->CountQuestionTime(Clock.elapsed()); }
  } count{this, asked};
  int encMode = 0;
  for (;;) {
    std::string pwd;
    if (!Request.CanKeepEncrypted) {
      // OK with an empty field would keep only an ".enc" file as stored:
      // here OK waits for a password
      if (!PasswordDialog) PasswordDialog = new TPasswordDialog();
      TPasswordDialog* dlg = PasswordDialog;
      dlg->OKBtn->setEnabled(false);
      QObject::connect(dlg->edtPwd, &QLineEdit::textChanged, dlg->OKBtn,
                       [dlg](const QString& Text) { dlg->OKBtn->setEnabled(!Text.isEmpty()); });
    }
    if (Request.CanKeepEncrypted) {
      // OK with an empty field keeps an ".enc" file as stored: the field says so
      if (!PasswordDialog) PasswordDialog = new TPasswordDialog();
      PasswordDialog->edtPwd->setPlaceholderText(Q(Tr("Leave empty to restore the file still encrypted")));
    }
    switch (ShowPasswordDialog(Request.Title, Request.Prompt, true, false, pwd, encMode)) {
      case mrOk:
        // an empty password keeps an ".enc" file as stored; other kinds cannot be kept
        if (pwd.empty() && !Request.CanKeepEncrypted) continue;
        Query.Password = pwd;
        Query.Answer = TPasswordAnswer::Ok;
        return;
      case mrSkip:
        Query.Answer = TPasswordAnswer::Skip;
        return;
      default:
        return;
    }
  }
}

void TMainForm::RunDone(const TRunReport& Report) {
  if (FCloseAfterRun) return;
  NotifyRunEnd(Report);
  ShowFinalNumbers(Report);
  if (RunDoneForOpen(Report)) return;
  const TScopedBoxAction showFiles = OfferShowFiles(Report);
  const std::string text = ReportText(Report);
  switch (Report.Note) {
    case TRunNote::Summary: {
      // the warnings follow the failure lines among the details
      std::vector<std::string> details =
          Report.Stats.Failed > 0 ? FailureLines(Report.Stats.Failures) : std::vector<std::string>();
      details.insert(details.end(), FWarnings.begin(), FWarnings.end());
      if (!details.empty())
        ShowDetailInfoDialog(ControlCorner(btRestore), Report.Title, text,
                             Report.Stats.Failed > 0 ? TInfoIcon::iiError : TInfoIcon::iiInfo, details);
      else if (ReportWarns(Report))
        tsr::WarningAt(ControlCorner(btRestore), text);  // files skipped or never started
      else
        tsr::InfoAt(ControlCorner(btRestore), text);
      break;
    }
    case TRunNote::NoFilesSelected:
      tsr::ErrorBox(text);
      break;
    case TRunNote::NoFilesFound:
      tsr::ErrorAt(ControlCorner(btRestore), text);
      break;
    case TRunNote::None:
      break;
  }
}

void TMainForm::Failed(const TFailure& Failure) {
  // a failure of a single selection is shown at once; the others wait for the summary
  if (!Failure.Counted && !FCloseAfterRun) tsr::ErrorBox(Failure.Message);
}

void TMainForm::FileStarted(const std::string& Text) {
  // a new file: the one before counts as handled, whatever became of it
  TRunNumbers& n = FNumbers;
  n.DoneBytes += n.FileBytes;
  n.FileDone = 0;
  const QString path = Q(Text);
  const QFileInfo fi(path);
  n.FileBytes = n.Sizes.contains(path) ? n.Sizes.value(path) : fi.isFile() ? fi.size() : 0;
  if (fi.isFile() || n.Sizes.contains(path) || Mode() != TRestoreMode::Schedule) ++n.FileIndex;
  ShowNumbers();
  laFile->setToolTip(Q(Text));
  // the name shares its row with "File i of n"
  const int room = std::max(0, ProgressBar->width() - laCount->sizeHint().width() - 12);
  laFile->setText(laFile->fontMetrics().elidedText(Q(Text), Qt::ElideMiddle, room));
}

void TMainForm::ProgressChanged(int Position) {
  if (FNumbers.Final) return;
  ProgressBar->setValue(std::clamp(Position, 0, 100));
}

void TMainForm::FileBytes(int64_t Done, int64_t Total) {
  TRunNumbers& n = FNumbers;
  if (n.Final) return;
  if (Total >= 0) n.FileBytes = Total;
  n.FileDone = std::min<qint64>(Done, n.FileBytes);
  // a few times a second is enough for the numbers
  if (Done == 0 || !FShownAt.isValid() || FShownAt.elapsed() >= 200) {
    FShownAt.start();
    ShowNumbers();
  }
}

void TMainForm::SlotBytes(int Slot, int64_t Done, int64_t Total) {
  TRunNumbers& n = FNumbers;
  if (n.Final) return;
  if (Done < 0) {
    // ended: the file counts as handled
    n.DoneBytes += Total > 0 ? Total : n.Slots.value(Slot).second;
    n.Slots.remove(Slot);
  } else {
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

void TMainForm::RunSize(uint64_t Files, int64_t Bytes) {
  if (FNumbers.Final) return;
  FNumbers.TotalFiles = static_cast<qint64>(Files);
  if (Bytes >= 0) FNumbers.TotalBytes = Bytes;  // else the sizes the list shows stay
  ShowNumbers();
}

void TMainForm::ShowFinalNumbers(const TRunReport& Report) {
  TRunNumbers& n = FNumbers;
  if (Report.Note != TRunNote::Summary || !pnStatus->isVisible()) return;
  n.Final = true;
  if (n.PausedSince.isValid()) {
    n.PausedMs += n.PausedSince.elapsed();
    n.PausedSince.invalidate();
  }
  if (Report.Stats.End == TRunEnd::Completed) ProgressBar->setValue(100);
  // the bytes written and the speed over the time the run was running; no
  // percentage and no time left, which would be those of a file in progress
  std::string text = SizeToStr(Report.Stats.RestoredBytes);
  const qint64 activeMs = n.Clock.elapsed() - n.PausedMs;
  if (activeMs >= 500 && Report.Stats.RestoredBytes > 0 && !Report.DryRun && !Report.Verify)
    text +=
        " - " + FormatText(Tr("%s/s"), {SizeToStr(static_cast<int64_t>(static_cast<double>(Report.Stats.RestoredBytes) *
                                                                       1000.0 / static_cast<double>(activeMs)))});
  laStats->setText(Q(text));
  emit NumbersChanged();
}

void TMainForm::Searching(bool On) {
  if (On) {
    FileStarted(SearchingText());
    ProgressBar->setRange(0, 0);
  } else {
    ProgressBar->setRange(0, 100);
  }
}

void TMainForm::ShowStatus(bool Visible) {
  pnStatus->setVisible(Visible);
  if (Visible)
    StartNumbers();
  else
    StopCounting();
}

// ---------------------------------------------------------------- numbers of a run

void TMainForm::StopCounting() {
  if (FCountStop) FCountStop->store(true);
  if (FCounter) {
    FCounter->disconnect(this);
    FCounter->wait();
    delete FCounter;
    FCounter = nullptr;
  }
  FCountStop.reset();
}

void TMainForm::StartNumbers() {
  StopCounting();
  FNumbers = TRunNumbers();
  FNumbers.Clock.start();
  if (Mode() == TRestoreMode::Files) {
    qint64 files = 0, bytes = 0;
    for (const TShellListItem& item : ShellListView->Items()) {
      if (!item.Selected || item.IsFolder) continue;
      ++files;
      bytes += item.Size;
      FNumbers.Sizes.insert(item.Path, item.Size);
    }
    FNumbers.TotalFiles = files;
    FNumbers.TotalBytes = bytes;
  } else if (Mode() == TRestoreMode::Directory) {
    // Count the folder's files beside the run; a folder in an archive is not counted.
    std::string folder = S(ShellTreeView->Path()), inner;
    if (!folder.empty() && !SplitZipPath(folder, inner)) {
      auto stop = std::make_shared<std::atomic<bool>>(false);
      auto result = std::make_shared<std::pair<qint64, qint64>>(0, 0);
      FCountStop = stop;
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

void TMainForm::ShowNumbers() {
  TRunNumbers& n = FNumbers;
  if (n.FileIndex > 0) {
    laCount->setText(n.TotalFiles >= n.FileIndex ? Q(FormatText(Tr("File %s of %s"), {std::to_string(n.FileIndex),
                                                                                      std::to_string(n.TotalFiles)}))
                                                 : Q(FormatText(Tr("File %s"), {std::to_string(n.FileIndex)})));
  }
  qint64 done = n.DoneBytes + n.FileDone;
  for (const auto& slot : n.Slots) done += slot.first;
  std::string text;
  if (n.TotalBytes > 0) {
    const qint64 total = std::max(n.TotalBytes, done);
    const int percent = static_cast<int>(done * 100 / total);
    text = FormatText(Tr("%s of %s (%s)"), {SizeToStr(done), SizeToStr(total), std::to_string(percent) + "%"});
  } else {
    text = SizeToStr(done);
  }
  qint64 activeMs = n.Clock.elapsed() - n.PausedMs - (n.PausedSince.isValid() ? n.PausedSince.elapsed() : 0);
  if (activeMs >= 500 && done > 0) {
    const double perSecond = static_cast<double>(done) * 1000.0 / static_cast<double>(activeMs);
    text += " - " + FormatText(Tr("%s/s"), {SizeToStr(static_cast<int64_t>(perSecond))});
    if (n.TotalBytes > 0 && perSecond > 0) {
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

// The engine runs on its own thread; the window's events need no help.
void TMainForm::ProcessEvents() {}

std::string TMainForm::Caption() { return S(windowTitle()); }

}  // namespace tsr
