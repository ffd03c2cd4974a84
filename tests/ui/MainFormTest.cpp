// The main window: settings, runs in each mode through the real dialogs,
// Stop, closing during a run and the German texts.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QMimeData>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QUrl>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QEventLoop>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "startup/LangUtils.h"
#include "support/TestSupport.h"
#include "ui/AppStart.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/PwdDlg.h"
#include "ui/shell/ShellViews.h"
#include "util/ErrorCodes.h"
#include "util/IniFile.h"
#include "platform/SystemInfo.h"
#include "util/TextFormat.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

// Drives the real main window through its own widgets and compares the restored files, the written
// settings and the shown texts with what is expected. The fixture points XDG_CONFIG_HOME into a
// scratch folder and sets the language before a test builds its window, because the window reads
// both. A run test selects a source and a target and creates a TAnswerer. It then calls RunToEnd,
// which clicks the start button and waits in an event loop. The run's modal windows block until
// they are answered, so the TAnswerer has to exist before that click; its timer answers them and
// records them in Shown. The test reads Shown and the target folder afterwards.
void EnsureApp() { uitest::StartApp(); }

void UseLanguage(const char* Code) { uitest::UseLanguage(Code); }

// Copies by length, so a zero character inside the text is kept and no terminator is added.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Str(const QString& q) { return q.toStdString(); }

// What a modal window showed, and how it was answered.
struct TShown {
  std::string Kind;  // "box", "password", "summary"
  // The message of a box, the prompt of the password dialog or the headline of the summary,
  // depending on Kind.
  std::string Text;
  // Filled for "summary" alone: the rows of the dialog's list from top to bottom. Boxes and
  // password dialogs leave it empty.
  std::vector<std::string> Details;
  bool DetailsShown = false;
};

// Answers every modal window that comes up: Yes (or OK) to boxes, the
// password to the password dialog, and it unfolds the summary's details.
class TAnswerer {
 public:
  // The lambda holds a bare this. That is sound because FTimer is the last member: it is destroyed
  // first and takes the connection with it, so no tick can reach Shown or the callbacks once they
  // are gone. QTimer cannot be copied, which also keeps the object from being copied away from its
  // captured address.
  TAnswerer() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start(0);  // every pass of an event loop, so a run's first wait already sees it
  }
  // Typed into each password dialog that comes up. The default matches the password that
  // MakeBackup and MakeHeldBackup encrypt with.
  std::string Password = "pw";
  // Called again and again while the event loop spins, before the run has begun and after it has
  // ended too. A callback that should act once has to keep its own flag, as the Stop and close
  // tests do.
  std::function<void()> OnIdleTick;  // runs when no modal window is up
  std::function<void()> OnPassword;  // runs while the password dialog is up, before it is answered
  std::vector<TShown> Shown;

  // Returns copies in the order shown, so a result stays valid while Shown goes on growing. In a
  // Schedule run, for example, "box" gives the question about the missing folder first and the one
  // about the number of files second.
  std::vector<TShown> OfKind(const std::string& Kind) const {
    std::vector<TShown> out;
    for (const auto& s : Shown)
      if (s.Kind == Kind) out.push_back(s);
    return out;
  }

 private:
  // Handles one window per tick: the active modal one is recorded first and clicked afterwards,
  // because the click closes it and its texts may go with it. A following window is left to a
  // later tick. A modal window of some other type is neither recorded nor answered and stays open.
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) {
      if (OnIdleTick) OnIdleTick();
      return;
    }
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      Shown.push_back({"box", Str(box->text()), {}});
      // button() returns null when the box lacks that standard button, so questions get Yes and
      // plain messages fall back to OK. A box with neither fails the assertion, which leaves Tick
      // but not the test.
      QAbstractButton* b = box->button(QMessageBox::Yes);
      if (!b) b = box->button(QMessageBox::Ok);
      ASSERT_NE(b, nullptr);
      b->click();
    } else if (auto* pwd = qobject_cast<TPasswordDialog*>(w)) {
      Shown.push_back({"password", Str(pwd->lblPrompt->text()), {}});
      if (OnPassword) OnPassword();
      // Password is read after OnPassword has run, so that callback may still change the answer to
      // this very dialog.
      pwd->edtPwd->setText(QString::fromStdString(Password));
      pwd->OKBtn->click();
    } else if (auto* info = qobject_cast<TDetailInfoDialog*>(w)) {
      TShown s{"summary", Str(info->laInfo->text()), {}};
      info->btDetails->click();
      // Asks for both the dialog's own flag and the list being really visible, so a flag that is
      // set without the list unfolding does not pass.
      s.DetailsShown = info->DetailsShown() && info->lbDetails->isVisible();
      for (int i = 0; i < info->lbDetails->count(); ++i) s.Details.push_back(Str(info->lbDetails->item(i)->text()));
      Shown.push_back(s);
      info->OKBtn->click();
    }
  }
  QTimer FTimer;
};

// A scratch settings folder, so the window never sees the user's settings.
class MainFormTest : public ::testing::Test {
 protected:
  // The order matters: the application object has to exist before a widget is made, and the
  // settings folder and language have to be set before the test body builds its window.
  void SetUp() override {
    EnsureApp();
    ::setenv("XDG_CONFIG_HOME", (Tmp / "config").c_str(), 1);
    UseLanguage("en");
  }
  // gtest runs this even when an assertion has ended the test early, so a test that stops while
  // German is set does not pass that language on to the next one.
  void TearDown() override { UseLanguage("en"); }

  // Has to name the same file the window uses. FirstStartWithoutSettingsGivesTheDefaults compares
  // it with Settings().IniName, and the other settings tests rely on that match.
  std::string IniPath() { return Tmp / "config/Tessary5/tsr_ui_tests.ini"; }
  // Replaces the whole file by a single [Config] section, so keys from an earlier window are gone.
  // Call it before the window is built; the caller ends each "Key=value" line with a line feed.
  void WriteIni(const std::string& Config) {
    fs::create_directories(Tmp / "config/Tessary5");
    WriteFileText(IniPath(), "[Config]\n" + Config);
  }
  // Loads the file afresh at each call and so sees what a close has just written. "<missing>"
  // tells an absent key from an empty value: after a first start Target is written but empty,
  // which still counts as present.
  std::string IniValue(const char* Key) {
    CSimpleIniA ini;
    ini.LoadFile(IniPath().c_str());
    const char* v = ini.GetValue("Config", Key, nullptr);
    return v ? v : "<missing>";
  }

  // Plain, gzip, encrypted ("pw") and one damaged gzip member.
  static void MakeBackup(const std::string& Dir) {
    // An assertion that fails in here returns from this helper only; the calling test goes on.
    // Files a to c can be restored, and d is there to fail, so a complete run yields three files
    // and one error.
    fs::create_directories(Dir);
    WriteFileText(Dir + "/a.txt", "alpha");
    ASSERT_TRUE(tools::GzipToFile(Bytes("beta"), Dir + "/b.txt.gz"));
    WriteFileBytes(Dir + "/c.txt.enc", tools::EncryptStream("pw", 0, Bytes("gamma")));
    // a damaged body behind a sound header: the unpacking fails, not the header
    std::vector<uint8_t> bad = tools::GzipBytes(RandomBytes(4000, 7));
    // XOR with a non-zero value changes each of the 16 bytes for certain, so the damage does not
    // depend on the data. Random content hardly shrinks, so the middle of the roughly 4000 bytes
    // lies well inside the packed body, far from header and trailer.
    for (size_t i = bad.size() / 2; i < bad.size() / 2 + 16; ++i) bad[i] ^= 0x5A;
    WriteFileBytes(Dir + "/d.txt.gz", bad);
  }

