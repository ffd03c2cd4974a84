// The window's ways into a backup as users of the desktop's archive and
// backup tools expect them: the find field, encrypted files marked, opening
// a stored file, "Show the files", the days with runs, the recent folders,
// a path on the command line, the password shown on request and the
// desktop told when a long run ends. English and German.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QDir>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextCharFormat>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cstdio>
#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef TSR_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#endif

#include "support/TestSupport.h"
#include "ui/DesktopMain.h"
#include "ui/DesktopNotify.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/PwdDlg.h"
#include "ui/shell/ShellViews.h"
#include "util/IniFile.h"
#include "writers/EncWriter.h"
#include "writers/GzWriter.h"
#include "writers/ZipWriter.h"

namespace tsr::test {
namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }
std::string Str(const QString& q) { return q.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Sets the access and the modification time alike, whole seconds since 1970. Writing a file stamps
// it with the current time, so this has to come after the last write. The ASSERT leaves just this
// helper when it fails; the test is marked as failed but goes on.
void SetTime(const std::string& Path, int64_t Seconds) {
  const struct timespec times[2] = {{static_cast<time_t>(Seconds), 0}, {static_cast<time_t>(Seconds), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), times, 0), 0) << Path;
}

// 2024-03-DD 12:00 UTC
int64_t March(int Day) { return 1709251200 + (Day - 1) * 86400LL + 12 * 3600; }

// What came up during a run and what was done with it: every box is
// answered with OK (or Yes), the password dialog with "pw"; a summary's
// "Show the files" is clicked when Show is set.
class TBoxes {
 public:
  // A timer of 0 ms fires whenever an event loop has nothing else to do, and that includes the
  // loop a modal dialog runs for itself. So the boxes get answered while the test's own code is
  // still stuck inside the run. The object must exist before the run starts and live until it has
  // ended.
  TBoxes() {
    QObject::connect(&FTimer, &QTimer::timeout, [this] { Tick(); });
    FTimer.start(0);
  }
  bool ClickShowFiles = false;
  std::vector<std::string> Texts;     // boxes and summaries, in order
  std::vector<std::string> Actions;   // the text of each one's button of our own ("" where none)
  std::vector<bool> PasswordHidden;   // per password dialog: typed as dots when it came up
  std::vector<std::string> ShowTips;  // per password dialog: the toggle's tool tip

 private:
  // Handles at most one dialog per tick: the modal one on top. When answering it brings up
  // another, a later tick finds that one.
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    // Looked up by object name, so it is null in a box that has no button of our own. Texts and
    // Actions are filled in pairs below, which keeps the same index in both for the same box.
    auto* action = w->findChild<QPushButton*>(QStringLiteral("btBoxAction"));
    if (auto* box = qobject_cast<QMessageBox*>(w)) {
      Texts.push_back(Str(box->text()));
      Actions.push_back(action ? Str(action->text()) : std::string());
      if (action && ClickShowFiles) {
        action->click();
        // The click has already answered the box; going on would press Yes or OK on it as well.
        return;
      }
      // Yes goes first, so that a question is agreed to; a plain message has OK alone. A box with
      // neither fails the test here instead of being left unanswered without a word.
      QAbstractButton* b = box->button(QMessageBox::Yes);
      if (!b) b = box->button(QMessageBox::Ok);
      ASSERT_NE(b, nullptr);
      b->click();
    } else if (auto* info = qobject_cast<TDetailInfoDialog*>(w)) {
      Texts.push_back(Str(info->laInfo->text()));
      Actions.push_back(action ? Str(action->text()) : std::string());
      (action && ClickShowFiles ? action : info->OKBtn)->click();
    } else if (auto* pwd = qobject_cast<TPasswordDialog*>(w)) {
      // Read before the toggle is triggered, since the trigger changes the echo mode. The tool tip
      // is read after it and so belongs to the state in which the password can be seen.
      PasswordHidden.push_back(pwd->edtPwd->echoMode() == QLineEdit::Password);
      pwd->acShowPwd->trigger();
      ShowTips.push_back(Str(pwd->acShowPwd->toolTip()));
      // The same password MakeBackup encrypts with, so one prompt per encrypted file is enough.
      pwd->edtPwd->setText(QStringLiteral("pw"));
      pwd->OKBtn->click();
    }
  }
  // Declared last and therefore destroyed first: no tick can come once the vectors it writes to
  // are gone.
  QTimer FTimer;
};

