// What the window shows of a run and of itself: the summary with what became
// of every file and its icon, the status line once a run has ended, the
// password dialog's word on an empty password, and the names, roles and Tab
// stops that keyboard and screen-reader users go by; in English and German.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QCheckBox>
#include <QToolButton>
#include <QTreeWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "support/TestSupport.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/PwdDlg.h"
#include "ui/shell/ShellViews.h"
#include "writers/EncWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

std::string Str(const QString& q) { return q.toStdString(); }
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// One answer to the password dialog: a password (empty keeps an .enc file
// as stored), or Skip or Cancel.
struct TPwdAnswer {
  enum { Ok, Skip, Cancel } Kind = Ok;
  const char* Password = "";
};

// Answers the run's windows and keeps what they showed.
class TRunWatcher {
 public:
  explicit TRunWatcher(TMainForm& Form, std::vector<TPwdAnswer> Answers) : FForm(Form), FAnswers(std::move(Answers)) {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start(0);
  }
  std::string Summary;
  QMessageBox::Icon SummaryIcon = QMessageBox::NoIcon;
  std::string StatsAtSummary;             // the status line beside the summary
  std::vector<std::string> Placeholders;  // of the password field, one per question
  size_t Asked = 0;

 private:
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      QAbstractButton* yes = box->button(QMessageBox::Yes);
      if (!yes) {  // the summary: OK only
        Summary = Str(box->text());
        SummaryIcon = box->icon();
        StatsAtSummary = Str(FForm.RunControls().laStats->text());
        yes = box->button(QMessageBox::Ok);
      }
      ASSERT_NE(yes, nullptr);
      yes->click();
    } else if (auto* pwd = qobject_cast<TPasswordDialog*>(w)) {
      Placeholders.push_back(Str(pwd->edtPwd->placeholderText()));
      const TPwdAnswer a = Asked < FAnswers.size() ? FAnswers[Asked] : TPwdAnswer{TPwdAnswer::Cancel};
      ++Asked;
      if (a.Kind == TPwdAnswer::Skip) return pwd->btnSkip->click();
      if (a.Kind == TPwdAnswer::Cancel) return pwd->CancelBtn->click();
      pwd->edtPwd->setText(QString::fromUtf8(a.Password));
      pwd->OKBtn->click();
    } else if (auto* info = qobject_cast<TDetailInfoDialog*>(w)) {
      Summary = Str(info->laInfo->text());
      SummaryIcon = QMessageBox::Critical;
      StatsAtSummary = Str(FForm.RunControls().laStats->text());
      info->OKBtn->click();
    }
  }
  TMainForm& FForm;
  std::vector<TPwdAnswer> FAnswers;
  QTimer FTimer;
};

class MainFormShowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::StartApp();
    ::setenv("XDG_CONFIG_HOME", (Tmp / "config").c_str(), 1);
    uitest::UseLanguage("en");
  }
  void TearDown() override { uitest::UseLanguage("en"); }

  static void RunToEnd(TMainForm& Form) {
    QEventLoop loop;
    QObject::connect(&Form, &TMainForm::RunFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);
    Form.RunControls().btRestore->click();
    if (Form.Running()) loop.exec();
    ASSERT_FALSE(Form.Running()) << "the run did not end";
  }

  TempDir Tmp;
};