  // Start, then the window's own event loop until the run's thread is gone.
  static void RunToEnd(TMainForm& Form, QAbstractButton* Start = nullptr) {
    // The connection is made before the click so that the signal cannot be missed while the loop
    // runs.
    QEventLoop loop;
    QObject::connect(&Form, &TMainForm::RunFinished, &loop, &QEventLoop::quit);
    // Ends the wait if the run hangs; the assertion below then reports it. With the loop as its
    // receiver the shot is dropped when the loop is destroyed, so it cannot fire into a later
    // test.
    QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);
    (Start ? Start : Form.RunControls().btRestore)->click();
    // A click may start nothing, as with an empty target, or the run may be over when click()
    // returns. quit() on a loop that is not yet running has no effect, so entering the loop then
    // would wait the full two minutes.
    if (Form.Running()) loop.exec();
    ASSERT_FALSE(Form.Running()) << "the run did not end";
  }

  static void SelectFolder(TMainForm& Form, const std::string& Dir) {
    // Checks the tree's path as well as the return value, so a run cannot go on with some other
    // source. The path may also be an archive, as in the test with absolute.zip.
    ASSERT_TRUE(Form.ShellTreeView->SetPath(QString::fromStdString(Dir))) << Dir;
    ASSERT_EQ(Str(Form.ShellTreeView->Path()), Dir);
  }

  TempDir Tmp;
};

TEST_F(MainFormTest, SettingsFileThatIsNoRegularFileIsLeftAlone) {
  // a FIFO at the settings file's name: reading it would wait for a writer for ever
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // In the "threadsafe" style the child process runs this test again from its top, so this folder
  // and the FIFO below are made there as well, before the child reaches the statement under test.
  fs::create_directories(Tmp / "config/Tessary5");
  ASSERT_EQ(::mkfifo(IniPath().c_str(), 0600), 0);
  // The child has to exit with 0 and also print both facts, so a failure shows which one was
  // wrong. The window lives in an inner block and is gone before the check, which covers a write
  // during its destruction. lstat looks at the name without opening it; opening the FIFO could
  // block. _Exit ends the child at once, without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        ::alarm(60);  // the watchdog: a window that blocks dies of SIGALRM
        bool defaults = false;
        {
          TMainForm form;
          form.show();
          QCoreApplication::processEvents();
          defaults = form.Mode() == TRestoreMode::Files && Str(form.edFilter->text()) == "*.*";
        }
        // written back neither: it is still the FIFO
        struct stat st {};
        const bool fifo = ::lstat(IniPath().c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
        std::fprintf(stderr, "defaults=%d fifo=%d\n", defaults, fifo);
        std::_Exit(defaults && fifo ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "defaults=1 fifo=1");
}

TEST_F(MainFormTest, FirstStartWithoutSettingsGivesTheDefaults) {
  // Proves the starting point: were a settings file already there, the checks below would test
  // stored values and not the defaults.
  ASSERT_FALSE(fs::exists(IniPath()));
  TMainForm form;
  form.show();
  EXPECT_EQ(form.Settings().IniName, IniPath());
  EXPECT_EQ(form.Mode(), TRestoreMode::Files);
  EXPECT_EQ(form.pcSource->currentIndex(), 0);
  EXPECT_TRUE(form.cbGZip->isChecked());
  EXPECT_TRUE(form.cbProtected->isChecked());
  EXPECT_EQ(form.Settings().DeltaTime, 2);
  EXPECT_FALSE(form.Settings().DstIgnore);
  EXPECT_EQ(form.dtpRest->date(), QDate::currentDate());
  EXPECT_EQ(Str(form.edFilter->text()), "*.*");
  EXPECT_EQ(Str(form.edDriveId->text()), "");
  EXPECT_EQ(Str(form.edTarget->text()), "");
  EXPECT_TRUE(form.rbOverwriteNone->isChecked());
  EXPECT_FALSE(form.rbOverwriteAll->isChecked() || form.rbOverwriteOlder->isChecked());
  EXPECT_FALSE(form.RunControls().pnStatus->isVisible());
  // its room is kept: opening it does not move the options above it
  const int optionsAt = form.gbOverwrite->mapTo(&form, QPoint(0, 0)).y();
  // The options' position was measured with the status area closed. After opening it the pending
  // events are processed, so that the layout has been redone before the second measurement;
  // without that the comparison would hold trivially.
  form.ShowStatus(true);
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.RunControls().pnStatus->isVisible());
  EXPECT_EQ(form.gbOverwrite->mapTo(&form, QPoint(0, 0)).y(), optionsAt);
  form.ShowStatus(false);
  EXPECT_FALSE(form.RunControls().btPause->isEnabled());
  EXPECT_EQ(Str(form.RunControls().btRestore->text()), "&Start");
  EXPECT_EQ(form.RunControls().RestoreGlyph(), 0);
  EXPECT_EQ(form.RunControls().PauseGlyph(), 0);
  EXPECT_EQ(Str(form.windowTitle()), "Restore files from backup");
  EXPECT_EQ(form.Splitter->sizes().value(0), TWindowSettings::kDesignSplit);
  form.close();
  // closing writes every key
  for (const char* key : {"Top", "Left", "Height", "Width", "Split", "Source", "Target", "Mode", "ReadProtected",
                          "Unpack", "Timespan", "IgnoreDst", "RestoreDate", "SubDirMask", "DriveID"})
    EXPECT_NE(IniValue(key), "<missing>") << key;
  // Files mode is stored as 1 although its page has index 0; the two numberings are not the same.
  EXPECT_EQ(IniValue("Mode"), "1");
  EXPECT_EQ(IniValue("Timespan"), "2");
  EXPECT_EQ(IniValue("SubDirMask"), "*.*");
}