// Gives each test a temporary folder with its own settings, a recorder in place of the desktop's
// opener, and the sample backup. The opener, the notification sink and the language outlast a
// window, so TearDown puts them back for the next test.
class MainFormBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uitest::StartApp();
    ::setenv("XDG_CONFIG_HOME", (Tmp / "config").c_str(), 1);
    uitest::UseEnglish();
    // OpenUrl is a static member shared by all windows; the former one is kept here and put back
    // in TearDown.
    FOpen = TMainForm::OpenUrl;
    TMainForm::OpenUrl = [this](const QUrl& Url) {
      Opened.push_back(Str(Url.toLocalFile()));
      // The text is read during the call, because the folder of an opened file is removed together
      // with the window. A folder, as "Show the files" passes it, adds to Opened but not to
      // OpenedText, so the two lists can differ in length.
      if (!Opened.back().empty() && fs::is_regular_file(Opened.back()))
        OpenedText.push_back(ReadFileText(Opened.back()));
      return true;
    };
  }
  void TearDown() override {
    TMainForm::OpenUrl = FOpen;
    // A test's sink may hold a reference to a vector local to that test, so it must not stay set
    // after the test has returned.
    SetNotifySink({});
    uitest::UseEnglish();
  }

  // Plain, packed, encrypted ("pw"), a zip archive with a plain and an encrypted entry, another name.
  void MakeBackup(const std::string& Dir) {
    fs::create_directories(Dir);
    WriteFileText(Dir + "/a.txt", "alpha");
    ASSERT_TRUE(tools::GzipToFile(Bytes("beta"), Dir + "/b.txt.gz"));
    WriteFileBytes(Dir + "/c.txt.enc", tools::EncryptStream("pw", 0, Bytes("gamma")));
    tools::TGzOptions gze;
    gze.Password = "pw";
    WriteFileBytes(Dir + "/e.txt.gze", tools::GzipBytes(Bytes("epsilon"), gze));
    WriteFileText(Dir + "/Report.TXT", "report");
    WriteFileText(Dir + "/notes.md", "notes");
    // Builds one archive entry; the password is set per entry, which lets one archive hold both
    // plain and encrypted files.
    auto entry = [](const char* Name, const char* Text, const char* Password) {
      tools::TZipEntrySpec e;
      e.Name = Name;
      e.Data = Bytes(Text);
      e.Password = Password;
      return e;
    };
    // The archive gets no entry for docs itself. Tests that open data.zip/docs thus rely on the
    // folder being derived from the names of the entries below it.
    const tools::TZipEntrySpec plain = entry("docs/plain.txt", "plain", "");
    const tools::TZipEntrySpec locked = entry("docs/locked.txt", "locked", "pw");
    const tools::TZipEntrySpec other = entry("docs/other.md", "other", "");
    ASSERT_TRUE(tools::WriteZip(Dir + "/data.zip", {plain, locked, other}));
  }

  // The sample backup (made once), the window shown on it, restoring into Out().
  std::string Out() { return Tmp / "out"; }
  // Safe to call for several windows in one test: the backup is made the first time and found
  // again later, and files restored earlier stay in Out(). A test that needs a file to be written
  // anew has to remove it there first.
  void Prepare(TMainForm& Form) {
    if (!fs::exists(Tmp / "backup")) MakeBackup(Tmp / "backup");
    fs::create_directories(Out());
    Form.show();
    Open(Form, Tmp / "backup");
    Form.edTarget->setText(Q(Out()));
  }

  // The list may fill after SetPath has returned, so events are processed for up to 10 seconds
  // until it has a row. An empty folder, or a filter that hides all its files, would therefore
  // count as a failure; clear the find field before calling this.
  static void Open(TMainForm& Form, const std::string& Folder) {
    ASSERT_TRUE(Form.ShellTreeView->SetPath(Q(Folder))) << Folder;
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form.ShellListView->ItemCount() > 0; }, 10000)) << Folder;
  }

  // Sorted by byte value, independent of the list's own order. Capitals come before small letters,
  // which is why the expected lists have "Report.TXT" ahead of "a.txt".
  static std::vector<std::string> Names(const TShellListView& List) {
    std::vector<std::string> out;
    for (const TShellListItem& i : List.Items()) out.push_back(Str(i.Name));
    std::sort(out.begin(), out.end());
    return out;
  }

  // Runs Start (or Go) until the run's thread is gone; a watchdog ends a run that hangs.
  static void RunToEnd(TMainForm& Form, const std::function<void()>& Go = {}) {
    // The signal is connected before the run is started, so its end cannot be missed. The watchdog
    // has the loop as its context object and is dropped with it when this function returns early.
    QEventLoop loop;
    QObject::connect(&Form, &TMainForm::RunFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(std::chrono::minutes(2), &loop, &QEventLoop::quit);
    if (Go)
      Go();
    else
      Form.RunControls().btRestore->click();
    // A quit that arrives before exec() is lost. If the run is already over when the click
    // returns, entering the loop would mean waiting for the watchdog, hence the check.
    if (Form.Running()) loop.exec();
    // The loop also ends through the watchdog; this tells the two apart.
    ASSERT_FALSE(Form.Running()) << "the run did not end";
  }

  // Returns at once when no search is going on. After a change that starts a search with a delay,
  // wait for RunDaysChanged first, as ChangingTheMaskSearchesTheDaysAgain does.
  static void WaitForRunDays(TMainForm& Form) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Form.FindingRunDays(); }, 30000)) << "the search did not end";
  }

  TempDir Tmp;
  std::vector<std::string> Opened, OpenedText;

 private:
  std::function<bool(const QUrl&)> FOpen;
};