// What became of the files is in the summary, a warning when some were
// skipped or never started; the status line then shows the run's totals.
TEST_F(MainFormShowsTest, SummarySaysWhatHappenedToEveryFile) {
  struct Case {
    const char* Why;
    bool TargetHasThem;  // the files are there already and "Never" keeps them
    std::vector<TPwdAnswer> Answers;
    const char* English;
    const char* German;
    QMessageBox::Icon Icon;
  } cases[] = {
      {"a re-run with Never keeps the three",
       true,
       {},
       "0 files copied, 3 kept",
       "0 Dateien kopiert, 3 behalten",
       QMessageBox::Information},
      {"Skip at one password, Cancel at the next",
       false,
       {{TPwdAnswer::Skip}, {TPwdAnswer::Cancel}},
       "0 files copied, 2 skipped, 1 not started",
       "0 Dateien kopiert, 2 übersprungen, 1 nicht begonnen",
       QMessageBox::Warning},
      {"an empty password keeps both encrypted",
       false,
       {{TPwdAnswer::Ok, ""}, {TPwdAnswer::Ok, ""}},
       "3 files copied, 2 still encrypted",
       "3 Dateien kopiert, 2 noch verschlüsselt",
       QMessageBox::Information},
      {"the right password",
       false,
       {{TPwdAnswer::Ok, "pw"}},
       "3 files copied",
       "3 Dateien kopiert",
       QMessageBox::Information},
  };
  const std::string backup = Tmp / "backup";
  fs::create_directories(backup);
  WriteFileBytes(backup + "/a.enc", tools::EncryptStream("pw", 0, Bytes("alpha")));
  WriteFileBytes(backup + "/b.enc", tools::EncryptStream("pw", 0, Bytes("beta")));
  WriteFileText(backup + "/c.txt", "gamma");
  int n = 0;
  for (const char* lang : {"en", "de"}) {
    uitest::UseLanguage(lang);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(lang) + ": " + c.Why);
      const std::string out = Tmp / ("out" + std::to_string(n++));
      fs::create_directories(out);
      if (c.TargetHasThem)
        for (const char* name : {"a", "b", "c.txt"}) WriteFileText(out + "/" + name, "old");
      TMainForm form;
      form.show();
      ASSERT_TRUE(form.ShellTreeView->SetPath(QString::fromStdString(backup)));
      form.rbFiles->click();
      (c.TargetHasThem ? form.rbOverwriteNone : form.rbOverwriteAll)->click();
      form.edTarget->setText(QString::fromStdString(out));
      ASSERT_TRUE(QTest::qWaitFor([&] { return form.ShellListView->ItemCount() == 3; }, 5000));
      form.ShellListView->selectAll();
      TRunWatcher watch(form, c.Answers);
      RunToEnd(form);
      EXPECT_EQ(watch.Summary, std::string(lang) == "de" ? c.German : c.English);
      EXPECT_EQ(watch.SummaryIcon, c.Icon);
      // the figures of the run, not of a file caught half-way: no share, no time left
      EXPECT_EQ(watch.StatsAtSummary.find('%'), std::string::npos) << watch.StatsAtSummary;
      EXPECT_EQ(watch.StatsAtSummary.find(std::string(lang) == "de" ? "noch " : "left"), std::string::npos)
          << watch.StatsAtSummary;
      EXPECT_FALSE(watch.StatsAtSummary.empty());
      // an .enc file may stay encrypted: the empty field says so
      for (const std::string& p : watch.Placeholders)
        EXPECT_EQ(p, std::string(lang) == "de" ? "Leer lassen, um die Datei verschlüsselt wiederherzustellen"
                                               : "Leave empty to restore the file still encrypted");
      form.close();
    }
  }
}

// A write-protected target that stays so: the failure says why, in the box
// of a single file and in the summary's lines of several.
TEST_F(MainFormShowsTest, ReadOnlyTargetFailureGivesTheReason) {
  const std::string backup = Tmp / "backup", out = Tmp / "out";
  fs::create_directories(backup);
  fs::create_directories(out);
  WriteFileText(backup + "/a.txt", "new a");
  WriteFileText(backup + "/b.txt", "new b");
  for (const char* name : {"a.txt", "b.txt"}) {
    WriteFileText(out + "/" + name, "old");
    fs::permissions(out + "/" + name, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  }
  for (int files : {1, 2}) {
    SCOPED_TRACE(files);
    TMainForm form;
    form.show();
    ASSERT_TRUE(form.ShellTreeView->SetPath(QString::fromStdString(backup)));
    form.rbFiles->click();
    form.rbOverwriteAll->click();
    form.cbProtected->setChecked(false);
    form.edTarget->setText(QString::fromStdString(out));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ShellListView->ItemCount() == 2; }, 5000));
    if (files == 1)
      ASSERT_TRUE(form.ShellListView->SelectName(QStringLiteral("a.txt")));
    else
      form.ShellListView->selectAll();
    std::vector<std::string> texts;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        texts.push_back(Str(box->text()));
        QAbstractButton* b = box->button(QMessageBox::Yes);
        (b ? b : box->button(QMessageBox::Ok))->click();
      } else if (auto* info = qobject_cast<TDetailInfoDialog*>(w)) {
        for (int i = 0; i < info->lbDetails->count(); ++i) texts.push_back(Str(info->lbDetails->item(i)->text()));
        info->OKBtn->click();
      }
    });
    timer.start(0);
    RunToEnd(form);
    bool reason = false;
    for (const std::string& t : texts)
      reason = reason || t.find("Could not create file (Copy): Permission denied") != std::string::npos;
    EXPECT_TRUE(reason) << (texts.empty() ? std::string("nothing shown") : texts.back());
    form.close();
  }
  EXPECT_EQ(ReadFileText(out + "/a.txt"), "old");
}