TEST_F(MainFormTest, SettingsWrittenOnCloseAreReadBack) {
  MakeBackup(Tmp / "backup");
  {
    // The first window lives in its own block and is destroyed before the second is built, so the
    // values found there can come from the settings file alone.
    TMainForm form;
    form.show();
    SelectFolder(form, Tmp / "backup");
    form.rbSched->click();
    form.cbGZip->setChecked(false);
    form.cbProtected->setChecked(false);
    // Differs from the default of 2, like the other values set here differ from theirs. A key that
    // was not written or not read back would show up as its default.
    form.Settings().DeltaTime = 7;
    form.Settings().DstIgnore = true;
    form.dtpRest->setDate(QDate(2020, 2, 29));
    form.edFilter->setText("BD*");
    form.edDriveId->setText("LwE");
    form.edTarget->setText(QString::fromStdString(Tmp / "out"));
    form.Splitter->setSizes({250, 500});
    form.resize(700, 500);
    form.move(30, 40);
    form.close();
  }
  EXPECT_EQ(IniValue("Mode"), "2");
  EXPECT_EQ(IniValue("ReadProtected"), "0");
  EXPECT_EQ(IniValue("Unpack"), "0");
  EXPECT_EQ(IniValue("Timespan"), "7");
  EXPECT_EQ(IniValue("IgnoreDst"), "1");
  // Worked out: 2020-01-01 is day 43831 on this count, and 29 February comes 59 days later (31 for
  // January and 28 more), which gives 43890.
  EXPECT_EQ(IniValue("RestoreDate"), "43890");  // 2020-02-29 counted from 1899-12-30
  EXPECT_EQ(IniValue("Source"), Tmp / "backup");
  EXPECT_EQ(IniValue("Width"), "700");
  EXPECT_EQ(IniValue("Height"), "500");
  EXPECT_EQ(IniValue("Split"), "250");
  // and the booleans are written as 1 and 0 without blanks around "="
  EXPECT_NE(ReadFileText(IniPath()).find("Unpack=0"), std::string::npos);

  TMainForm again;
  again.show();
  EXPECT_EQ(again.Mode(), TRestoreMode::Schedule);
  EXPECT_EQ(again.pcSource->currentIndex(), 2);
  EXPECT_FALSE(again.cbGZip->isChecked());
  EXPECT_FALSE(again.cbProtected->isChecked());
  EXPECT_EQ(again.Settings().DeltaTime, 7);
  EXPECT_TRUE(again.Settings().DstIgnore);
  EXPECT_EQ(again.dtpRest->date(), QDate(2020, 2, 29));
  EXPECT_EQ(Str(again.edFilter->text()), "BD*");
  EXPECT_EQ(Str(again.edDriveId->text()), "LwE");
  EXPECT_EQ(Str(again.edTarget->text()), Tmp / "out");
  EXPECT_EQ(Str(again.ShellTreeView->Path()), Tmp / "backup");
  EXPECT_EQ(again.size(), QSize(700, 500));
  EXPECT_EQ(again.Splitter->sizes().value(0), 250);
  // the overwrite mode is not kept
  EXPECT_TRUE(again.rbOverwriteNone->isChecked());
  again.close();
}

TEST_F(MainFormTest, ModeValuesSelectTheirPagesAndScheduleIsWrittenAsTwo) {
  // Mode and page are numbered differently: 0 opens page 1, and 1 opens page 0. The values 7 and
  // -1 both select Schedule and are written back as 2, so an odd number in the file is normalised
  // by one start and close.
  const struct {
    const char* Stored;
    TRestoreMode Mode;
    int Page;
    const char* Written;
  } cases[] = {{"0", TRestoreMode::Directory, 1, "0"},
               {"1", TRestoreMode::Files, 0, "1"},
               {"7", TRestoreMode::Schedule, 2, "2"},
               {"2", TRestoreMode::Schedule, 2, "2"},
               {"-1", TRestoreMode::Schedule, 2, "2"}};
  for (const auto& c : cases) {
    // Overwrites what the previous case's window wrote on closing. It has to come before the
    // window is built, since the window reads its mode from this file.
    WriteIni(std::string("Mode=") + c.Stored + "\n");
    TMainForm form;
    form.show();
    EXPECT_EQ(form.Mode(), c.Mode) << c.Stored;
    EXPECT_EQ(form.pcSource->currentIndex(), c.Page) << c.Stored;
    form.close();
    EXPECT_EQ(IniValue("Mode"), c.Written) << c.Stored;
  }
}

TEST_F(MainFormTest, StoredValuesOutsideTheUsualForms) {
  // The slash binds tighter than the plus signs, so Tmp / "gone" is formed first and then joined
  // to the text as a full path.
  WriteIni("RestoreDate=2\nUnpack=5\nReadProtected=0\nSource=" + Tmp / "gone" + "\n");
  TMainForm form;
  form.show();
  // Two days after 1899-12-30, the day the stored number counts from.
  EXPECT_EQ(form.dtpRest->date(), QDate(1900, 1, 1));
  EXPECT_TRUE(form.cbGZip->isChecked());  // any non-zero number is true
  EXPECT_FALSE(form.cbProtected->isChecked());
  // a vanished folder leaves the tree where it was
  EXPECT_NE(Str(form.ShellTreeView->Path()), Tmp / "gone");
  form.close();
}

TEST_F(MainFormTest, AboutBoxNamesTheProgramVersionAndProject) {
  TMainForm form;
  const std::string title = form.ProgVersName;
  EXPECT_EQ(title, "TsRestore (Version " TSR_VERSION ")");  // the program's name, not the file's
  const std::string text = form.AboutText();
  const std::string bits = Is64BitProcess() ? " 64 bit" : "";
  // rfind with start position 0 can match at the very beginning only, so a result of 0 means
  // "starts with". The same idiom is used for the prefix checks further down.
  EXPECT_EQ(text.rfind("TsRestore" + bits + " (Version " TSR_VERSION ".0) - " + form.ProgVersDate + "\r\n", 0), 0u)
      << text;
  EXPECT_NE(text.find("TsRestore"), std::string::npos);
  EXPECT_NE(text.find("2026"), std::string::npos);
  EXPECT_NE(text.find("https://tsrestore.example.org"), std::string::npos);

  TAnswerer answers;
  // The click does not return until the box is closed. The answerer made above closes it from the
  // box's own event loop; without it the test would hang here.
  form.btInfo->click();
  ASSERT_EQ(answers.OfKind("box").size(), 1u);
  // The text is built with "\r\n" line ends but the box shows plain "\n", so the expected text is
  // converted before comparing.
  EXPECT_EQ(answers.OfKind("box")[0].Text, QString::fromStdString(text).replace("\r\n", "\n").toStdString());
}