TEST_F(MainFormBrowseTest, FindFieldFiltersTheFolderAndTheArchive) {
  TMainForm form;
  Prepare(form);
  // Text without a wildcard matches anywhere in the name, in either case: "REP" finds Report.TXT.
  // With * or ? the pattern has to cover the whole name, so "?.txt*" takes b.txt.gz but not
  // Report.TXT, which has six characters before its dot.
  const struct {
    const char* Folder;  // below the backup
    const char* Find;
    std::vector<std::string> Shown;
  } cases[] = {
      {"", "", {"Report.TXT", "a.txt", "b.txt.gz", "c.txt.enc", "e.txt.gze", "notes.md"}},
      {"", "txt", {"Report.TXT", "a.txt", "b.txt.gz", "c.txt.enc", "e.txt.gze"}},
      {"", "REP", {"Report.TXT"}},
      {"", "*.txt", {"Report.TXT", "a.txt"}},  // a pattern names the whole name
      {"", "?.txt*", {"a.txt", "b.txt.gz", "c.txt.enc", "e.txt.gze"}},
      {"", "zzz", {}},
      {"data.zip/docs", "", {"locked.txt", "other.md", "plain.txt"}},
      {"data.zip/docs", "TXT", {"locked.txt", "plain.txt"}},
      {"data.zip/docs", "*.md", {"other.md"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Folder) + " / " + c.Find);
    // The last case's filter must go first: with "zzz" still set, Open would wait for a row that
    // never shows.
    form.edFind->clear();
    Open(form, c.Folder[0] ? Tmp / ("backup/" + std::string(c.Folder)) : Tmp / "backup");
    form.edFind->setText(QString::fromLatin1(c.Find));
    // Read straight after setText with no events processed in between, so the filter has to take
    // effect within that call.
    EXPECT_EQ(Names(*form.ShellListView), c.Shown);
    EXPECT_EQ(Str(form.ShellListView->Find()), c.Find);
  }
  // Ctrl+F goes to the field
  form.edFind->clear();
  Open(form, Tmp / "backup");
  form.activateWindow();
  // Qt reports a focus widget just for the active window, so without this wait the focus check
  // below could fail for no fault of Ctrl+F.
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.isActiveWindow(); }, 5000));
  form.ShellListView->setFocus();
  QTest::keyClick(form.ShellListView, Qt::Key_F, Qt::ControlModifier);
  EXPECT_EQ(QApplication::focusWidget(), form.edFind);
  // and Escape there clears the filter, leaving the window open
  QTest::keyClicks(form.edFind, QStringLiteral("md"));
  EXPECT_EQ(Names(*form.ShellListView), std::vector<std::string>{"notes.md"});
  QTest::keyClick(form.edFind, Qt::Key_Escape);
  EXPECT_TRUE(form.edFind->text().isEmpty());
  // Six, though MakeBackup writes seven files: data.zip is not among the files listed here, as the
  // first case above shows too.
  EXPECT_EQ(form.ShellListView->ItemCount(), 6);
  EXPECT_TRUE(form.isVisible());
}

TEST_F(MainFormBrowseTest, FindFieldAndOpenBesideThePathInFilesModeOnly) {
  TMainForm form;
  form.show();
  const struct {
    // Files mode comes last, so the case that expects the two controls also proves that they
    // return after having been hidden.
    QRadioButton* Mode;
    bool Shown;
  } cases[] = {{form.rbDirs, false}, {form.rbSched, false}, {form.rbFiles, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Str(c.Mode->text()));
    c.Mode->click();
    // Lets the pending layout work happen before visibility and geometry are read.
    QCoreApplication::processEvents();
    EXPECT_EQ(form.edFind->isVisible(), c.Shown);
    EXPECT_EQ(form.btOpen->isVisible(), c.Shown);
    // on the path field's line: the list's page keeps its height
    if (c.Shown) {
      // geometry() is relative to the parent widget, so comparing the centres makes sense as long
      // as both fields sit in the same parent.
      EXPECT_EQ(form.edFind->geometry().center().y(), form.laFolder->geometry().center().y());
    }
  }
}

TEST_F(MainFormBrowseTest, ARunTakesOnlyTheFilesTheFilterShows) {
  // every count the user sees is true: what is selected under the filter is what runs
  TMainForm form;
  Prepare(form);
  const std::string out = Out();
  // Matches a.txt and Report.TXT out of the six files listed. selectAll comes after the filter, so
  // the run must bring exactly these two.
  form.edFind->setText(QStringLiteral("*.txt"));
  form.ShellListView->selectAll();
  TBoxes boxes;
  RunToEnd(form);
  EXPECT_EQ(ListDir(out), (std::vector<std::string>{"Report.TXT", "a.txt"}));
  ASSERT_FALSE(boxes.Texts.empty());
  // rfind(text, 0) looks at position 0 alone, so a result of 0 means "begins with". The tests use
  // this for summaries, whose further text is left open. The summary is the last box of a run,
  // hence back().
  EXPECT_EQ(boxes.Texts.back().rfind("2 files copied", 0), 0u) << boxes.Texts.back();
}

TEST_F(MainFormBrowseTest, EncryptedFilesAreMarked) {
  MakeBackup(Tmp / "backup");
  for (const char* lang : {"en", "de"}) {
    SCOPED_TRACE(lang);
    uitest::UseLanguage(lang);
    TMainForm form;
    form.show();
    // An archive and a folder in it count as not encrypted even though docs/locked.txt inside them
    // is; the mark belongs to the single entry.
    const struct {
      const char* Path;
      bool Encrypted;
    } cases[] = {{"a.txt", false},
                 {"b.txt.gz", false},
                 {"c.txt.enc", true},
                 {"e.txt.gze", true},
                 {"data.zip", false},
                 {"data.zip/docs/plain.txt", false},
                 {"data.zip/docs/locked.txt", true},
                 {"data.zip/docs", false}};
    TZipFsModel* model = form.ShellTreeView->FsModel();
    for (const auto& c : cases) {
      SCOPED_TRACE(c.Path);
      const QModelIndex at = model->IndexOfPath(Q(Tmp / ("backup/" + std::string(c.Path))));
      ASSERT_TRUE(at.isValid());
      EXPECT_EQ(at.data(TZipFsModel::EncryptedRole).toBool(), c.Encrypted);
      const std::string tip = Str(at.data(Qt::ToolTipRole).toString());
      const std::string said = Str(at.data(Qt::AccessibleDescriptionRole).toString());
      // The mark reaches the user in three ways, each checked here: the accessible description for
      // screen readers, a tool tip that mentions the password, and the icon. A plain file must
      // have no description at all.
      if (c.Encrypted) {
        EXPECT_EQ(said, std::string(lang) == "de" ? "Verschlüsselt" : "Encrypted");
        EXPECT_NE(tip.find(std::string(lang) == "de" ? "Passwort" : "password"), std::string::npos) << tip;
        // the icon differs from a plain file's: the padlock is drawn over it
        const QModelIndex plain = model->IndexOfPath(Q(Tmp / "backup/a.txt"));
        // QIcon has no comparison of its own, so both icons are drawn at 16 by 16 and their pixels
        // compared.
        EXPECT_NE(at.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage(),
                  plain.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage());
      } else {
        EXPECT_TRUE(said.empty()) << said;
      }
    }
  }
}

