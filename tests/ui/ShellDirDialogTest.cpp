// The directory dialog: Execute, history and its ini section, folder tools.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>
#include <QComboBox>
#include <QLineEdit>
#include <QTextStream>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "startup/PlaceHolders.h"
#include "startup/LangUtils.h"
#include "ui/dialogs/ShellDirDlg.h"
#include "ui/shell/ShellViews.h"
#include "util/IniFile.h"

namespace tsr {
namespace {

// The tests compare captions and messages with English literals, so the language must be fixed
// before a dialog is made.
void EnsureApp() { uitest::StartAppInEnglish(); }

using uitest::WhileShown;

// Reads the file as plain text, since the order of the lines as written is what matters here. A
// file that can't be opened gives an empty list.
QStringList KeysInOrder(const QString& IniFile, const QString& Section) {
  QFile f(IniFile);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList keys;
  bool in = false;
  QTextStream ts(&f);
  while (!ts.atEnd()) {
    const QString line = ts.readLine().trimmed();
    // Each header line switches the flag on or off, so keys count only between the wanted header
    // and the next one. The name must match exactly, including case.
    if (line.startsWith('['))
      in = line == '[' + Section + ']';
    else if (in && line.contains('='))
      keys << line.section('=', 0, 0).trimmed();
  }
  return keys;
}

class DirDialogFixture : public ::testing::Test {
 protected:
  // Each test gets its own temporary folder with an empty "target" in it. Ini is only a path at
  // this point: a test that needs settings writes the file itself.
  void SetUp() override {
    EnsureApp();
    ASSERT_TRUE(Tmp.isValid());
    Base = Tmp.path();
    Ini = Base + "/TsRestore.ini";
    QDir().mkpath(Base + "/target");
  }
  // Deletes the folder and its contents when the fixture goes, so the tests share nothing on disk.
  QTemporaryDir Tmp;
  QString Base, Ini;
};

// A target that does not exist yet: the tree opens at its nearest existing
// parent, the field keeps the typed path, and Enter there accepts it.
TEST_F(DirDialogFixture, MissingTargetStartsAtItsParentAndEnterAcceptsTheTypedPath) {
  struct Case {
    const char* Why;
    QString Typed;
    QString TreeAt;
  } cases[] = {
      {"one level missing", Base + "/target/new", Base + "/target"},
      {"three levels missing", Base + "/target/a/b/c", Base + "/target"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    // A new dialog for each case, so the path accepted in the first can't come back through the
    // history in the second.
    TShellDirDialog dlg;
    std::string dir = c.Typed.toStdString();
    QString shown, tree;
    // WhileShown has to come before Execute, which blocks until the dialog closes; the lambda runs
    // in between. It must end the dialog itself, or Execute would not return, and what it captures
    // by reference must live until then.
    WhileShown([&] {
      shown = dlg.SelectedDir();
      tree = dlg.ShellTreeView->Path();
      // The key goes to the edit inside the combo box, where a user who has just typed the path
      // would press it.
      QTest::keyClick(dlg.cbxSelectedDir->lineEdit(), Qt::Key_Return);
    });
    // dir is both input and output: it sets where the dialog starts and receives the accepted
    // path. The folders are not made by accepting, so a path with three missing levels comes back
    // just as typed.
    EXPECT_TRUE(dlg.Execute("Select destination directory", true, false, "", dir)) << "Enter did not accept";
    EXPECT_EQ(shown, c.Typed);
    EXPECT_EQ(tree, c.TreeAt);
    EXPECT_EQ(dir, c.Typed.toStdString());
  }
}

TEST_F(DirDialogFixture, OkReturnsTheEditTextAndKeepsItInTheHistory) {
  TShellDirDialog dlg;
  std::string dir = (Base + "/target").toStdString();
  QString shownAtStart;
  WhileShown([&] {
    shownAtStart = dlg.SelectedDir();
    dlg.btbOK->click();
  });
  EXPECT_TRUE(dlg.Execute("Select destination directory", true, true, "", dir));
  EXPECT_EQ(shownAtStart, Base + "/target");
  EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Select destination directory"));
  EXPECT_EQ(dir, (Base + "/target").toStdString());
  EXPECT_EQ(dlg.ShellTreeView->Path(), Base + "/target");
  EXPECT_EQ(dlg.History(), QStringList{Base + "/target"});

  // The same directory in other letters is not added again.
  WhileShown([&] {
    // The whole path goes to upper case, not just its last part. The result keeps this new
    // spelling, while the history compares without regard to case and stays at one entry.
    dlg.cbxSelectedDir->setEditText((Base + "/TARGET").toUpper());
    dlg.btbOK->click();
  });
  EXPECT_TRUE(dlg.Execute("t", true, true, "", dir));
  EXPECT_EQ(dir, (Base + "/TARGET").toUpper().toStdString());
  EXPECT_EQ(dlg.History().size(), 1);
}

TEST_F(DirDialogFixture, CancelEscapeAndCloseLeaveDirAndHistoryAlone) {
  TShellDirDialog dlg;
  for (int way = 0; way < 3; ++way) {
    std::string dir = (Base + "/target").toStdString();
    WhileShown([&] {
      // The field is changed first, so a way of closing that wrongly accepted it would show up in
      // dir or in the history.
      dlg.cbxSelectedDir->setEditText(QStringLiteral("/somewhere/else"));
      if (way == 0)
        dlg.btbCancel->click();
      else if (way == 1)
        QTest::keyClick(&dlg, Qt::Key_Escape);
      else
        dlg.close();
    });
    EXPECT_FALSE(dlg.Execute("t", true, true, "", dir));
    EXPECT_EQ(dir, (Base + "/target").toStdString());
    EXPECT_TRUE(dlg.History().isEmpty());
  }
}

TEST_F(DirDialogFixture, MissingStartGoesToDocumentsUnderPersonal) {
  TShellDirDialog dlg;
  // Can be empty on a machine without a documents folder. The checks below then expect the
  // computer as root and the current directory in the field.
  const QString docs = QString::fromStdString(GetSpecialFolder(TSpecialFolder::Personal));
  // (a start that does not exist yet but has a parent that does opens there:
  // MissingTargetStartsAtItsParentAndEnterAcceptsTheTypedPath)
  for (const std::string& start : {std::string()}) {
    std::string dir = start;
    QString shown, root;
    WhileShown([&] {
      shown = dlg.SelectedDir();
      root = dlg.ShellTreeView->Root();
      dlg.btbCancel->click();
    });
    dlg.Execute("t", false, false, "", dir);
    if (docs.isEmpty()) {
      EXPECT_EQ(root, QString::fromLatin1(rfMyComputer));
      EXPECT_EQ(shown, QDir::currentPath());
    } else {
      EXPECT_EQ(root, QString::fromLatin1(rfPersonal));
      EXPECT_EQ(shown, docs);
    }
  }
  // HomeDir stands in for an empty Dir.
  std::string dir;
  QString shown;
  bool homeShown = false;
  WhileShown([&] {
    shown = dlg.SelectedDir();
    homeShown = dlg.btHome->isVisible();
    dlg.btbCancel->click();
  });
  // The fourth argument is the home folder. dir is still empty here, because the dialogs before
  // were cancelled and left it alone.
  dlg.Execute("t", false, false, (Base + "/target").toStdString(), dir);
  EXPECT_EQ(shown, Base + "/target");
  EXPECT_TRUE(homeShown);
  WhileShown([&] {
    homeShown = dlg.btHome->isVisible();
    dlg.btbCancel->click();
  });
  // The same dialog is run again without a home folder: the button must follow each call's
  // argument and not stay visible from the last one.
  dlg.Execute("t", false, false, "", dir);
  EXPECT_FALSE(homeShown);  // no home folder, no Home button
}

TEST_F(DirDialogFixture, SettingsRoundTripThroughTheIniSection) {
  {
    // Another section of the same file must survive.
    CSimpleIniA ini;
    ini.SetValue("Config", "Mode", "2");
    ini.SetValue("DirDialog", "History0", "/a");
    // A gap in the numbering: loading goes on past it and still finds History2, and saving closes
    // it up.
    ini.SetValue("DirDialog", "History1", "");
    ini.SetValue("DirDialog", "History2", "/c");
    ini.SetValue("DirDialog", "Top", "40");
    ini.SetValue("DirDialog", "Left", "30");
    ini.SetValue("DirDialog", "Height", "300");
    ini.SetValue("DirDialog", "DirWidth", "350");
    ini.SetValue("DirDialog", "FileWidth", "250");
    // Any number but zero turns the file view on; it is written back as 1, which the check on
    // Fileview below relies on.
    ini.SetValue("DirDialog", "Fileview", "7");
    ASSERT_EQ(ini.SaveFile(Ini.toUtf8().constData()), SI_OK);
  }
  {
    // The inner block matters: the dialog writes its settings when it is destroyed, and the checks
    // after the block read the file.
    TShellDirDialog dlg;
    dlg.LoadFromIni(Ini.toStdString(), "DirDialog");
    EXPECT_EQ(dlg.History(), (QStringList{"/a", "/c"}));  // empty entries are skipped
    EXPECT_EQ(dlg.pos(), QPoint(30, 40));
    EXPECT_EQ(dlg.height(), 300);
    EXPECT_TRUE(dlg.cbxFiles->isChecked());
    // The drop-down arrow depends on the history, and two entries were loaded.
    EXPECT_EQ(dlg.cbxSelectedDir->property("dropDown").toBool(), true);
    // 20 entries in a run are all written.
    for (int i = 0; i < 18; ++i) dlg.cbxSelectedDir->addItem(QStringLiteral("/h%1").arg(i));
  }  // destroyed: saved
  QStringList want;
  // Two loaded entries and 18 added ones make 20. /a and /c take History0 and History1, /h0
  // follows as History2, and so /h17 ends up as History19.
  for (int i = 0; i < 20; ++i) want << QStringLiteral("History%1").arg(i);
  want << "Top"
       << "Left"
       << "Height"
       << "DirWidth"
       << "FileWidth"
       << "Fileview";
  // Compares the order as well as the names: the history run comes first and the position and
  // sizes follow it.
  EXPECT_EQ(KeysInOrder(Ini, "DirDialog"), want);
  CSimpleIniA ini;
  ASSERT_EQ(ini.LoadFile(Ini.toUtf8().constData()), SI_OK);
  EXPECT_STREQ(ini.GetValue("Config", "Mode", ""), "2");
  EXPECT_STREQ(ini.GetValue("DirDialog", "Fileview", ""), "1");
  EXPECT_STREQ(ini.GetValue("DirDialog", "Top", ""), "40");
  EXPECT_STREQ(ini.GetValue("DirDialog", "Height", ""), "300");
  EXPECT_STREQ(ini.GetValue("DirDialog", "History19", ""), "/h17");

  // The next load reads only the first 15.
  TShellDirDialog again;
  again.LoadFromIni(Ini.toStdString(), "DirDialog");
  // Saving writes all 20, but loading stops at 15, so the last five are dropped by a load and not
  // by a save.
  EXPECT_EQ(again.History().size(), 15);
  EXPECT_EQ(again.History().first(), QStringLiteral("/a"));
}

TEST_F(DirDialogFixture, FreshHomeOpensAtTheDesignedSizeAndWidthsRoundTrip) {
  const QString fresh = Base + "/fresh.ini";  // no settings file yet
  // The sizes are copied out while the dialog is up, since its widgets may be hidden or laid out
  // anew once it closes.
  struct Shown {
    int Width = 0, Height = 0, Dir = 0, File = 0;
    bool OkInside = false, TreeShown = false;
  };
  auto open = [&](TShellDirDialog& Dlg, bool TickFiles) {
    Shown s;
    std::string dir = (Base + "/target").toStdString();
    WhileShown([&] {
      if (TickFiles) Dlg.cbxFiles->setChecked(true);
      // Ticking the box only asks for a new layout; the widths are final after the pending events
      // have been handled.
      QCoreApplication::processEvents();
      s.Width = Dlg.width();
      s.Height = Dlg.height();
      s.Dir = Dlg.PanelLeft->width();
      s.File = Dlg.PanelRight->isVisible() ? Dlg.PanelRight->width() : 0;
      // A button's own geometry is relative to its parent widget. mapTo turns it into the dialog's
      // coordinates, so that it can be compared with the dialog's rectangle.
      const QRect ok(Dlg.btbOK->mapTo(&Dlg, QPoint(0, 0)), Dlg.btbOK->size());
      const QRect cancel(Dlg.btbCancel->mapTo(&Dlg, QPoint(0, 0)), Dlg.btbCancel->size());
      s.OkInside = Dlg.btbOK->isVisible() && Dlg.rect().contains(ok) && Dlg.rect().contains(cancel);
      s.TreeShown = Dlg.ShellTreeView->isVisible() && Dlg.ShellTreeView->width() > 100;
      // Cancelling rejects the folder, not the layout: the widths are still saved later.
      Dlg.btbCancel->click();
    });
    Dlg.Execute("t", true, true, "", dir);
    return s;
  };
  {
    TShellDirDialog dlg;
    dlg.LoadFromIni(fresh.toStdString(), "DirDialog");
    const Shown s = open(dlg, false);
    EXPECT_EQ(s.Dir, 406);
    EXPECT_EQ(s.Height, 326);
    EXPECT_TRUE(s.OkInside);
    EXPECT_TRUE(s.TreeShown);
    const Shown t = open(dlg, true);  // with the file pane: the designed client size
    // The two panes make 796, so 799 plus or minus 2 allows a handle of 1 to 5 pixels. The next
    // check takes the real handle width and is exact.
    EXPECT_NEAR(t.Width, 799, 2);     // 406 + the splitter's handle + 390
    EXPECT_EQ(t.Width, 406 + dlg.Splitter->handleWidth() + 390);
    EXPECT_EQ(t.Dir, 406);
    EXPECT_EQ(t.File, 390);
  }
  CSimpleIniA ini;
  // The file did not exist before; the dialog's end in the block above has just created it.
  ASSERT_EQ(ini.LoadFile(fresh.toUtf8().constData()), SI_OK);
  EXPECT_STREQ(ini.GetValue("DirDialog", "DirWidth", ""), "406");
  EXPECT_STREQ(ini.GetValue("DirDialog", "FileWidth", ""), "390");
  // One format for the settings file: no byte order mark, no blanks around "=".
  QFile raw(fresh);
  ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
  // Read as raw bytes, because an ini reader would accept a byte order mark or blanks and hide
  // them from the test.
  const QByteArray bytes = raw.readAll();
  EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
  EXPECT_FALSE(bytes.contains(" = "));
  EXPECT_TRUE(bytes.contains("DirWidth=406"));

  // A width the user sets by the splitter is kept.
  {
    TShellDirDialog dlg;
    dlg.LoadFromIni(fresh.toStdString(), "DirDialog");
    std::string dir = (Base + "/target").toStdString();
    WhileShown([&] {
      dlg.cbxFiles->setChecked(true);
      // 450 + 346 is 796, the same sum as 406 + 390. The splitter scales sizes that don't add up
      // to its width, so another sum would not give exactly 450.
      dlg.Splitter->setSizes({450, 346});
      dlg.btbCancel->click();
    });
    dlg.Execute("t", true, true, "", dir);
  }
  ASSERT_EQ(ini.LoadFile(fresh.toUtf8().constData()), SI_OK);
  EXPECT_STREQ(ini.GetValue("DirDialog", "DirWidth", ""), "450");
  // Puts the designed width back, so that the next block starts from a known value and not from
  // 450.
  ini.SetValue("DirDialog", "DirWidth", "406");
  ASSERT_EQ(ini.SaveFile(fresh.toUtf8().constData()), SI_OK);

  // Never opened in a session: the saved widths stay as they were.
  {
    // Loaded and destroyed without being shown. Its panes were never laid out, so their current
    // widths mean nothing and must not replace the saved ones.
    TShellDirDialog dlg;
    dlg.LoadFromIni(fresh.toStdString(), "DirDialog");
  }
  ASSERT_EQ(ini.LoadFile(fresh.toUtf8().constData()), SI_OK);
  EXPECT_STREQ(ini.GetValue("DirDialog", "DirWidth", ""), "406");

  // A saved width round-trips; one too small to use counts as absent.
  for (const auto& [saved, want] : {std::pair{"500", 500}, std::pair{"49", 406}, std::pair{"3", 406}}) {
    ini.SetValue("DirDialog", "DirWidth", saved);
    ASSERT_EQ(ini.SaveFile(fresh.toUtf8().constData()), SI_OK);
    {
      // The block ends the dialog, and so saves, before the file is read back below.
      TShellDirDialog dlg;
      dlg.LoadFromIni(fresh.toStdString(), "DirDialog");
      const Shown s = open(dlg, false);
      EXPECT_EQ(s.Dir, want) << saved;
      EXPECT_TRUE(s.OkInside) << saved;
    }
    // A new object, so the value can only come from the file and not from what was set in ini
    // above. For "49" the file must now say 406: the unusable width is replaced on disk as well.
    CSimpleIniA back;
    ASSERT_EQ(back.LoadFile(fresh.toUtf8().constData()), SI_OK);
    EXPECT_EQ(QString::fromUtf8(back.GetValue("DirDialog", "DirWidth", "")), QString::number(want)) << saved;
  }
}

// Without a history the field is a plain edit over its whole width, with
// no empty box where the arrow would be; with one the arrow is there.
TEST_F(DirDialogFixture, FieldWithoutHistoryHasNoEmptyArrowBox) {
  struct Case {
    const char* Why;
    const char* History;
    bool Arrow;
  } cases[] = {{"no history", "", false}, {"a history", "/a", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Why);
    {
      CSimpleIniA ini;
      // An empty entry is skipped on loading, so this case has the key in the file but no history.
      ini.SetValue("DirDialog", "History0", c.History);
      ASSERT_EQ(ini.SaveFile(Ini.toUtf8().constData()), SI_OK);
    }
    TShellDirDialog dlg;
    dlg.LoadFromIni(Ini.toStdString(), "DirDialog");
    dlg.show();
    // The edit has its real place inside the combo box only after the window has been laid out and
    // exposed. show() is used because it returns, so the measuring can be done right here.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    const QComboBox* box = dlg.cbxSelectedDir;
    const QLineEdit* edit = box->lineEdit();
    // the room to the right of the text: a frame's width, or the arrow's box
    const int right = box->width() - (edit->x() + edit->width());
    // The limits leave room for different styles: up to 3 pixels is a frame, and 12 or more is an
    // arrow's box.
    if (c.Arrow)
      EXPECT_GE(right, 12) << box->width() << " " << edit->geometry().x() << "+" << edit->width();
    else
      EXPECT_LE(right, 3) << box->width() << " " << edit->geometry().x() << "+" << edit->width();
    dlg.reject();
  }
}

TEST_F(DirDialogFixture, NoTopCentresAndNoHistoryMeansPlainEdit) {
  {
    CSimpleIniA ini;
    // A Top of 0 counts as no saved position, and Left is then ignored too: the dialog is centred
    // and not placed at x = 5.
    ini.SetValue("DirDialog", "Top", "0");
    ini.SetValue("DirDialog", "Left", "5");
    ASSERT_EQ(ini.SaveFile(Ini.toUtf8().constData()), SI_OK);
  }
  TShellDirDialog dlg;
  dlg.LoadFromIni(Ini.toStdString(), "DirDialog");
  const QRect screen = dlg.screen()->geometry();
  // Whole-number halves, as the dialog computes them: a screen 1920 wide and a dialog 601 wide
  // give 1319 / 2 = 659.
  EXPECT_EQ(dlg.x(), screen.x() + (screen.width() - dlg.width()) / 2);
  EXPECT_EQ(dlg.y(), screen.y() + (screen.height() - dlg.height()) / 2);
  EXPECT_FALSE(dlg.cbxSelectedDir->property("dropDown").toBool());
  EXPECT_FALSE(dlg.cbxFiles->isChecked());

  // A missing file or an empty section name leaves the defaults, and saves nothing.
  TShellDirDialog other;
  other.LoadFromIni((Base + "/none.ini").toStdString(), "");
  // Called directly, because here the missing file is the result: without a section name even an
  // explicit save writes nothing.
  other.SaveToIni();
  EXPECT_FALSE(QFile::exists(Base + "/none.ini"));
}

// Without a saved position the dialog is in the middle of the screen as it is
// shown, with or without its file pane.
TEST_F(DirDialogFixture, DialogWithoutAPositionIsCentredAsShown) {
  for (bool files : {false, true}) {
    SCOPED_TRACE(files ? "with the file pane" : "folders only");
    TShellDirDialog dlg;
    // Ticked in both rounds. What differs is the third argument of Execute, which decides whether
    // the file pane may be shown at all.
    dlg.cbxFiles->setChecked(true);
    std::string dir = (Base + "/target").toStdString();
    QRect frame, screen;
    WhileShown([&] {
      frame = dlg.frameGeometry();
      screen = dlg.screen()->geometry();
      dlg.btbCancel->click();
    });
    dlg.Execute("t", false, files, "", dir);
    // (one wider than the screen keeps to its left margin instead)
    if (frame.width() + 40 <= screen.width()) {
      EXPECT_LE(std::abs(frame.center().x() - screen.center().x()), 1) << frame.x() << " " << frame.width();
    }
    // Checked against the whole screen and not the work area. One pixel of difference comes from
    // rounding the two centres.
    EXPECT_LE(std::abs(frame.center().y() - screen.center().y()), 1) << frame.y() << " " << frame.height();
  }
}

TEST_F(DirDialogFixture, CreateFolderToolMakesEveryLevel) {
  TShellDirDialog dlg;
  ASSERT_TRUE(dlg.ShellTreeView->SetPath(Base + "/target"));
  QString caption, prompt;
  // The hook takes the place of the input box: true stands for OK, and Value carries the text
  // back. NewFolderClick can so be called directly, without a shown dialog.
  dlg.OnInputQuery = [&](const QString& Caption, const QString& Prompt, QString& Value) {
    caption = Caption;
    prompt = Prompt;
    Value = QStringLiteral("new/two");
    return true;
  };
  QStringList errors;
  dlg.OnErrorBox = [&](const QString& Text) { errors << Text; };
  dlg.NewFolderClick();
  EXPECT_EQ(caption, Base + "/target");
  EXPECT_EQ(prompt, QStringLiteral("New subdirectory:"));
  EXPECT_TRUE(QFileInfo(Base + "/target/new/two").isDir());
  EXPECT_EQ(dlg.ShellTreeView->Path(), Base + "/target/new/two");
  EXPECT_TRUE(errors.isEmpty());

  // A file in the way: the error box names the full path.
  QFile blocker(Base + "/target/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  ASSERT_TRUE(dlg.ShellTreeView->SetPath(Base + "/target"));
  dlg.OnInputQuery = [](const QString&, const QString&, QString& Value) {
    Value = QStringLiteral("file/sub");
    return true;
  };
  dlg.NewFolderClick();
  ASSERT_EQ(errors.size(), 1);
  EXPECT_EQ(errors[0], QStringLiteral("Could not create directory:\r\n%1/target/file/sub!").arg(Base));

  // Cancel in the input box creates nothing.
  dlg.OnInputQuery = [](const QString&, const QString&, QString& Value) {
    Value = QStringLiteral("never");
    // The text is filled in all the same, so the test shows that the return value alone decides.
    return false;
  };
  dlg.NewFolderClick();
  EXPECT_FALSE(QFileInfo::exists(Base + "/target/never"));
}

TEST_F(DirDialogFixture, DeleteFolderToolAsksOnlyWhenFilesAreInside) {
  QDir().mkpath(Base + "/target/emptytree/a/b");
  QDir().mkpath(Base + "/target/full/sub");
  QFile f(Base + "/target/full/sub/x.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();

  TShellDirDialog dlg;
  QStringList asked, errors;
  // The hook holds a reference to this flag, so setting it to true further down changes the reply
  // without a new hook.
  bool answer = false;
  dlg.OnConfirm = [&](const QString& Text) {
    asked << Text;
    return answer;
  };
  dlg.OnErrorBox = [&](const QString& Text) { errors << Text; };

  // Only empty folders below: no question.
  ASSERT_TRUE(dlg.ShellTreeView->SetPath(Base + "/target/emptytree"));
  dlg.DeleteFolderClick();
  EXPECT_TRUE(asked.isEmpty());
  EXPECT_FALSE(QFileInfo::exists(Base + "/target/emptytree"));
  EXPECT_EQ(dlg.ShellTreeView->Path(), Base + "/target");  // the selection went up first

  // Files inside: No keeps everything, Yes deletes.
  ASSERT_TRUE(dlg.ShellTreeView->SetPath(Base + "/target/full"));
  // The first try is answered No. The folder stays selected, and the second call below asks about
  // the same one again.
  dlg.DeleteFolderClick();
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked[0], QStringLiteral("Directory is not empty, delete anyway?"));
  EXPECT_TRUE(QFileInfo::exists(Base + "/target/full/sub/x.txt"));
  answer = true;
  dlg.DeleteFolderClick();
  EXPECT_EQ(asked.size(), 2);
  EXPECT_FALSE(QFileInfo::exists(Base + "/target/full"));
  EXPECT_TRUE(errors.isEmpty());
  // The tree no longer lists the deleted folders.
  EXPECT_FALSE(dlg.ShellTreeView->SetPath(Base + "/target/full"));
}

TEST_F(DirDialogFixture, DeleteFolderOnALinkKeepsTheFilesItLeadsTo) {
  QDir().mkpath(Base + "/real/sub");
  for (const QString& name : {QStringLiteral("/real/keep.txt"), QStringLiteral("/real/sub/keep2.txt")}) {
    QFile f(Base + name);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("data");
  }
  ASSERT_TRUE(QFile::link(Base + "/real", Base + "/target/link"));

  TShellDirDialog dlg;
  QStringList asked, errors;
  // Agrees to everything, so if the code did ask and then followed the link, the files would be
  // gone and the checks would show it.
  dlg.OnConfirm = [&](const QString& Text) {
    asked << Text;
    return true;
  };
  dlg.OnErrorBox = [&](const QString& Text) { errors << Text; };
  ASSERT_TRUE(dlg.ShellTreeView->SetPath(Base + "/target/link"));
  dlg.DeleteFolderClick();
  // Both checks are needed: exists() follows a link, so it is also false for a link that is still
  // there but leads nowhere.
  EXPECT_FALSE(QFileInfo(Base + "/target/link").isSymLink());
  EXPECT_FALSE(QFileInfo::exists(Base + "/target/link"));
  EXPECT_TRUE(QFileInfo::exists(Base + "/real/keep.txt"));
  EXPECT_TRUE(QFileInfo::exists(Base + "/real/sub/keep2.txt"));
  EXPECT_TRUE(asked.isEmpty());  // nothing of value goes, so nothing to ask
  EXPECT_TRUE(errors.isEmpty());
}

TEST_F(DirDialogFixture, CreateAndDeleteLeaveTheRightFolderInTheField) {
  TShellDirDialog dlg;
  dlg.OnInputQuery = [](const QString&, const QString&, QString& Value) {
    Value = QStringLiteral("made");
    return true;
  };
  dlg.OnConfirm = [](const QString&) { return true; };
  dlg.OnErrorBox = [](const QString&) {};

  // Not the active window (as on X11 right after the input or confirm box).
  ASSERT_FALSE(dlg.isActiveWindow());
  ASSERT_TRUE(dlg.ShellTreeView->SetPath(Base + "/target"));
  // The field is set by hand to the starting folder. The two calls after it must change it
  // themselves, through the tree's selection, even though the dialog has no focus.
  dlg.cbxSelectedDir->setEditText(Base + "/target");
  dlg.NewFolderClick();
  EXPECT_EQ(dlg.SelectedDir(), Base + "/target/made");
  dlg.DeleteFolderClick();
  EXPECT_EQ(dlg.SelectedDir(), Base + "/target");

  // And what Execute returns.
  std::string dir = (Base + "/target").toStdString();
  WhileShown([&] {
    // Runs inside Execute this time, so the accepted path must be the folder just made and not the
    // one the dialog was opened with.
    dlg.NewFolderClick();
    dlg.btbOK->click();
  });
  ASSERT_TRUE(dlg.Execute("t", true, true, "", dir));
  EXPECT_EQ(dir, (Base + "/target/made").toStdString());
  // dir now holds ".../target/made", so this run opens there. Deleting it moves the selection to
  // the parent, and OK returns that.
  WhileShown([&] {
    dlg.DeleteFolderClick();
    dlg.btbOK->click();
  });
  ASSERT_TRUE(dlg.Execute("t", true, true, "", dir));
  EXPECT_EQ(dir, (Base + "/target").toStdString());
  EXPECT_FALSE(QFileInfo::exists(Base + "/target/made"));
}

TEST_F(DirDialogFixture, OwnBoxesCarryTheDefaultCaptions) {
  QDir().mkpath(Base + "/target/full");
  QFile f(Base + "/target/full/x.txt");
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.close();
  TShellDirDialog dlg;
  dlg.OnInputQuery = [](const QString&, const QString&, QString& Value) {
    Value = QStringLiteral("x.txt/sub");  // a file in the way: the error box
    return true;
  };
  QStringList titles;
  QTimer answer;
  // OnConfirm and OnErrorBox are left unset here, so the dialog shows its real boxes and blocks.
  // The timer answers them from inside their event loops.
  QObject::connect(&answer, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    titles << box->windowTitle();
    // Only the question has a No button. The lookup gives null for the error box, which is then
    // closed by its OK.
    QAbstractButton* b = box->button(QMessageBox::No);
    (b ? b : box->button(QMessageBox::Ok))->click();
  });
  answer.start(10);
  ASSERT_TRUE(dlg.ShellTreeView->SetPath(Base + "/target/full"));
  dlg.DeleteFolderClick();  // not empty: the question, answered No
  // The folder is still selected after the No, and x.txt in it stands in the way of x.txt/sub, so
  // the error box must come up second.
  dlg.NewFolderClick();
  answer.stop();
  EXPECT_EQ(titles, (QStringList{"Confirm", "Error"}));
  EXPECT_TRUE(QFileInfo::exists(Base + "/target/full/x.txt"));
}

TEST_F(DirDialogFixture, UpAndRefreshAndRootButtons) {
  QDir().mkpath(Base + "/target/a/b");
  TShellDirDialog dlg;
  dlg.ShellTreeView->SetRoot(Base);
  ASSERT_TRUE(dlg.ShellTreeView->SetPath(Base + "/target/a/b"));
  dlg.UpClick();
  EXPECT_EQ(dlg.ShellTreeView->Path(), Base + "/target/a");
  dlg.UpClick();
  EXPECT_EQ(dlg.ShellTreeView->Path(), Base + "/target");
  dlg.UpClick();  // the parent is the top row: unchanged
  EXPECT_EQ(dlg.ShellTreeView->Path(), Base + "/target");
  // Setting the root again selects the top row, the one place from which Up leaves the current
  // root.
  dlg.ShellTreeView->SetRoot(Base);
  dlg.UpClick();  // the top row itself: to Computer
  EXPECT_EQ(dlg.ShellTreeView->Root(), QString::fromLatin1(rfMyComputer));

  // F5 reloads the selected folder, Ctrl+F5 does not.
  ASSERT_TRUE(dlg.ShellTreeView->SetPath(Base + "/target"));
  // Made behind the model's back. The tree can find it only after a reload, which is how the two
  // key presses are told apart.
  QDir().mkpath(Base + "/target/late");
  QTest::keyClick(dlg.ShellTreeView, Qt::Key_F5, Qt::ControlModifier);
  EXPECT_FALSE(dlg.ShellTreeView->SetPath(Base + "/target/late"));
  QTest::keyClick(dlg.ShellTreeView, Qt::Key_F5);
  EXPECT_TRUE(dlg.ShellTreeView->SetPath(Base + "/target/late"));

  struct {
    QToolButton* Button;
    const char* Root;
  } roots[] = {{dlg.btDesktop, rfDesktop},
               {dlg.btPersonal, rfPersonal},
               {dlg.btNetwork, rfNetwork},
               {dlg.btComputer, rfMyComputer}};
  for (const auto& r : roots) {
    r.Button->click();
    EXPECT_EQ(dlg.ShellTreeView->Root(), QString::fromLatin1(r.Root));
  }
}

TEST_F(DirDialogFixture, ShowFilesWidensTheWindowByTheFilePane) {
  TShellDirDialog dlg;
  std::string dir = (Base + "/target").toStdString();
  // Both flags start as the opposite of what is expected, so the checks fail if the lambda never
  // ran.
  bool paneShown = true, paneAfterTick = false;
  int narrow = 0, wide = 0;
  WhileShown([&] {
    paneShown = dlg.PanelRight->isVisible();
    narrow = dlg.width();
    dlg.cbxFiles->setChecked(true);
    paneAfterTick = dlg.PanelRight->isVisible();
    // Read straight after the tick, with no events handled between: the window has to grow at
    // once, not with a later layout.
    wide = dlg.width();
    dlg.btbCancel->click();
  });
  dlg.Execute("t", true, true, "", dir);
  EXPECT_FALSE(paneShown);
  EXPECT_TRUE(paneAfterTick);
  EXPECT_GT(wide, narrow + 100);
}

}  // namespace
}  // namespace tsr
