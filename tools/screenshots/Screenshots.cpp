#include "Screenshots.h"

#include <QAbstractButton>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QToolButton>
#include <QRadioButton>
#include <QThread>
#include <QTimer>
#include <functional>

#include "startup/LangUtils.h"
#include "ui/MainForm.h"
#include "ui/MessageBoxes.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/PwdDlg.h"
#include "ui/dialogs/ShellDirDlg.h"
#include "ui/dialogs/TimeCompareDlg.h"
#include "ui/shell/ShellViews.h"
#include "util/ErrorCodes.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {
namespace {

// Lets lazy folder reads and layouts settle before a picture is taken.
void Settle(int Ms) {
  // A plain sleep would stop painting and timers, so events are processed in slices of up to 20
  // ms. The short sleep between them keeps the loop from using a full processor core; the wait may
  // run slightly past Ms.
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(10);
  }
}

class TShooter {
 public:
  TShooter(const QString& Dir) : FDir(Dir) {
    const std::string& lang = ProgramGlobals().Language;
    // With no language set the prefix is "en-", so the picture "about" becomes "en-about.png".
    FPrefix = QString::fromStdString(lang.empty() ? std::string("en") : lang) + u'-';
    QDir().mkpath(Dir);
  }

  void Save(QWidget* W, const QString& Name) {
    // Only a picture that was really written counts; a null widget is passed over.
    if (W && W->grab().save(FDir + u'/' + FPrefix + Name + QStringLiteral(".png"))) ++FCount;
  }

  // The screen where W's window lies, popups over it included; Also (a
  // menu reaching past the window) widens the picture to take it in.
  void SaveScreen(QWidget* W, const QString& Name, QWidget* Also = nullptr) {
    QWidget* top = W->window();
    QScreen* screen = top->screen();
    QRect r = top->frameGeometry();
    if (Also && Also->isVisible()) r = r.united(Also->frameGeometry());
    if (screen && screen->grabWindow(0, r.x(), r.y(), r.width(), r.height())
                      .save(FDir + u'/' + FPrefix + Name + QStringLiteral(".png")))
      ++FCount;
  }

  // Opens a modal window through Open; once it is up, Prepare may change it,
  // then it is photographed and closed.
  void Modal(const QString& Name, const std::function<void()>& Open,
             const std::function<void(QWidget*)>& Prepare = {}) {
    // Started before Open, since Open does not return while the dialog is up. The 600 ms give the
    // dialog time to appear; Name and Prepare are captured by value for the delayed call.
    QTimer::singleShot(600, [this, Name, Prepare] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      if (Prepare) Prepare(w);
      Settle(300);
      Save(w, Name);
      // Closing the dialog ends its event loop, and with that Open returns.
      w->close();
    });
    Open();
  }

  int Count() const { return FCount; }

 private:
  QString FDir, FPrefix;
  int FCount = 0;
};

}  // namespace