// One run in each mode over the same four files: three come back, the
// damaged member fails, the password is asked once, and the summary lists
// the failure.
TEST_F(MainFormTest, RealRunInEachMode) {
  const struct {
    TRestoreMode Mode;
    const char* Name;
  } modes[] = {{TRestoreMode::Files, "files"}, {TRestoreMode::Directory, "dirs"}, {TRestoreMode::Schedule, "sched"}};
  for (const auto& m : modes) {
    SCOPED_TRACE(m.Name);
    const std::string backup = Tmp / (std::string("backup-") + m.Name);
    // Schedule mode expects run folders below the selected one, so its files go one level deeper,
    // into BD01. The other two modes find them directly in the selected folder. The failure line
    // names the full path, which is why it is compared with files and not with backup.
    const std::string files = m.Mode == TRestoreMode::Schedule ? backup + "/BD01" : backup;
    MakeBackup(files);
    const std::string out = Tmp / (std::string("out-") + m.Name);

    TMainForm form;
    form.show();
    SelectFolder(form, backup);
    form.edTarget->setText(QString::fromStdString(out));
    if (m.Mode == TRestoreMode::Files) {
      form.rbFiles->click();
      // The list fills in the background. Selecting before the four entries have arrived would
      // mark a part of them, and the counts below would be wrong.
      ASSERT_TRUE(QTest::qWaitFor([&] { return form.ShellListView->ItemCount() == 4; }, 5000));
      form.ShellListView->selectAll();
    } else if (m.Mode == TRestoreMode::Directory) {
      form.rbDirs->click();
    } else {
      form.rbSched->click();
      // the files were written just now; tomorrow's cut-off takes them whatever the time zone
      form.dtpRest->setDate(QDate::currentDate().addDays(1));
    }

    TAnswerer answers;
    RunToEnd(form);

    EXPECT_EQ(ReadFileText(out + "/a.txt"), "alpha");
    EXPECT_EQ(ReadFileText(out + "/b.txt"), "beta");
    EXPECT_EQ(ReadFileText(out + "/c.txt"), "gamma");
    // The damaged member fails in the middle of unpacking, and its incomplete output must not
    // remain in the target.
    EXPECT_FALSE(fs::exists(out + "/d.txt"));

    const auto boxes = answers.OfKind("box");
    ASSERT_GE(boxes.size(), 1u);
    // The target folder was deliberately not created, so this question comes first in each mode.
    // The answerer says Yes to it, and the run then goes on into the new folder.
    EXPECT_EQ(boxes[0].Text, "Destination directory not found - create?");
    if (m.Mode == TRestoreMode::Schedule) {
      ASSERT_EQ(boxes.size(), 2u);
      // Schedule mode asks once more after its search. The damaged file is still counted here
      // because it fails later, when it is unpacked: 4 found, 3 copied.
      EXPECT_EQ(boxes[1].Text, "4 files found - start restore?");
    }
    const auto pwds = answers.OfKind("password");
    // One of the four files is encrypted and its password is right at the first try, so a second
    // question would mean that it had been asked for again.
    ASSERT_EQ(pwds.size(), 1u);
    EXPECT_NE(pwds[0].Text.find("c.txt.enc"), std::string::npos);
    EXPECT_EQ(pwds[0].Text.rfind("To restore encrypted file:\n", 0), 0u);

    const auto sums = answers.OfKind("summary");
    ASSERT_EQ(sums.size(), 1u);
    if (m.Mode == TRestoreMode::Schedule) {
      EXPECT_EQ(sums[0].Text.rfind("3 of 4 files copied (", 0), 0u) << sums[0].Text;
    } else {
      EXPECT_EQ(sums[0].Text, "3 files copied - 1 error");
    }
    EXPECT_TRUE(sums[0].DetailsShown);
    // A failure takes two rows: the file's path, then the reason indented by three blanks. One
    // damaged file therefore gives exactly two rows.
    ASSERT_EQ(sums[0].Details.size(), 2u);
    EXPECT_EQ(sums[0].Details[0], "Error restoring file: " + files + "/d.txt.gz");
    EXPECT_EQ(sums[0].Details[1].rfind("   Error", 0), 0u) << sums[0].Details[1];

    // idle again
    EXPECT_FALSE(form.RunControls().Restoring());
    EXPECT_EQ(Str(form.RunControls().btRestore->text()), "&Start");
    EXPECT_FALSE(form.RunControls().btPause->isEnabled());
    EXPECT_FALSE(form.RunControls().pnStatus->isVisible());
    form.close();
  }
}

// An absolute entry name: restored below the target, and its warning among
// the summary's details after the failure lines.
TEST_F(MainFormTest, WarningsOfARunAreShownWithItsSummary) {
  // The archive is made by a Python script, so a machine without python3 skips the test and does
  // not fail it.
  if (std::system("command -v python3 >/dev/null") != 0) GTEST_SKIP() << "python3 is not installed";
  const std::string backup = Tmp / "backup";
  fs::create_directories(backup);
  // The script is run from inside the backup folder, where absolute.zip is then looked for. The
  // single quotes keep a path with blanks in one piece for the shell.
  const std::string make = "cd '" + backup + "' && python3 '" TSR_TEST_DATA "/zip-names-links/make.py'";
  ASSERT_EQ(0, std::system(make.c_str()));
  const std::string out = Tmp / "out";
  TMainForm form;
  form.show();
  SelectFolder(form, backup + "/absolute.zip");
  form.edTarget->setText(QString::fromStdString(out));
  form.rbDirs->click();
  TAnswerer answers;
  RunToEnd(form);
  EXPECT_EQ(ReadFileText(out + "/test.txt"), "root");
  const auto sums = answers.OfKind("summary");
  ASSERT_EQ(sums.size(), 1u);
  EXPECT_EQ(sums[0].Text, "4 files copied - 1 error");
  // Two rows for the one failed entry, ../up.txt, followed by three warnings. Rows 0, 2 and 4 are
  // compared below.
  ASSERT_EQ(sums[0].Details.size(), 5u);
  // A member of an archive is named by the archive's path, a colon and the entry name.
  EXPECT_EQ(sums[0].Details[0], "Error restoring file: " + backup + "/absolute.zip:../up.txt");
  EXPECT_EQ(sums[0].Details[2],
            "Entry /test.txt has an absolute name and is restored as test.txt below the target folder");
  EXPECT_EQ(sums[0].Details[4],
            "Entry //server/share/s.txt has an absolute name and is restored as s.txt below the target folder");
  form.close();
}