TEST_F(MainFormBrowseTest, OpenRestoresIntoAPrivateFolderAndOpensTheFile) {
  TMainForm form;
  Prepare(form);
  const struct {
    const char* Name;
    bool DoubleClick;
    const char* Restored;
    const char* Text;
    // How many password dialogs the file must bring up. A count of 1 also shows that the password
    // was accepted the first time.
    size_t Passwords;
  } cases[] = {{"a.txt", false, "a.txt", "alpha", 0},
               {"b.txt.gz", true, "b.txt", "beta", 0},
               {"c.txt.enc", true, "c.txt", "gamma", 1},
               {"e.txt.gze", false, "e.txt", "epsilon", 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Both lists belong to the fixture and would otherwise still hold the previous case's file.
    Opened.clear();
    OpenedText.clear();
    ASSERT_TRUE(form.ShellListView->SelectName(QString::fromLatin1(c.Name)));
    EXPECT_TRUE(form.btOpen->isEnabled());
    TBoxes boxes;
    RunToEnd(form, [&] {
      if (!c.DoubleClick) {
        form.btOpen->click();
        return;
      }
      const QModelIndex row = form.ShellListView->currentIndex();
      // An item view gets its mouse events through its viewport, and visualRect gives viewport
      // coordinates, so the clicks below go there and not to the list widget.
      const QPoint at = form.ShellListView->visualRect(row).center();
      // the press of a double click is that of a click first, as a mouse sends it
      QTest::mouseClick(form.ShellListView->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(form.ShellListView->viewport(), Qt::LeftButton, {}, at);
    });
    // opened once, without a summary: only the password was asked where one is needed
    ASSERT_EQ(Opened.size(), 1u);
    ASSERT_EQ(OpenedText.size(), 1u);
    EXPECT_EQ(OpenedText[0], c.Text);
    // The streamed part is evaluated just when the check fails, so front() is not called on an
    // empty vector.
    EXPECT_TRUE(boxes.Texts.empty()) << boxes.Texts.front();
    EXPECT_EQ(boxes.PasswordHidden.size(), c.Passwords);
    // a folder of its own, for this user alone, outside the target
    const fs::path folder = fs::path(Opened[0]).parent_path();
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: 0700 gives the owner full
    // access and group and others none.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(st.st_uid, ::getuid());
    EXPECT_EQ(fs::path(Opened[0]).filename(), c.Restored);
    // The folder must lie directly below the system's temporary folder, not deeper, so its parent
    // is compared and not merely a prefix.
    EXPECT_EQ(fs::path(Opened[0]).parent_path().parent_path(), fs::path(Str(QDir::tempPath())));
  }
}

TEST_F(MainFormBrowseTest, TheTemporaryFoldersGoWithTheWindow) {
  fs::path folder;
  {
    // The inner block destroys the window while the test goes on. The path is copied out before
    // that, so that it can be looked up afterwards.
    TMainForm form;
    Prepare(form);
    ASSERT_TRUE(form.ShellListView->SelectName(QStringLiteral("a.txt")));
    RunToEnd(form, [&] { form.btOpen->click(); });
    ASSERT_EQ(Opened.size(), 1u);
    folder = fs::path(Opened[0]).parent_path();
    EXPECT_TRUE(fs::exists(folder));
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(MainFormBrowseTest, AFileThatCannotBeRestoredIsNotOpenedAndTheSummarySaysWhy) {
  const std::string dir = Tmp / "backup";
  fs::create_directories(dir);
  // Random bytes hardly shrink, so the packed file stays near 4000 bytes and its middle lies well
  // inside the data, away from the gzip header at the start and the checksum at the end.
  std::vector<uint8_t> bad = tools::GzipBytes(RandomBytes(4000, 7));
  // XOR with a value other than zero changes each of the 16 bytes for certain, whatever it was.
  for (size_t i = bad.size() / 2; i < bad.size() / 2 + 16; ++i) bad[i] ^= 0x5A;
  WriteFileBytes(dir + "/d.txt.gz", bad);
  TMainForm form;
  form.show();
  Open(form, dir);
  ASSERT_TRUE(form.ShellListView->SelectName(QStringLiteral("d.txt.gz")));
  TBoxes boxes;
  RunToEnd(form, [&] { form.btOpen->click(); });
  EXPECT_TRUE(Opened.empty());
  // the failure of the one file at once, then the summary
  ASSERT_EQ(boxes.Texts.size(), 2u);
  EXPECT_NE(boxes.Texts[0].find("Corrupt file"), std::string::npos) << boxes.Texts[0];
  EXPECT_EQ(boxes.Texts[1].rfind("0 files copied", 0), 0u) << boxes.Texts[1];
  // and no "Show the files" for a private folder
  EXPECT_EQ(boxes.Actions.back(), "");
}

TEST_F(MainFormBrowseTest, SummaryOffersShowTheFilesWhenSomethingWasWritten) {
  const std::string out = Out();
  // The order of the cases matters. The first writes a.txt, the second finds it there and skips it
  // under "Never", the third removes it again so that German gets a file copied as well.
  const struct {
    const char* Lang;
    bool SecondRun;  // the same files again with "Never": nothing is written
    const char* Button;
    const char* Summary;
  } cases[] = {{"en", false, "S&how the files", "1 file copied"},
               {"en", true, "", "0 files copied"},
               {"de", false, "&Dateien zeigen", "1 Datei kopiert"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Lang) + (c.SecondRun ? " again" : ""));
    uitest::UseLanguage(c.Lang);
    if (!c.SecondRun) fs::remove_all(out + "/a.txt");
    TMainForm form;
    Prepare(form);
    form.rbOverwriteNone->click();
    ASSERT_TRUE(form.ShellListView->SelectName(QStringLiteral("a.txt")));
    Opened.clear();
    TBoxes boxes;
    // With no button in the box, Tick falls back to OK. The second case can thus leave this set
    // and still end.
    boxes.ClickShowFiles = true;
    RunToEnd(form);
    ASSERT_FALSE(boxes.Texts.empty());
    EXPECT_EQ(boxes.Texts.back().rfind(c.Summary, 0), 0u) << boxes.Texts.back();
    EXPECT_EQ(boxes.Actions.back(), c.Button);
    // Where a button is expected, its click must have passed the target folder to the opener,
    // once; without one, nothing may have been opened.
    if (c.Button[0])
      EXPECT_EQ(Opened, std::vector<std::string>{out});
    else
      EXPECT_TRUE(Opened.empty());
    form.close();
  }
}

TEST_F(MainFormBrowseTest, NotifyOnlyAfterALongRunBehindOtherWindows) {
  // The run has to last longer than the threshold, not just as long: 10001 ms against 10000 brings
  // a note, 10000 does not. An active window suppresses it however long the run took, as the 60000
  // ms case shows.
  const struct {
    qint64 Elapsed, Threshold;
    bool Active, Wanted;
  } cases[] = {{10001, 10000, false, true},
               {10000, 10000, false, false},
               {500, 10000, false, false},
               {60000, 10000, true, false},
               {1, 0, false, true}};
  for (const auto& c : cases)
    EXPECT_EQ(NotifyWanted(c.Elapsed, c.Threshold, c.Active), c.Wanted)
        << c.Elapsed << " " << c.Threshold << " " << c.Active;
}

TEST_F(MainFormBrowseTest, ALongRunTellsTheDesktopItsSummary) {
  const struct {
    const char* Lang;
    // Set as NotifyAfterMs, in milliseconds. The value 1 << 40 is about 34 years, which no run
    // here reaches, so that case must stay silent although the window is in the background.
    qint64 Threshold;
    bool Active;
    const char* Told;  // the start of the note's text; empty: no note
  } cases[] = {{"en", 0, false, "1 file copied"},
               {"de", 0, false, "1 Datei kopiert"},
               {"en", qint64(1) << 40, false, ""},
               {"en", 0, true, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Lang) + " " + std::to_string(c.Threshold) + " " + std::to_string(c.Active));
    uitest::UseLanguage(c.Lang);
    // A copy left by the previous case could change the outcome; with it gone, each run has one
    // file to copy.
    fs::remove_all(Out() + "/a.txt");
    std::vector<TDesktopNote> notes;
    // Replaces the desktop with a vector. A new sink is set in each round, before the run, so none
    // is called for a vector of a former round.
    SetNotifySink([&notes](const TDesktopNote& N) { notes.push_back(N); });
    TMainForm form;
    Prepare(form);
    // another window in front, or this one
    QWidget other;
    other.show();
    (c.Active ? static_cast<QWidget&>(form) : other).activateWindow();
    // The window system may activate a window some time after the request. The run must not start
    // before that, or the wrong state would decide about the note.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.isActiveWindow() == c.Active; }, 5000));
    form.NotifyAfterMs = c.Threshold;
    ASSERT_TRUE(form.ShellListView->SelectName(QStringLiteral("a.txt")));
    TBoxes boxes;
    RunToEnd(form);
    if (!c.Told[0]) {
      EXPECT_TRUE(notes.empty());
    } else {
      ASSERT_EQ(notes.size(), 1u);
      EXPECT_EQ(notes[0].Title, form.windowTitle());
      const std::string said = Str(notes[0].Text);
      EXPECT_EQ(said.rfind(c.Told, 0), 0u) << said;
    }
    form.close();
  }
}

#ifdef TSR_HAVE_QTDBUS
// The notification server's side, on a bus of the test's own.
class TNotifyServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  QStringList Seen;
 public slots:
  // Qt derives the D-Bus signature from the slot's name and parameter types. They have to stay as
  // the Notifications interface defines them, or calls to Notify no longer find this slot.
  uint Notify(const QString& App, uint Replaces, const QString& Icon, const QString& Summary, const QString& Body,
              const QStringList& Actions, const QVariantMap& Hints, int Expire) {
    // The order of these eight values is the order of the "seen=" text that the test expects
    // below; change both together.
    Seen << App << Icon << Summary << Body << Hints.value(QStringLiteral("desktop-entry")).toString()
         << QString::number(Replaces) << QString::number(Actions.size()) << QString::number(Expire);
    return 1;
  }
};

TEST_F(MainFormBrowseTest, NotificationReachesTheFreedesktopServiceOverDBus) {
  if (!HaveProgram("dbus-daemon")) GTEST_SKIP() << "dbus-daemon is not installed";
  // a private session bus, started here and ended by its id; the process
  // below runs this test again up to EXPECT_EXIT and finds the bus made
  constexpr const char* kBusMark = "TSR_TEST_PRIVATE_BUS";
  // Stays 0 in the process that finds the bus already made, so that this process does not take the
  // daemon for its own.
  pid_t daemonPid = 0;
  std::string bus;
  // Copied into a string at once, since the pointer from getenv may become invalid when the
  // variable is set further down.
  const char* before = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string saved = before ? before : "";
  if (const char* made = std::getenv(kBusMark)) {
    bus = made;
  } else {
    // With --fork the daemon goes to the background and the command itself ends, so pclose does
    // not wait for the bus to shut down. The id has to be read from the output because popen does
    // not give it.
    FILE* daemon = ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    ASSERT_NE(daemon, nullptr);
    char address[512] = {}, pid[32] = {};
    // The two lines are read in the order address, then process id.
    ASSERT_NE(std::fgets(address, sizeof address, daemon), nullptr);
    ASSERT_NE(std::fgets(pid, sizeof pid, daemon), nullptr);
    ::pclose(daemon);
    bus = address;
    // fgets keeps the line break, which must not become part of the address.
    bus.erase(bus.find_last_not_of('\n') + 1);
    // atol stops at the line break and gives 0 when there is no number, which the next check
    // catches.
    daemonPid = static_cast<pid_t>(std::atol(pid));
    ASSERT_GT(daemonPid, 0);
    // Both variables have to be set before EXPECT_EXIT, as the new process inherits them: the mark
    // keeps it from starting a second daemon, the address makes this bus its session bus.
    SetEnv(kBusMark, bus);
    SetEnv("DBUS_SESSION_BUS_ADDRESS", bus);
  }
  // In this style GoogleTest starts the test program anew for the child instead of going on in a
  // forked copy, so no bus connection from an earlier test is carried over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // a fresh process, whose session bus is the private one from its first use
  EXPECT_EXIT(
      {
        ::alarm(60);  // the watchdog
        uitest::StartApp();
        QDBusConnection server = QDBusConnection::connectToBus(Q(bus), QStringLiteral("server"));
        TNotifyServer notes;
        const bool served = server.registerService(QStringLiteral("org.freedesktop.Notifications")) &&
                            server.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &notes,
                                                  QDBusConnection::ExportAllSlots);
        QWidget window;
        const bool sent = NotifyDesktop(&window, {QStringLiteral("Restore files from backup"), "3 files copied"});
        while (notes.Seen.isEmpty()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        std::fprintf(stderr, "served=%d sent=%d seen=%s\n", served, sent, notes.Seen.join(u'|').toUtf8().constData());
        std::_Exit(0);
      },
      ::testing::ExitedWithCode(0),
      "served=1 sent=1 seen=tsrestore-gui\\|tsrestore-gui\\|Restore files from backup\\|3 files copied\\|"
      "tsrestore-gui\\|0\\|0\\|-1");
  // The check matters: kill with an id of 0 would signal the whole process group of the test.
  if (daemonPid > 0) ::kill(daemonPid, SIGTERM);
  UnsetEnv(kBusMark);
  // An unset variable was saved as empty text, so it is removed again here and not left behind as
  // an empty one.
  if (saved.empty())
    UnsetEnv("DBUS_SESSION_BUS_ADDRESS");
  else
    SetEnv("DBUS_SESSION_BUS_ADDRESS", saved);
}
#endif

TEST_F(MainFormBrowseTest, ScheduleModeMarksTheDaysWithRunsAndOffersThem) {
  const std::string backup = Tmp / "sched";
  // A run's day is that of the newest file in its folder: BD02 has files of the 5th and the 4th
  // and counts for the 5th alone. XX09 shows up just where the mask lets it through.
  const struct {
    const char* File;
    int Day;
  } files[] = {{"BD01/a.txt", 1}, {"BD02/a.txt", 5}, {"BD02/b.txt", 4}, {"BD03/a.txt", 8}, {"XX09/a.txt", 9}};
  for (const auto& f : files) {
    fs::create_directories(fs::path(backup + "/" + f.File).parent_path());
    WriteFileText(backup + "/" + f.File, f.File);
    // March gives noon UTC, so the local date is the same wherever the clock differs from UTC by
    // less than twelve hours. Day 5 becomes 1709251200 + 4 * 86400 + 43200 = 1709640000.
    SetTime(backup + "/" + f.File, March(f.Day));
  }
  const struct {
    const char* Lang;
    const char* Mask;
    std::vector<int> Days;  // of March 2024, newest first
    const char* FirstEntry;
  } cases[] = {{"en", "BD*", {8, 5, 1}, "(1 run)"},
               {"de", "BD*", {8, 5, 1}, "(1 Lauf)"},
               {"en", "*.*", {9, 8, 5, 1}, "(1 run)"},
               {"en", "NONE*", {}, "No runs with files found"},
               {"de", "NONE*", {}, "Keine Läufe mit Dateien gefunden"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Lang) + " " + c.Mask);
    uitest::UseLanguage(c.Lang);
    TMainForm form;
    form.show();
    // The mask is entered before the switch to schedule mode, so the search that the switch starts
    // already uses it.
    form.edFilter->setText(QString::fromLatin1(c.Mask));
    ASSERT_TRUE(form.ShellTreeView->SetPath(Q(backup)));
    form.rbSched->click();
    WaitForRunDays(form);
    std::vector<int> days;
    // A run day is a count of days since 1970-01-01: 19790 is 2024-03-08, which gives 8 here.
    for (const TRunDay& d : form.RunDays()) days.push_back(QDate(1970, 1, 1).addDays(d.Day).day());
    EXPECT_EQ(days, c.Days);
    // the calendar marks exactly those days
    QCalendarWidget* cal = form.dtpRest->calendarWidget();
    // The whole month is checked, so a day marked by mistake is found as well as one that was left
    // out. Bold type is the mark.
    for (int d = 1; d <= 31; ++d) {
      const bool marked = cal->dateTextFormat(QDate(2024, 3, d)).fontWeight() == QFont::Bold;
      EXPECT_EQ(marked, std::find(c.Days.begin(), c.Days.end(), d) != c.Days.end()) << d;
    }
    // the list of those days, newest first; a choice sets the date
    const QList<QAction*> entries = form.mnRunDays->actions();
    // With no runs the menu is not empty: it holds one disabled entry with the message, hence at
    // least 1.
    ASSERT_EQ(entries.size(), std::max<qsizetype>(1, static_cast<qsizetype>(c.Days.size())));
    EXPECT_NE(Str(entries[0]->text()).find(c.FirstEntry), std::string::npos) << Str(entries[0]->text());
    if (!c.Days.empty()) {
      EXPECT_NE(Str(entries[0]->text()).find("2024"), std::string::npos);  // with its century
      // The last entry is the oldest day, here the 1st.
      entries.back()->trigger();
      EXPECT_EQ(form.dtpRest->date(), QDate(2024, 3, c.Days.back()));
    } else {
      EXPECT_FALSE(entries[0]->isEnabled());
    }
    form.close();
  }
}

