// The window as the engine's host: questions, failures, the summary,
// progress and the numbers of a run.
#include "ui/MainForm.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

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
  Query.Yes = !FCloseAfterRun && ConfirmAt(ControlCorner(FRunControls->btRestore), Query.Text, mbYes);
  FRunControls->CountQuestionTime(asked.elapsed());
}

void TMainForm::Ask(TPasswordQuery& Query) {
  const TPasswordRequest& Request = Query.Request;
  Query.Password.clear();
  Query.Answer = TPasswordAnswer::Cancel;
  if (FCloseAfterRun) return;
  QElapsedTimer asked;
  asked.start();
  struct TCount {
    TRunControls* Controls;
    QElapsedTimer& Clock;
    ~TCount() { Controls->CountQuestionTime(Clock.elapsed()); }
  } count{FRunControls, asked};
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
  FRunControls->ShowFinalNumbers(Report);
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
        ShowDetailInfoDialog(ControlCorner(FRunControls->btRestore), Report.Title, text,
                             Report.Stats.Failed > 0 ? TInfoIcon::iiError : TInfoIcon::iiInfo, details);
      else if (ReportWarns(Report))
        tsr::WarningAt(ControlCorner(FRunControls->btRestore), text);  // files skipped or never started
      else
        tsr::InfoAt(ControlCorner(FRunControls->btRestore), text);
      break;
    }
    case TRunNote::NoFilesSelected:
      tsr::ErrorBox(text);
      break;
    case TRunNote::NoFilesFound:
      tsr::ErrorAt(ControlCorner(FRunControls->btRestore), text);
      break;
    case TRunNote::None:
      break;
  }
}

void TMainForm::Failed(const TFailure& Failure) {
  // a failure of a single selection is shown at once; the others wait for the summary
  if (!Failure.Counted && !FCloseAfterRun) tsr::ErrorBox(Failure.Message);
}

// ---------------------------------------------------------------- progress: the run controls show it

void TMainForm::FileStarted(const std::string& Text) { FRunControls->FileStarted(Text, Mode()); }
void TMainForm::ProgressChanged(int Position) { FRunControls->ProgressChanged(Position); }
void TMainForm::FileBytes(int64_t Done, int64_t Total) { FRunControls->FileBytes(Done, Total); }
void TMainForm::SlotBytes(int Slot, int64_t Done, int64_t Total) { FRunControls->SlotBytes(Slot, Done, Total); }
void TMainForm::RunSize(uint64_t Files, int64_t Bytes) { FRunControls->RunSize(Files, Bytes); }
void TMainForm::Searching(bool On) { FRunControls->Searching(On, Mode()); }
void TMainForm::SetRestoring(bool Active) { FRunControls->SetRestoring(Active); }
void TMainForm::PauseChanged(bool Paused) { FRunControls->PauseChanged(Paused); }

void TMainForm::ShowStatus(bool Visible) {
  if (Visible)
    FRunControls->ShowStatus(Mode(), ShellListView->Items(), ShellTreeView->Path());
  else
    FRunControls->HideStatus();
}

std::string TMainForm::Caption() { return S(windowTitle()); }

}  // namespace tsr