// Files mode on a scheduled backup: the versions of the selected file, and
// one of them restored under the usual overwrite rules.
TEST_F(MainFormTest, VersionsOfAFileInAScheduledBackup) {
  const std::string backup = Tmp / "sched";
  const std::string out = Tmp / "out-versions";
  // Sets access and modification time alike. The assertion inside returns from the lambda alone,
  // which is allowed because the lambda returns nothing.
  auto touch = [](const std::string& Path, time_t T) {
    timespec ts[2] = {{T, 0}, {T, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), ts, 0), 0) << Path;
  };
  // 1 March 2024, 09:00 UTC. The fixed date gives the versions a known order and lets the year
  // 2024 be looked for in the list.
  const time_t march1 = 1709283600;
  fs::create_directories(backup + "/BD01/docs");
  fs::create_directories(backup + "/BD02/docs");
  fs::create_directories(backup + "/BD03/docs");
  fs::create_directories(Tmp / "alone/plain");
  fs::create_directories(out);
  WriteFileText(backup + "/BD01/docs/a.txt", "first");
  touch(backup + "/BD01/docs/a.txt", march1);
  ASSERT_TRUE(tools::GzipToFile(Bytes("second"), backup + "/BD02/docs/a.txt.gz"));
  touch(backup + "/BD02/docs/a.txt.gz", march1 + 4 * 86400);
  // This run lacks a.txt, so it must not add a row: three run folders, but two versions.
  WriteFileText(backup + "/BD03/docs/other.txt", "x");
  WriteFileText(Tmp / "alone/plain/a.txt", "alone");

  for (const char* lang : {"en", "de"}) {
    SCOPED_TRACE(lang);
    UseLanguage(lang);
    // The English pass leaves "second" here. With "Never" chosen, the German pass would keep that
    // file and the check for "first" would fail.
    fs::remove(out + "/a.txt");
    TMainForm form;
    form.show();
    form.rbFiles->click();
    form.rbOverwriteNone->click();
    form.edTarget->setText(QString::fromStdString(out));
    SelectFolder(form, backup + "/BD02/docs");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ShellListView->ItemCount() == 1; }, 5000));
    ASSERT_TRUE(form.ShellListView->SelectName("a.txt.gz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.VersionsPanel().gbVersions->isVisible(); }, 5000));
    const bool de = std::string(lang) == "de";
    // The title gives the path below the run folder and without ".gz", although BD02/docs/a.txt.gz
    // is the selected file. That common name is what joins the plain and the packed version.
    EXPECT_EQ(Str(form.VersionsPanel().gbVersions->title()),
              de ? "Versionen von docs/a.txt" : "Versions of docs/a.txt");
    EXPECT_EQ(Str(form.VersionsPanel().btRestoreVersion->text()),
              de ? "Version &wiederherstellen" : "Restore &version");
    ASSERT_EQ(form.VersionsPanel().lvVersions->topLevelItemCount(), 2);
    // room for several versions at the design size, not a sliver of the list
    QCoreApplication::processEvents();
    const int rowHeight =
        form.VersionsPanel().lvVersions->visualItemRect(form.VersionsPanel().lvVersions->topLevelItem(0)).height();
    ASSERT_GT(rowHeight, 0);
    // Integer division counts whole rows, so a viewport 130 high with rows of 20 gives 6 and just
    // passes. The check on rowHeight above also keeps this from dividing by zero.
    EXPECT_GE(form.VersionsPanel().lvVersions->viewport()->height() / rowHeight, 6)
        << form.VersionsPanel().lvVersions->viewport()->height();
    EXPECT_EQ(Str(form.VersionsPanel().lvVersions->topLevelItem(0)->text(4)), "BD02");  // newest first
    EXPECT_EQ(Str(form.VersionsPanel().lvVersions->topLevelItem(0)->text(2)), "gz");
    EXPECT_EQ(Str(form.VersionsPanel().lvVersions->topLevelItem(1)->text(4)), "BD01");
    // the Kind column speaks the window's language, and a year has its century
    EXPECT_EQ(Str(form.VersionsPanel().lvVersions->topLevelItem(1)->text(2)), de ? "unverpackt" : "plain");
    for (int row = 0; row < 2; ++row)
      EXPECT_NE(Str(form.VersionsPanel().lvVersions->topLevelItem(row)->text(0)).find("2024"), std::string::npos)
          << Str(form.VersionsPanel().lvVersions->topLevelItem(row)->text(0));
    EXPECT_EQ(form.VersionsPanel().Versions().size(), 2u);

    // the older version into the target
    form.VersionsPanel().lvVersions->setCurrentItem(form.VersionsPanel().lvVersions->topLevelItem(1));
    {
      // Lives for one run only, so each of the three restores starts with an empty record and its
      // own timer. It is needed even if no question comes, since the summary has to be closed.
      TAnswerer answers;
      RunToEnd(form, form.VersionsPanel().btRestoreVersion);
    }
    EXPECT_EQ(ReadFileText(out + "/a.txt"), "first");
    // the newer one is kept out by "Never", then let in by "Allways"
    form.VersionsPanel().lvVersions->setCurrentItem(form.VersionsPanel().lvVersions->topLevelItem(0));
    {
      TAnswerer answers;
      RunToEnd(form, form.VersionsPanel().btRestoreVersion);
    }
    EXPECT_EQ(ReadFileText(out + "/a.txt"), "first");
    form.rbOverwriteAll->click();
    {
      TAnswerer answers;
      RunToEnd(form, form.VersionsPanel().btRestoreVersion);
    }
    EXPECT_EQ(ReadFileText(out + "/a.txt"), "second");
    EXPECT_FALSE(form.RunControls().Restoring());

    // the Schedule page's mask says which folders are runs
    form.edFilter->setText("XX*");
    // Selects the file again under the new mask. BD01 to BD03 do not match "XX*", so they no
    // longer count as runs and there is nothing to list versions from.
    ASSERT_TRUE(form.ShellListView->SelectName("a.txt.gz"));
    // That something stays hidden cannot be waited for with a condition. The short wait lets
    // pending events run, so a panel about to open would have done so before the check.
    QTest::qWait(50);
    EXPECT_FALSE(form.VersionsPanel().gbVersions->isVisible());
    form.edFilter->setText("BD*");
    // The file is still selected from the check above; clearing first makes the next call a real
    // change of selection.
    form.ShellListView->clearSelection();
    ASSERT_TRUE(form.ShellListView->SelectName("a.txt.gz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.VersionsPanel().gbVersions->isVisible(); }, 5000));
    // a folder that is no run among others shows no versions
    SelectFolder(form, Tmp / "alone/plain");
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.ShellListView->ItemCount() == 1; }, 5000));
    ASSERT_TRUE(form.ShellListView->SelectName("a.txt"));
    QTest::qWait(50);
    EXPECT_FALSE(form.VersionsPanel().gbVersions->isVisible());
    form.close();
  }
  UseLanguage("en");
}

// An encrypted file first: its password question holds the run, so Pause
// surely comes while it is in progress; Pause holds it for Stop.
static void MakeHeldBackup(const std::string& Dir) {
  // Gives six files of 1 MiB once restored: a.bin from the encrypted one and f0.bin to f4.bin.
  // Both tests that use it depend on this number and this size.
  fs::create_directories(Dir);
  WriteFileBytes(Dir + "/a.bin.enc", tools::EncryptStream("pw", 0, RandomBytes(1 << 20, 99)));
  for (int i = 0; i < 5; ++i) WriteFileBytes(Dir + "/f" + std::to_string(i) + ".bin", RandomBytes(1 << 20, i));
}

TEST_F(MainFormTest, StopResetsStartAndPauseAtOnce) {
  const std::string backup = Tmp / "big";
  MakeHeldBackup(backup);
  TMainForm form;
  form.show();
  SelectFolder(form, backup);
  form.rbDirs->click();
  form.edTarget->setText(QString::fromStdString(Tmp / "out"));

  TAnswerer answers;
  bool paused = false, stopped = false;
  std::string captionDuring, captionAfter;
  // The starting values are the opposite of what is expected, as is the -1 below, so a callback
  // that did not run cannot make the checks pass.
  bool pauseEnabledDuring = false, pauseEnabledAfter = true;
  int glyphAfter = -1;
  answers.OnPassword = [&] {
    if (paused) return;
    paused = true;
    captionDuring = Str(form.RunControls().btRestore->text());
    pauseEnabledDuring = form.RunControls().btPause->isEnabled();
    // click() acts on the button directly, so it works although the password dialog blocks the
    // user's mouse and keyboard. Once the password is given, the run stands still with no modal
    // window up, and that is when OnIdleTick gets its turn.
    form.RunControls().btPause->click();
    EXPECT_EQ(form.RunControls().PauseGlyph(), 1);
    EXPECT_EQ(Str(form.RunControls().btPause->toolTip()), "Continue");
  };
  answers.OnIdleTick = [&] {
    // Waits for the state it needs: Pause was clicked, the run is still on and Stop has not been
    // clicked. The last condition matters because after Stop the same button reads Start, and a
    // second click would mean that.
    if (!paused || !form.RunControls().Restoring() || stopped) return;
    stopped = true;
    form.RunControls().btRestore->click();
    // Read straight after the click, before control returns to the event loop. This shows that the
    // buttons are reset by the click itself and not by the end of the run.
    captionAfter = Str(form.RunControls().btRestore->text());
    pauseEnabledAfter = form.RunControls().btPause->isEnabled();
    glyphAfter = form.RunControls().RestoreGlyph();
  };
  RunToEnd(form);

  ASSERT_TRUE(stopped);
  EXPECT_EQ(captionDuring, "St&op");
  EXPECT_TRUE(pauseEnabledDuring);
  EXPECT_EQ(captionAfter, "&Start");
  EXPECT_FALSE(pauseEnabledAfter);
  EXPECT_EQ(glyphAfter, 0);
  EXPECT_EQ(form.Engine().Stats().End, TRunEnd::Stopped);
  // There are six files, so fewer than five restored shows that the run really broke off early and
  // was not merely marked as stopped.
  EXPECT_LT(form.Engine().Stats().Restored, 5u);
  EXPECT_EQ(form.RunControls().PauseGlyph(), 0);
  form.close();
}