// Names and roles for assistive technology, mnemonics on the labels of the
// Schedule page, and Tab reaching an option group at its checked button.
TEST_F(MainFormShowsTest, ControlsHaveNamesRolesAndTabStops) {
  for (const char* lang : {"en", "de"}) {
    SCOPED_TRACE(lang);
    uitest::UseLanguage(lang);
    const bool de = std::string(lang) == "de";
    TMainForm form;
    form.show();
    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(&form);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->role(), QAccessible::Window);
    struct Named {
      QWidget* Widget;
      const char* English;
      const char* German;
    } named[] = {
        {form.btInfo, "About this program", "Über dieses Programm"},
        {form.ShellTreeView, "Folders", "Ordner"},
        {form.ShellListView, "Files", "Dateien"},
        {form.laFolder, "Folder or archive of the backup", "Ordner oder Archiv der Sicherung"},
    };
    for (const Named& w : named) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w.Widget);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(Str(a->text(QAccessible::Name)), de ? w.German : w.English) << Str(w.Widget->objectName());
    }
    EXPECT_FALSE(form.btInfo->toolTip().isEmpty());
    // run folders differ at the end of their names
    EXPECT_EQ(form.ShellTreeView->textElideMode(), Qt::ElideMiddle);
    // the message id keeps its spelling; English shows it corrected through its own catalog
    EXPECT_EQ(Str(form.rbOverwriteAll->text()), de ? "&Immer" : "&Always");
    for (const char* label : {"laDate", "laFilter", "laDriveId"}) {
      auto* l = form.findChild<QLabel*>(QString::fromLatin1(label));
      ASSERT_NE(l, nullptr) << label;
      EXPECT_TRUE(l->text().contains(QLatin1Char('&'))) << label << ": " << Str(l->text());
      EXPECT_NE(l->buddy(), nullptr) << label;
    }
    // the tree and the list: Alt and the letter of their label's mnemonic focuses them
    struct Reached {
      const char* Label;
      QWidget* Widget;
      const char* English;
      const char* German;
    } reached[] = {
        {"laTree", form.ShellTreeView, "F&olders:", "&Ordner:"},
        {"laList", form.ShellListView, "F&iles:", "In&halt:"},
    };
    form.rbFiles->click();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    for (const Reached& r : reached) {
      auto* l = form.findChild<QLabel*>(QString::fromLatin1(r.Label));
      ASSERT_NE(l, nullptr) << r.Label;
      EXPECT_EQ(Str(l->text()), de ? r.German : r.English);
      EXPECT_EQ(l->buddy(), r.Widget) << r.Label;
      form.edTarget->setFocus();
      const QKeySequence key = QKeySequence::mnemonic(l->text());
      ASSERT_FALSE(key.isEmpty()) << r.Label;
      QTest::keySequence(&form, key);
      EXPECT_EQ(QApplication::focusWidget(), r.Widget) << r.Label;
    }

    // Tab into the overwrite group lands on its checked button, whichever it is
    for (QRadioButton* checked : {form.rbOverwriteAll, form.rbOverwriteOlder, form.rbOverwriteNone}) {
      checked->click();
      for (QRadioButton* b : {form.rbOverwriteAll, form.rbOverwriteOlder, form.rbOverwriteNone})
        EXPECT_EQ(bool(b->focusPolicy() & Qt::TabFocus), b == checked) << Str(b->objectName());
    }
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    form.edTarget->setFocus();
    QTest::keyClick(form.edTarget, Qt::Key_Tab);  // the folder button
    ASSERT_NE(QApplication::focusWidget(), nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form.rbOverwriteNone) << "not the unchecked first button";
    // the arrow keys still move within the group
    QTest::keyClick(form.rbOverwriteNone, Qt::Key_Left);
    EXPECT_NE(QApplication::focusWidget(), form.rbOverwriteNone);
    form.close();
  }
}

// The status area never widens the window, and a long name leaves room for
// the file count beside it.
TEST_F(MainFormShowsTest, StatusLineKeepsTheWindowsWidth) {
  TMainForm form;
  form.show();
  const int width = form.width();
  const int minimum = form.minimumSizeHint().width();
  form.ShowStatus(true);
  form.RunControls().laCount->setText(QStringLiteral("File 123456 of 1234567"));
  form.FileStarted(std::string(400, 'n') + ".txt");
  QCoreApplication::processEvents();
  EXPECT_EQ(form.width(), width);
  EXPECT_EQ(form.minimumSizeHint().width(), minimum);
  const QFontMetrics fm = form.RunControls().laFile->fontMetrics();
  EXPECT_LE(fm.horizontalAdvance(form.RunControls().laFile->text()) +
                fm.horizontalAdvance(form.RunControls().laCount->text()),
            form.RunControls().ProgressBar->width())
      << "the name runs into the count";
  form.ShowStatus(false);
}

}  // namespace
}  // namespace tsr::test