TEST_F(MainFormBrowseTest, ChangingTheMaskSearchesTheDaysAgain) {
  const std::string backup = Tmp / "sched";
  // One folder per mask, each with a day of its own, so the day found tells which mask was
  // searched.
  for (const auto& [file, day] : std::vector<std::pair<std::string, int>>{{"BD01/a.txt", 1}, {"XX02/a.txt", 2}}) {
    fs::create_directories(fs::path(backup + "/" + file).parent_path());
    WriteFileText(backup + "/" + file, file);
    SetTime(backup + "/" + file, March(day));
  }
  TMainForm form;
  form.show();
  form.edFilter->setText(QStringLiteral("BD*"));
  ASSERT_TRUE(form.ShellTreeView->SetPath(Q(backup)));
  form.rbSched->click();
  WaitForRunDays(form);
  ASSERT_EQ(form.RunDays().size(), 1u);
  QEventLoop loop;
  // Connected before the text changes, so the signal is caught however soon it comes.
  QObject::connect(&form, &TMainForm::RunDaysChanged, &loop, &QEventLoop::quit);
  QTimer::singleShot(std::chrono::minutes(1), &loop, &QEventLoop::quit);  // the watchdog
  form.edFilter->setText(QStringLiteral("XX*"));
  loop.exec();
  // The loop may have been left while a search is still on; the list is read after that has ended.
  WaitForRunDays(form);
  ASSERT_EQ(form.RunDays().size(), 1u);
  EXPECT_EQ(QDate(1970, 1, 1).addDays(form.RunDays()[0].Day), QDate(2024, 3, 2));
}