// The close box, and the signals of a logout or shutdown, all end the same
// way: the run stops after its file, no box comes up, the settings are
// written and the window closes.
TEST_F(MainFormTest, ClosingDuringARunStopsItWritesTheSettingsAndCloses) {
  const std::string backup = Tmp / "big";
  MakeHeldBackup(backup);
  // The same steps are run for the close box and both signals, each with its own window and target
  // folder.
  const struct {
    const char* Name;
    int Signal;  // 0: the close box
  } ways[] = {{"close", 0}, {"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}};
  for (const auto& way : ways) {
    SCOPED_TRACE(way.Name);
    const std::string out = Tmp / (std::string("out-") + way.Name);
    TMainForm form;
    CloseOnTerminationSignals(&form);
    form.show();
    SelectFolder(form, backup);
    form.rbDirs->click();
    form.edTarget->setText(QString::fromStdString(out));

    TAnswerer answers;
    bool closeAsked = false, paused = false;
    bool stillOpen = false;
    size_t shownBefore = 0;
    answers.OnPassword = [&] {
      // hold the run so the close surely comes in the middle of it
      if (!paused) form.RunControls().btPause->click();
      paused = true;
    };
    answers.OnIdleTick = [&] {
      if (!paused || !form.RunControls().Restoring() || closeAsked) return;
      closeAsked = true;
      // Counts the windows shown so far. The same number after the run shows that closing brought
      // up no further one.
      shownBefore = answers.Shown.size();
      if (way.Signal)
        ::raise(way.Signal);
      else
        form.close();
      // Taken right after the request, while the paused run is still in progress. Together with
      // the check after the run it shows that the window closes, but later.
      stillOpen = form.isVisible();  // the window waits for the run to end
    };
    RunToEnd(form);

    ASSERT_TRUE(closeAsked);
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.Engine().Stats().End, TRunEnd::Stopped);
    // neither "Terminated by user" nor "0 files copied" in between
    EXPECT_EQ(answers.Shown.size(), shownBefore);
    EXPECT_EQ(IniValue("Mode"), "0");
    // The settings file is shared by the three passes, but the target is different in each, so a
    // match proves that this very close has written it.
    EXPECT_EQ(IniValue("Target"), out);
    // no half-written target is left behind
    for (const auto& e : fs::directory_iterator(out)) {
      const std::string name = e.path().filename().string();
      // The only names a finished file can have here: "a.bin", or "f" with a digit and ".bin",
      // which makes six characters. A leftover under another name fails here, and a cut-off file
      // fails the size check below.
      ASSERT_TRUE(name == "a.bin" || (name.size() == 6 && name[0] == 'f')) << name;
      EXPECT_EQ(fs::file_size(e.path()), 1u << 20) << name;
    }
  }
}

TEST_F(MainFormTest, EmptyTargetIsNamedAtTheFieldAndNothingStarts) {
  const std::string backup = Tmp / "backup";
  MakeBackup(backup);
  // A target of blanks alone has to be treated like an empty one and not taken for a folder name.
  for (const char* target : {"", "   "}) {
    SCOPED_TRACE(std::string("target '") + target + "'");
    TMainForm form;
    form.show();
    SelectFolder(form, backup);
    form.rbDirs->click();
    form.edTarget->setText(QString::fromLatin1(target));
    TAnswerer answers;
    RunToEnd(form);
    ASSERT_EQ(answers.Shown.size(), 1u);
    EXPECT_EQ(answers.Shown[0].Text, "Please choose the folder to restore to.");
    // End keeps its initial value, which shows that the engine was not started at all, as opposed
    // to started and stopped.
    EXPECT_EQ(form.Engine().Stats().End, TRunEnd::None);  // no run, no question about creating ""
    EXPECT_FALSE(form.RunControls().Restoring());
    EXPECT_EQ(Str(form.RunControls().btRestore->text()), "&Start");
    form.close();
  }
}

// Needs no fixture or window, as FirstPlacement computes from its arguments alone. For 1920x1080
// the frame adds 8 to the width and 40 to the height, so the outer size is 768 x 600. Centred in
// 1920 x 1040 that gives x = (1920 - 768) / 2 = 576 and y = (1040 - 600) / 2 = 220. At scale
// factor 2 the height is cut to 476 - 40 = 436.
TEST(MainFormPlacement, FirstPlacementFitsTheWholeFrame) {
  const QSize design(TWindowSettings::kDesignWidth, TWindowSettings::kDesignHeight), minimum(548, 397);
  const QMargins frame(4, 36, 4, 4);
  const struct {
    const char* Name;
    QRect Area;
    QRect Want;  // frame corner and client size
  } cases[] = {
      // scale factor 2 on 1600 x 1000, a panel of 24 at the top: Start and Done must stay on the screen
      {"1600x1000@2", QRect(0, 24, 800, 476), QRect(16, 24, 760, 436)},
      {"1920x1080", QRect(0, 0, 1920, 1040), QRect(576, 220, 760, 560)},
      {"second screen", QRect(1920, 0, 1280, 1024), QRect(1920 + 256, 212, 760, 560)},
      // smaller than the layout allows: the minimum, from the work area's corner
      {"640x400", QRect(0, 0, 640, 400), QRect(0, 0, 632, 397)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const QRect got = TWindowSettings::FirstPlacement(design, minimum, frame, c.Area);
    EXPECT_EQ(got, c.Want);
    // The result mixes two measures: its corner is that of the frame, its size that of the client
    // area. The frame's margins are therefore added to the size alone to get the outer rectangle.
    const QRect outer(got.topLeft(), got.size().grownBy(frame));
    // The 40 is the frame's top and bottom together. An area lower than 397 + 40 = 437 cannot hold
    // the smallest window, so the 640x400 case is left out of the containment check.
    if (c.Area.height() >= minimum.height() + 40) {
      EXPECT_TRUE(c.Area.contains(outer));
    }
  }
}

// Every control a user reaches by Alt+letter has its own letter, in both languages.
TEST_F(MainFormTest, MnemonicsAreUniqueInBothLanguages) {
  for (const char* lang : {"en", "de"}) {
    SCOPED_TRACE(lang);
    UseLanguage(lang);
    TMainForm form;
    // An edit field has no caption of its own; the letter in its label's text leads to it through
    // the buddy, so the label's text stands for the field here.
    QLabel* target = form.findChild<QLabel*>(QStringLiteral("laTarget"));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->buddy(), form.edTarget);
    std::vector<QString> texts = {form.rbFiles->text(),         form.rbDirs->text(),
                                  form.rbSched->text(),         target->text(),
                                  form.rbOverwriteAll->text(),  form.rbOverwriteOlder->text(),
                                  form.rbOverwriteNone->text(), form.cbGZip->text(),
                                  form.cbProtected->text(),     form.RunControls().btRestore->text(),
                                  form.btQuit->text()};
    // Switches the captions without a run, just to read the Stop text from the button.
    form.SetRestoring(true);
    texts.push_back(form.RunControls().btRestore->text());  // Stop, in place of Start
    // Holds the letters of all twelve texts, Start and Stop included, so those two must differ
    // from each other as well.
    QSet<QChar> seen;
    for (const QString& t : texts) {
      const qsizetype amp = t.indexOf(u'&');
      ASSERT_GE(amp, 0) << t.toStdString();
      ASSERT_LT(amp + 1, t.size()) << t.toStdString();
      // Alt and a letter work without regard to case, so "&Start" and a text with "&s" would
      // collide. From "St&op" this takes the "o".
      const QChar letter = t.at(amp + 1).toLower();
      EXPECT_FALSE(seen.contains(letter)) << t.toStdString();
      seen.insert(letter);
    }
    // Stop and Start share the button, so only one of them counts at a time
    EXPECT_EQ(seen.size(), static_cast<qsizetype>(texts.size()));
    form.SetRestoring(false);
  }
  UseLanguage("en");
}

TEST_F(MainFormTest, EnterStartsAndEscapeClosesWhenIdle) {
  TMainForm form;
  form.show();
  form.edTarget->setText(QString());
  TAnswerer answers;
  form.edTarget->setFocus();
  // Returns after the message has been answered, because the box runs its own event loop inside
  // the key press. That is why Shown can be checked on the next line.
  QTest::keyClick(form.edTarget, Qt::Key_Return);  // Start: here the empty target is named
  ASSERT_EQ(answers.Shown.size(), 1u);
  EXPECT_EQ(answers.Shown[0].Text, "Please choose the folder to restore to.");
  QTest::keyClick(&form, Qt::Key_Escape);
  EXPECT_FALSE(form.isVisible());
}

TEST_F(MainFormTest, ProgressInNumbers) {
  const std::string backup = Tmp / "numbers";
  fs::create_directories(backup);
  for (int i = 0; i < 3; ++i) WriteFileBytes(backup + "/f" + std::to_string(i) + ".bin", RandomBytes(1 << 20, i));
  for (const TRestoreMode mode : {TRestoreMode::Files, TRestoreMode::Directory}) {
    const bool files = mode == TRestoreMode::Files;
    SCOPED_TRACE(files ? "files" : "directory");
    TMainForm form;
    form.show();
    SelectFolder(form, backup);
    if (files) {
      form.rbFiles->click();
      form.ShellListView->selectAll();
    } else {
      form.rbDirs->click();
    }
    // Separate targets, because the second mode would otherwise meet the first one's files, and a
    // new window starts with "Never" overwrite.
    form.edTarget->setText(QString::fromStdString(Tmp / (files ? "out-files" : "out-dirs")));
    TAnswerer answers;
    QSet<QString> counts, stats;
    // Collects the texts as they go by, since each stands for a moment only and is gone when the
    // run has ended. Sets are enough: the checks ask whether a text was seen, not when or how
    // often.
    QObject::connect(&form, &TMainForm::NumbersChanged, [&] {
      if (!form.RunControls().Restoring()) return;
      counts.insert(form.RunControls().laCount->text());
      stats.insert(form.RunControls().laStats->text());
    });
    RunToEnd(form);
    EXPECT_FALSE(form.RunControls().pnStatus->isVisible());
    if (files) {
      EXPECT_TRUE(counts.contains("File 1 of 3")) << Str(QStringList(counts.values()).join('|'));
      EXPECT_TRUE(counts.contains("File 3 of 3")) << Str(QStringList(counts.values()).join('|'));
      // The three files of 1 MiB add up to 3 << 20 bytes. One status text has to hold this total
      // followed by a bracket and also end a share with "%)", so both parts must appear in the
      // same line.
      const QString total = QString::fromStdString(" of " + SizeToStr(3 << 20) + " (");
      bool withTotal = false;
      for (const QString& t : stats) withTotal = withTotal || (t.contains(total) && t.contains("%)"));
      EXPECT_TRUE(withTotal) << Str(QStringList(stats.values()).join('|'));
    } else {
      bool third = false;
      // Directory mode is asked for the running number alone; a total after it is neither required
      // nor ruled out.
      for (const QString& c : counts) third = third || c.startsWith("File 3");
      EXPECT_TRUE(third) << Str(QStringList(counts.values()).join('|'));
    }
    form.close();
  }
}

#ifndef _WIN32
// A folder deeper than PATH_MAX, typed into the path field, opens in the
// tree, and its files fill the list, as Directory mode restores such trees.
TEST_F(MainFormTest, TypedPathLongerThanPathMaxOpens) {
  const std::string backup = Tmp / "long";
  fs::create_directories(backup);
  const std::string deep = uitest::MakeDeepTree(backup, 22, {{"a.txt", "alpha"}, {"b.txt", "bravo"}});
  // Makes sure the tree really is longer than PATH_MAX, which is 4096 on Linux. With a shorter
  // path the test would pass without testing anything.
  ASSERT_GT(deep.size(), 4400u);
  TMainForm form;
  form.show();
  form.rbFiles->click();
  TAnswerer answers;
  form.laFolder->setFocus();
  form.laFolder->setText(QString::fromStdString(deep));
  QTest::keyClick(form.laFolder, Qt::Key_Return);
  EXPECT_TRUE(answers.Shown.empty()) << (answers.Shown.empty() ? std::string() : answers.Shown[0].Text);
  EXPECT_EQ(Str(form.ShellTreeView->Path()), deep);
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.ShellListView->ItemCount() == 2; }, 5000));
  ASSERT_TRUE(form.OpenPath(QString::fromStdString(deep + "/b.txt")));
  ASSERT_EQ(form.ShellListView->SelectedPaths().size(), 1u);
  EXPECT_EQ(Str(form.ShellListView->SelectedPaths()[0]), deep + "/b.txt");
  form.close();
  uitest::RemoveTree(backup);  // too deep for the fixture's clean-up
}
#endif