int TakeScreenshots(TMainForm& Form, const QString& Dir) {
  TShooter shot(Dir);
  Settle(1500);
  if (qEnvironmentVariableIsSet("TSR_SCREENSHOT_FRESH")) {
    // a home without any settings file: the folder dialog as a new user meets it
    shot.Modal(QStringLiteral("directory-fresh"), [&] {
      if (!ShellDirDialog) ShellDirDialog = new TShellDirDialog(&Form);
      std::string dir = Form.edTarget->text().toStdString();
      ShellDirDialog->Execute(Tr("Select destination directory"), true, true, std::string(), dir);
    });
    return shot.Count();
  }
  // With the sample backup (made by mksample), each mode shows its own part.
  const QString sample = qEnvironmentVariable("TSR_SCREENSHOT_SAMPLE");
  auto select = [&](const char* Sub) {
    if (!sample.isEmpty()) Form.ShellTreeView->SetPath(sample + u'/' + QString::fromLatin1(Sub));
  };
  const struct {
    QRadioButton* Button;
    const char* Name;
    const char* Folder;
  } modes[] = {{Form.rbFiles, "main-files", "mirror/docs"},
               {Form.rbDirs, "main-directory", "mirror"},
               {Form.rbSched, "main-schedule", "schedule"}};
  for (const auto& m : modes) {
    select(m.Folder);
    m.Button->click();
    if (m.Button == Form.rbFiles) {
      Settle(400);
      Form.ShellListView->selectAll();
    }
    if (m.Button == Form.rbSched && !sample.isEmpty()) {
      Form.edFilter->setText(QStringLiteral("BD*"));
      Form.dtpRest->setDate(QDate(2024, 3, 6));
    }
    Settle(400);
    shot.Save(&Form, QString::fromLatin1(m.Name));
  }
  // Files mode in a run folder of the scheduled backup: the versions of a file
  if (!sample.isEmpty()) {
    select("schedule/BD20240309/docs");
    Form.rbFiles->click();
    Settle(400);
    Form.ShellListView->SelectName(QStringLiteral("a.txt"));
    Settle(400);
    shot.Save(&Form, QStringLiteral("main-versions"));
  }
  // the find field over the list of a folder: the text files, encrypted ones with their padlock
  select("mirror/docs");
  Form.rbFiles->click();
  Settle(400);
  Form.edFind->setText(QStringLiteral("txt"));
  Form.ShellListView->SelectName(QStringLiteral("report.txt.gze"));
  Settle(400);
  shot.Save(&Form, QStringLiteral("main-filter"));
  Form.edFind->clear();

  // Schedule mode: the days with runs marked in the calendar, and their list
  if (!sample.isEmpty()) {
    select("schedule");
    Form.rbSched->click();
    Form.edFilter->setText(QStringLiteral("BD*"));
    Form.dtpRest->setDate(QDate(2024, 3, 6));
    Form.FindRunDays();
    for (int i = 0; i < 200 && Form.FindingRunDays(); ++i) Settle(50);
    // a click on the field's arrow opens the calendar
    const QPointF arrow(Form.dtpRest->width() - 6, Form.dtpRest->height() / 2);
    QMouseEvent press(QEvent::MouseButtonPress, arrow, Form.dtpRest->mapToGlobal(arrow), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(Form.dtpRest, &press);
    Settle(600);
    shot.SaveScreen(&Form, QStringLiteral("main-dates"));
    if (QWidget* popup = QApplication::activePopupWidget()) popup->close();
    Settle(200);
    QTimer::singleShot(600, [&] {
      shot.SaveScreen(&Form, QStringLiteral("main-rundays"), Form.mnRunDays);
      Form.mnRunDays->close();
    });
    Form.btRunDays->showMenu();  // returns when the menu is closed
    Settle(200);
  }
  select(modes[0].Folder);
  modes[0].Button->click();

  // the status area as a run shows it, numbers included: the selected
  // files of Files mode, the second of them 40 % done
  const std::string folder = Form.ShellTreeView->Path().toStdString();
  const std::string file = (folder.empty() ? Form.Settings().UserPath : folder + "/") + "report.txt.gze";
  Settle(300);
  Form.ShellListView->selectAll();
  const std::vector<TShellListItem> items = Form.ShellListView->Items();
  Form.ShowStatus(true);
  Form.SetRestoring(true);
  Form.FileStarted(items.empty() ? file : items[0].Path.toStdString());
  Settle(700);
  Form.FileStarted(items.size() < 2 ? file : items[1].Path.toStdString());
  Form.ProgressChanged(40);
  Settle(300);
  Form.ProgressChanged(40);
  shot.Save(&Form, QStringLiteral("main-running"));
  Form.SetRestoring(false);
  Form.ShowStatus(false);

  const QPoint corner = ControlCorner(Form.RunControls().btRestore);
  shot.Modal(QStringLiteral("confirm"), [&] { ConfirmAt(corner, Tr("Destination directory not found - create?")); });
  shot.Modal(QStringLiteral("about"), [&] { Form.btInfoClick(); });
  shot.Modal(QStringLiteral("password"), [&] {
    std::string pwd;
    int enc = 0;
    const std::string prompt =
        FormatText(Tr("To restore encrypted file:\r\n%s\r\nrequires a password!"), {ShortenPath(file, 50)});
    ShowPasswordDialog(Form.Caption(), prompt, true, false, pwd, enc);
  });
  shot.Modal(
      QStringLiteral("summary"),
      [&] {
        // a staged run's end, shown as the window shows any: its counts, the
        // failure among the details, "Show the files" for the target
        TRunReport report;
        report.Note = TRunNote::Summary;
        report.Title = Form.Caption();
        report.Stats.Restored = 3;
        report.Stats.Kept = 2;
        report.Stats.Skipped = 1;
        report.Stats.LeftAlone = 3;
        report.Stats.Failed = 1;
        report.Stats.End = TRunEnd::Completed;
        report.Stats.Failures.push_back({file, TErrorCode::Of(opGunzip, ecError, errCorrupt),
                                         GetErrorText(TErrorCode::Of(opGunzip, ecError, errCorrupt))});
        Form.RunDone(report);
      },
      [](QWidget* w) {
        if (auto* d = qobject_cast<TDetailInfoDialog*>(w)) d->btDetailsClick();
      });
  shot.Modal(QStringLiteral("timecompare"), [&] {
    if (!TimeCompareDialog) TimeCompareDialog = new TTimeCompareDialog(&Form);
    int diff = Form.Settings().DeltaTime;
    bool dst = Form.Settings().DstIgnore;
    TimeCompareDialog->Execute(diff, dst);
  });
  shot.Modal(QStringLiteral("directory"), [&] {
    if (!ShellDirDialog) ShellDirDialog = new TShellDirDialog(&Form);
    std::string dir = Form.edTarget->text().toStdString();
    ShellDirDialog->Execute(Tr("Select destination directory"), true, true, std::string(), dir);
  });
  return shot.Count();
}

}  // namespace tsr
