// tsrestore-gui-smoke: the desktop program (the same RunDesktopProgram as
// tsrestore-gui.exe) driven through its Shown hook: it selects
// TSR_SMOKE_SOURCE in the tree, restores it in Directory mode to
// TSR_SMOKE_TARGET, answers the boxes of the run with OK and its password
// questions with TSR_SMOKE_PASSWORD, photographs the window after the run
// into TSR_SMOKE_SHOT, and quits. Exit 0 when the run ended and the picture
// was saved. Run by tests/windows/gui-smoke.sh under Wine and Xvfb.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ui/DesktopMain.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/PwdDlg.h"
#include "ui/shell/ShellViews.h"

using namespace tsr;

int main(int argc, char** argv) {
  const QString source = qEnvironmentVariable("TSR_SMOKE_SOURCE");
  const QString target = qEnvironmentVariable("TSR_SMOKE_TARGET");
  const QString shot = qEnvironmentVariable("TSR_SMOKE_SHOT");
  const QString password = qEnvironmentVariable("TSR_SMOKE_PASSWORD");
  if (source.isEmpty() || target.isEmpty() || shot.isEmpty()) {
    std::fprintf(stderr, "usage: TSR_SMOKE_SOURCE=DIR TSR_SMOKE_TARGET=DIR TSR_SMOKE_SHOT=FILE.png %s\n", argv[0]);
    return 2;
  }
  int result = 1;
  const int rc = RunDesktopProgram(argc, argv, [&](TMainForm& Form) {
    TMainForm* form = &Form;
    // every box of the run (the summary, a question) is answered with OK;
    // once the run has ended and no box is up, the picture, then the end
    auto finished = std::make_shared<bool>(false);
    QObject::connect(form, &TMainForm::RunFinished, form, [finished] { *finished = true; });
    auto* tick = new QTimer(form);
    QObject::connect(tick, &QTimer::timeout, form, [form, tick, finished, shot, password, &result] {
      QWidget* w = QApplication::activeModalWidget();
      if (w && w->isVisible()) {
        if (auto* pwd = qobject_cast<TPasswordDialog*>(w)) {
          pwd->edtPwd->setText(password);
          pwd->OKBtn->click();
        } else if (auto* info = qobject_cast<TDetailInfoDialog*>(w)) {
          info->OKBtn->click();
        } else if (auto* box = qobject_cast<QMessageBox*>(w)) {
          QAbstractButton* b = box->button(QMessageBox::Ok);
          if (!b) b = box->button(QMessageBox::Yes);
          if (b) b->click();
        }
        return;
      }
      if (!*finished || form->Running()) return;
      tick->stop();
      // the window as the user sees it after the run, both paths filled in
      QApplication::processEvents();
      result = form->grab().save(shot) ? 0 : 3;
      form->close();
    });
    tick->start(300);
    QTimer::singleShot(500, form, [form, source, target] {
      form->rbDirs->click();
      if (!form->ShellTreeView->SetPath(source)) {
        std::fprintf(stderr, "the tree cannot show %s\n", source.toUtf8().constData());
        form->close();
        return;
      }
      form->edTarget->setText(target);
      form->RunControls().btRestore->click();
    });
    // a watchdog: a run that hangs fails the smoke test
    QTimer::singleShot(120000, form, [] {
      std::fprintf(stderr, "the run did not end in time\n");
      std::_Exit(4);  // a box may still be up
    });
  });
  return rc != 0 ? rc : result;
}