TEST_F(MainFormTest, TypedPastedOrDroppedPathsOpen) {
  const std::string backup = Tmp / "typed";
  MakeBackup(backup);
  fs::create_directories(backup + "/sub");
  TMainForm form;
  form.show();
  form.rbFiles->click();

  // typed into the path line, then Enter: opens the folder, starts nothing
  TAnswerer answers;
  form.laFolder->setFocus();
  // Marks the path already in the field, so the typed one replaces it and is not added to it.
  form.laFolder->selectAll();
  QTest::keyClicks(form.laFolder, QString::fromStdString(backup + "/sub"));
  // Enter in this field opens the path. In the target field the same key starts a run, so the
  // checks below make sure that nothing was started or asked.
  QTest::keyClick(form.laFolder, Qt::Key_Return);
  EXPECT_EQ(Str(form.ShellTreeView->Path()), backup + "/sub");
  EXPECT_FALSE(form.RunControls().Restoring());
  EXPECT_TRUE(answers.Shown.empty());

  // a file opens its folder with the file selected
  ASSERT_TRUE(form.OpenPath(QString::fromStdString(backup + "/c.txt.enc")));
  EXPECT_EQ(Str(form.ShellTreeView->Path()), backup);
  ASSERT_EQ(form.ShellListView->SelectedPaths().size(), 1u);
  EXPECT_EQ(Str(form.ShellListView->SelectedPaths()[0]), backup + "/c.txt.enc");

  // a path that is not there is named at the field
  form.laFolder->setText(QString::fromStdString(backup + "/nothing"));
  QTest::keyClick(form.laFolder, Qt::Key_Return);
  ASSERT_EQ(answers.Shown.size(), 1u);
  EXPECT_EQ(answers.Shown[0].Text, "Folder not found:\n" + backup + "/nothing");
  // A wrong path leaves the tree on the folder opened before.
  EXPECT_EQ(Str(form.ShellTreeView->Path()), backup);

  // dropped from a file manager: two files of one folder
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(backup + "/a.txt")),
                QUrl::fromLocalFile(QString::fromStdString(backup + "/b.txt.gz"))});
  // Moves the tree elsewhere first, so that the drop itself has to bring it back to the files'
  // folder.
  form.ShellTreeView->SetPath(QString::fromStdString(backup + "/sub"));
  // The events are built by hand and sent straight to the window. Entering comes first, as in a
  // real drag: a window that does not accept it would not be offered the drop.
  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &drop);
  EXPECT_EQ(Str(form.ShellTreeView->Path()), backup);
  std::vector<QString> selected = form.ShellListView->SelectedPaths();
  // The order of the selection is not part of what is tested, so it is sorted before comparing.
  std::sort(selected.begin(), selected.end());
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(Str(selected[0]), backup + "/a.txt");
  EXPECT_EQ(Str(selected[1]), backup + "/b.txt.gz");
  form.close();
}