TEST_F(MainFormBrowseTest, RecentBackupFoldersNewestFirstWithoutRepeats) {
  std::vector<std::string> folders;
  // Two folders more than the list keeps, so the oldest must drop out.
  for (int i = 0; i < TMainForm::kRecentCount + 2; ++i) {
    folders.push_back(Tmp / ("b" + std::to_string(i)));
    fs::create_directories(folders.back());
  }
  TMainForm form;
  form.show();
  // Triggering the action fills the menu and shows it; it is hidden again at once because the test
  // reads just its entries.
  form.acRecent->trigger();
  form.mnRecent->hide();
  ASSERT_EQ(form.mnRecent->actions().size(), 1);
  EXPECT_FALSE(form.mnRecent->actions()[0]->isEnabled());  // "No recent backup folders"
  for (const std::string& f : folders) form.AddRecentFolder(Q(f));
  form.AddRecentFolder(Q(folders[3]));  // again: moves to the top
  QStringList want;
  want << Q(folders[3]);
  // Builds the expected list: folder 3 on top, then the others from the newest down until
  // kRecentCount is reached. Folders 0 and 1 are the ones that find no room.
  for (int i = static_cast<int>(folders.size()) - 1; i >= 0 && want.size() < TMainForm::kRecentCount; --i)
    if (i != 3) want << Q(folders[static_cast<size_t>(i)]);
  EXPECT_EQ(form.RecentFolders(), want);
  // kept in the settings, read by the next window
  form.close();
  TMainForm again;
  again.show();
  EXPECT_EQ(again.RecentFolders(), want);
  again.acRecent->trigger();
  again.mnRecent->hide();
  const QList<QAction*> entries = again.mnRecent->actions();
  ASSERT_EQ(entries.size(), TMainForm::kRecentCount);
  // The second entry is the newest folder besides the repeated one. Choosing it must take the tree
  // there, which the window has not shown before.
  entries[1]->trigger();
  EXPECT_EQ(again.ShellTreeView->Path(), want[1]);
}