TEST_F(MainFormTest, ProgressBarClampsAndMarquee) {
  TMainForm form;
  const struct { int In, Shown; } cases[] = {{-1, 0}, {0, 0}, {32, 32}, {100, 100}, {101, 100}};
  for (const auto& c : cases) {
    // Calls the handler directly, without a run. Values outside 0 to 100 have to end at the nearer
    // limit: -1 shows 0 and 101 shows 100.
    form.ProgressChanged(c.In);
    EXPECT_EQ(form.RunControls().ProgressBar->value(), c.Shown) << c.In;
  }
  form.Searching(true);
  // With minimum and maximum both 0, a QProgressBar shows a moving busy bar in place of a share.
  // Setting 100 again ends that.
  EXPECT_EQ(form.RunControls().ProgressBar->maximum(), 0);
  form.Searching(false);
  EXPECT_EQ(form.RunControls().ProgressBar->maximum(), 100);
}

// OK with an empty field keeps an ".enc" file as stored; for the other kinds
// there is no such choice: OK waits for a password.
TEST_F(MainFormTest, EmptyPasswordIsTakenOnlyWhereTheFileCanStayEncrypted) {
  for (bool canKeep : {true, false}) {
    SCOPED_TRACE(canKeep);
    TMainForm form;
    int shown = 0;  // OK clicks
    std::vector<bool> okEnabled;
    // A timer of its own and not a TAnswerer, because the answer has to change from one attempt to
    // the next.
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      auto* pwd = qobject_cast<TPasswordDialog*>(QApplication::activeModalWidget());
      if (!pwd || !pwd->isVisible()) return;
      // Empty at the first try, "pw" at the second. Where the file cannot stay encrypted, the
      // first click meets a disabled OK button and does nothing, so the dialog stays open and the
      // next tick fills in the password. That makes two clicks with OK seen as {false, true},
      // against one click and {true}.
      pwd->edtPwd->setText(shown++ == 0 ? QString() : QStringLiteral("pw"));
      okEnabled.push_back(pwd->OKBtn->isEnabled());
      pwd->OKBtn->click();
    });
    timer.start(0);
    TPasswordQuery query;
    query.Request.Title = "t";
    query.Request.Prompt = "p";
    query.Request.Source = "s.gze";
    query.Request.CanKeepEncrypted = canKeep;
    // A mark that must be gone afterwards: it shows that an accepted empty password is really
    // stored and not just left out.
    query.Password = "before";
    form.Ask(query);
    EXPECT_EQ(query.Answer, TPasswordAnswer::Ok);
    const std::string& password = query.Password;
    EXPECT_EQ(shown, canKeep ? 1 : 2);
    const std::vector<bool> wantEnabled = canKeep ? std::vector<bool>{true} : std::vector<bool>{false, true};
    EXPECT_EQ(okEnabled, wantEnabled);
    EXPECT_EQ(password, canKeep ? "" : "pw");
  }
}

TEST_F(MainFormTest, GermanTextsAndGermanErrorMessages) {
  // Without the catalog the texts would stay English and each check below would fail; this names
  // the cause at once.
  ASSERT_TRUE(fs::exists(TSR_BINARY_DIR "/locale/de/LC_MESSAGES/tsrestore.mo")) << "catalogs not built";
  UseLanguage("de");
  // Error texts are looked up in the current language when asked for, with the operation in
  // brackets at the end. The check for "(gunzip)" below relies on the same form.
  EXPECT_EQ(GetErrorText(TErrorCode::Of(opDecrypt, ecError, errDecrypt)),
            "Fehler: Entschlüsselung fehlgeschlagen (Entschlüsseln)");

  const std::string backup = Tmp / "backup";
  MakeBackup(backup);
  TMainForm form;
  form.show();
  EXPECT_EQ(Str(form.windowTitle()), "Dateien aus Sicherung wiederherstellen");
  EXPECT_EQ(Str(form.rbDirs->text()), "&Verzeichnis");
  EXPECT_EQ(Str(form.rbOverwriteNone->text()), "Ni&e");
  EXPECT_EQ(Str(form.cbGZip->text()), "gz-Dateien ent&packen");
  EXPECT_EQ(Str(form.RunControls().btRestore->text()), "&Start");
  EXPECT_EQ(Str(form.btQuit->text()), "&Fertig");

  SelectFolder(form, backup);
  form.rbDirs->click();
  form.edTarget->setText(QString::fromStdString(Tmp / "out"));
  TAnswerer answers;
  RunToEnd(form);
  ASSERT_GE(answers.OfKind("box").size(), 1u);
  EXPECT_EQ(answers.OfKind("box")[0].Text, "Zielverzeichnis nicht gefunden - anlegen?");
  ASSERT_EQ(answers.OfKind("password").size(), 1u);
  EXPECT_EQ(answers.OfKind("password")[0].Text.rfind("Zum Wiederherstellen der verschlüsselten Datei:\n", 0), 0u);
  const auto sums = answers.OfKind("summary");
  ASSERT_EQ(sums.size(), 1u);
  // The same four files as in RealRunInEachMode, so the counts are the same; what this test adds
  // is the wording.
  EXPECT_EQ(sums[0].Text, "3 Dateien kopiert - 1 Fehler");
  ASSERT_EQ(sums[0].Details.size(), 2u);
  EXPECT_EQ(sums[0].Details[0], "Fehler beim Wiederherstellen der Datei: " + backup + "/d.txt.gz");
  EXPECT_EQ(sums[0].Details[1].rfind("   Fehler: ", 0), 0u) << sums[0].Details[1];
  EXPECT_NE(sums[0].Details[1].find("(gunzip)"), std::string::npos) << sums[0].Details[1];
  form.close();
}

}  // namespace
}  // namespace tsr::test