TEST_F(MainFormBrowseTest, ARunRemembersItsFolder) {
  TMainForm form;
  Prepare(form);
  ASSERT_TRUE(form.ShellListView->SelectName(QStringLiteral("a.txt")));
  TBoxes boxes;
  RunToEnd(form);
  EXPECT_EQ(form.RecentFolders(), QStringList{Q(Tmp / "backup")});
  // opening a file is no restore from the folder
  form.AddRecentFolder(Q(Tmp.Path()));
  ASSERT_TRUE(form.ShellListView->SelectName(QStringLiteral("a.txt")));
  RunToEnd(form, [&] { form.btOpen->click(); });
  // The temporary folder was put on top just before the file was opened. Had opening counted as a
  // restore, the backup folder would have moved back above it.
  EXPECT_EQ(form.RecentFolders(), (QStringList{Q(Tmp.Path()), Q(Tmp / "backup")}));
}

TEST_F(MainFormBrowseTest, PathOnTheCommandLine) {
  // Options may begin with a slash just like absolute paths, so "/lang:de" and "/backup/mirror"
  // have to be told apart. Relative paths are joined to Cwd and tidied: "../x.zip" in /home/u
  // gives /home/x.zip. A file URL is decoded, and of two paths the first one counts.
  const struct {
    std::vector<std::string> Args;
    const char* Cwd;
    const char* Path;
  } cases[] = {
      {{}, "/home/u", ""},
      {{"/lang:de"}, "/home/u", ""},
      {{"/LANG:de", "-l:de", "/l:de", "/ini:/etc/x.cfg", "--verbose"}, "/home/u", ""},
      {{"/lang:de", "/backup/mirror"}, "/home/u", "/backup/mirror"},
      {{"mirror/docs/"}, "/home/u", "/home/u/mirror/docs"},
      {{"../x.zip"}, "/home/u", "/home/x.zip"},
      {{"file:///tmp/a%20b.zip"}, "/home/u", "/tmp/a b.zip"},
      {{"/home/u/lang:x"}, "/", "/home/u/lang:x"},  // a colon in a path is no option
      {{"/data/one", "/data/two"}, "/", "/data/one"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const auto& a : c.Args) joined += a + " ";
    EXPECT_EQ(StartPathArgument(c.Args, c.Cwd), c.Path) << joined;
  }
  // what the window makes of it: an archive opens as a folder, a file selects itself in its folder
  MakeBackup(Tmp / "backup");
  TMainForm form;
  form.show();
  ASSERT_TRUE(form.OpenPath(Q(StartPathArgument({"backup/data.zip"}, Tmp.Path()))));
  EXPECT_EQ(Str(form.ShellTreeView->Path()), Tmp / "backup/data.zip");
  ASSERT_TRUE(form.OpenPath(Q(StartPathArgument({"file://" + Tmp / "backup/b.txt.gz"}, "/"))));
  EXPECT_EQ(Str(form.ShellTreeView->Path()), Tmp / "backup");
  const std::vector<QString> selected = form.ShellListView->SelectedPaths();
  ASSERT_EQ(selected.size(), 1u);
  EXPECT_EQ(Str(selected[0]), Tmp / "backup/b.txt.gz");
}

TEST_F(MainFormBrowseTest, DesktopFileTakesArchivesAndAPath) {
  const std::string desktop = ReadFileText(std::string(TSR_SOURCE_DIR) + "/data/tsrestore-gui.desktop");
  // The line breaks on both sides make this a match of the complete line. %f stands for a single
  // file, in keeping with StartPathArgument, which returns one path.
  EXPECT_NE(desktop.find("\nExec=tsrestore-gui %f\n"), std::string::npos);
  // No line break at the end here, so further types may follow these two.
  EXPECT_NE(desktop.find("\nMimeType=application/zip;application/gzip;"), std::string::npos);
}

TEST_F(MainFormBrowseTest, PasswordShownOnRequestAndHiddenAtTheNextPrompt) {
  for (const char* lang : {"en", "de"}) {
    SCOPED_TRACE(lang);
    uitest::UseLanguage(lang);
    const bool de = std::string(lang) == "de";
    // One dialog serves both rounds on purpose: the second prompt must hide the password again
    // although the first one was left with it shown.
    TPasswordDialog dlg;
    std::vector<bool> hidden;
    std::vector<std::string> tips;
    for (int round = 0; round < 2; ++round) {
      // Registered before Execute, which does not return until the dialog is closed; the steps run
      // while it is up.
      uitest::WhileShown([&] {
        hidden.push_back(dlg.edtPwd->echoMode() == QLineEdit::Password);
        tips.push_back(Str(dlg.acShowPwd->toolTip()));
        dlg.acShowPwd->trigger();
        hidden.push_back(dlg.edtPwd->echoMode() == QLineEdit::Password);
        tips.push_back(Str(dlg.acShowPwd->toolTip()));
        dlg.edtPwd->setText(QStringLiteral("secret"));
        dlg.OKBtn->click();
      });
      std::string pwd;
      EXPECT_EQ(dlg.Execute("t", "p", pwd), mrOk);
      EXPECT_EQ(pwd, "secret");  // shown or not, the same password
    }
    // Two values per round, before and after the toggle. The third one is the point of the test:
    // hidden again at the second prompt.
    EXPECT_EQ(hidden, (std::vector<bool>{true, false, true, false}));
    // The tip names what the next click will do, not the present state, so "Show" goes with a
    // hidden password.
    const std::string show = de ? "Passwort anzeigen" : "Show password";
    const std::string hide = de ? "Passwort verbergen" : "Hide password";
    EXPECT_EQ(tips, (std::vector<std::string>{show, hide, show, hide}));
  }
}

TEST_F(MainFormBrowseTest, GermanTextsOfTheNewControls) {
  const struct {
    const char* Lang;
    const char* Find;
    const char* Open;
    const char* RunDays;
  } cases[] = {{"en", "Filter by name", "&Open", "Days with runs"},
               {"de", "Nach Namen filtern", "&Öffnen", "Tage mit Läufen"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Lang);
    uitest::UseLanguage(c.Lang);
    TMainForm form;
    EXPECT_EQ(Str(form.edFind->placeholderText()), c.Find);
    EXPECT_EQ(Str(form.btOpen->text()), c.Open);
    EXPECT_EQ(Str(form.btRunDays->accessibleName()), c.RunDays);
    // Open's letter is none of the idle window's other mnemonics
    const QChar letter = form.btOpen->text().at(form.btOpen->text().indexOf(u'&') + 1).toLower();
    // The mnemonic is the letter after the ampersand, compared in lower case because Alt shortcuts
    // ignore case: "&Open" gives o, "&Öffnen" gives ö. Two controls with the same letter would
    // make the shortcut ambiguous.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             form.rbFiles, form.rbDirs, form.rbSched, form.rbOverwriteAll, form.rbOverwriteOlder, form.rbOverwriteNone,
             form.cbGZip, form.cbProtected, form.RunControls().btRestore, form.btQuit,
             form.VersionsPanel().btRestoreVersion}) {
      const QString t = b->text();
      EXPECT_NE(t.at(t.indexOf(u'&') + 1).toLower(), letter) << Str(t);
    }
  }
}

}  // namespace
}  // namespace tsr::test

#include "MainFormBrowseTest.moc"
