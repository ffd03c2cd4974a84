// The password prompt: heights, modal results and when the caller's values change.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

#include "startup/LangUtils.h"
#include "ui/dialogs/PwdDlg.h"

namespace tsr {
namespace {

void EnsureApp() { uitest::StartAppInEnglish(); }

using uitest::WhileShown;

// The ways a user can leave the prompt; each one is a case of the test below.
enum class Leave { Ok, CancelButton, Escape, CloseBox, Skip };

struct LeaveCase {
  Leave How;
  // What Execute answers: 1 for OK, 2 for every form of cancelling, 6 for Skip.
  int Result;
  // Covers the key length code as well as the password; both change together or not at all.
  bool PwdChanged;
};

class PasswordDialogLeave : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(PasswordDialogLeave, ValuesChangeOnlyOnOk) {
  EnsureApp();
  const LeaveCase c = GetParam();
  TPasswordDialog dlg;
  // The start values differ from what is entered below ("typed", and 256 bits with code 3), so an
  // unwanted write shows up as clearly as a missing one.
  std::string pwd = "before";
  int encMode = 1;
  // Handed over before Execute, which returns only once the dialog has been left; the lambda is
  // what leaves it.
  WhileShown([&] {
    dlg.edtPwd->setText(QStringLiteral("typed"));
    dlg.rbEnc256->setChecked(true);
    switch (c.How) {
      case Leave::Ok:
        dlg.OKBtn->click();
        break;
      case Leave::CancelButton:
        dlg.CancelBtn->click();
        break;
      case Leave::Escape:
        QTest::keyClick(&dlg, Qt::Key_Escape);
        break;
      case Leave::CloseBox:
        dlg.close();
        break;
      case Leave::Skip:
        dlg.btnSkip->click();
        break;
    }
  });
  const int result = dlg.Execute("Title", "Prompt", true, true, pwd, encMode);
  EXPECT_EQ(result, c.Result);
  EXPECT_EQ(pwd, c.PwdChanged ? "typed" : "before");
  EXPECT_EQ(encMode, c.PwdChanged ? 3 : 1);
}

INSTANTIATE_TEST_SUITE_P(AllWays, PasswordDialogLeave,
                         ::testing::Values(LeaveCase{Leave::Ok, 1, true}, LeaveCase{Leave::CancelButton, 2, false},
                                           LeaveCase{Leave::Escape, 2, false}, LeaveCase{Leave::CloseBox, 2, false},
                                           LeaveCase{Leave::Skip, 6, false}),
                         [](const auto& info) {
                           // Names the cases after the way out, so that a failure reads "Escape"
                           // and not an index.
                           switch (info.param.How) {
                             case Leave::Ok:
                               return std::string("Ok");
                             case Leave::CancelButton:
                               return std::string("CancelButton");
                             case Leave::Escape:
                               return std::string("Escape");
                             case Leave::CloseBox:
                               return std::string("CloseBox");
                             case Leave::Skip:
                               return std::string("Skip");
                           }
                           // Reached only by a value outside the enum; it gives every path a
                           // return value.
                           return std::string("Unknown");
                         });

// The prompt names the file; the name must show whole, also a long one
// (the dialog widens) and one wider than the screen (the prompt wraps).
TEST(PasswordDialog, LongFileNamesShowWhole) {
  EnsureApp();
  const QString longName = QStringLiteral("/srv/backup/2026-12-01/projects/archive/quarterly_report_final.xlsx.gze");
  // Grows by 24 characters a turn from 4, so it ends at 604.
  QString huge = QStringLiteral("/srv");
  while (huge.size() < 600) huge += QStringLiteral("/folder_with_a_long_name");
  for (const QString& name : {QStringLiteral("/b/a.enc"), longName, huge}) {
    SCOPED_TRACE(name.size());
    const std::string prompt = "To restore encrypted file:\r\n" + name.toStdString() + "\r\nrequires a password!";
    TPasswordDialog dlg;
    std::string pwd;
    int mode = 0;
    bool whole = false, inside = false, rowBelow = false, buttonsInside = false;
    int width = 0;
    // Fires once Execute runs the event loop, when the dialog has its final layout. With dlg as
    // its context the timer dies with the dialog.
    QTimer::singleShot(0, &dlg, [&] {
      const QRect label = dlg.lblPrompt->geometry();
      QString shown = dlg.lblPrompt->text();
      // Zero-width spaces are invisible places where a long name may wrap; they are taken out
      // before the text is compared with the name.
      shown.remove(QChar(0x200B));
      whole = shown.contains(name);
      // every line of the label fits its width, and the label fits the dialog
      inside = dlg.lblPrompt->heightForWidth(label.width()) <= label.height() + 1 &&
               (dlg.lblPrompt->wordWrap() || dlg.lblPrompt->sizeHint().width() <= label.width()) &&
               dlg.rect().contains(label);
      rowBelow = dlg.edtPwd->geometry().top() > label.bottom();
      buttonsInside =
          dlg.rect().contains(dlg.OKBtn->geometry()) && dlg.OKBtn->geometry().top() > dlg.edtPwd->geometry().bottom();
      width = dlg.width();
      dlg.CancelBtn->click();
    });
    dlg.Execute("t", prompt, true, false, pwd, mode);
    EXPECT_TRUE(whole);
    EXPECT_TRUE(inside);
    EXPECT_TRUE(rowBelow);
    EXPECT_TRUE(buttonsInside);
    // 317 is the designed width: a long name may widen the dialog, but nothing makes it narrower.
    EXPECT_GE(width, 317);
    if (name.size() < 20) {
      EXPECT_EQ(width, 317);  // a short name keeps the designed size
    }
  }
}

TEST(PasswordDialog, HeightFollowsTheEncryptionGroup) {
  EnsureApp();
  struct {
    bool Enc;
    int Height;
  } cases[] = {{false, 135}, {true, 186}, {false, 135}};
  // One dialog goes through all three cases, so the last one shows that the height shrinks back
  // after the group was shown.
  TPasswordDialog dlg;
  EXPECT_EQ(dlg.Hgt(), 186);
  for (const auto& c : cases) {
    std::string pwd;
    int mode = 0;
    int seenHeight = -1;
    // Starts as the opposite of what is expected, so the test fails if the lambda does not run.
    bool groupShown = !c.Enc;
    int buttonBottom = -1;
    WhileShown([&] {
      seenHeight = dlg.height();
      groupShown = dlg.gbEncrypt->isVisible();
      buttonBottom = dlg.OKBtn->geometry().bottom();
      dlg.OKBtn->click();
    });
    dlg.Execute("", "", false, c.Enc, pwd, mode);
    EXPECT_EQ(seenHeight, c.Height) << "Enc=" << c.Enc;
    EXPECT_EQ(groupShown, c.Enc);
    // The buttons stay on the bottom edge.
    EXPECT_GT(buttonBottom, c.Height - 12);
    // With a height of 135 the lower edge of OK must lie between 124 and 134.
    EXPECT_LT(buttonBottom, c.Height);
  }
}

TEST(PasswordDialog, SkipButtonOnlyWhenAskedAndEscapeStillCancels) {
  EnsureApp();
  // The same dialog is used without and then with Skip, so the button's visibility has to follow
  // each call.
  TPasswordDialog dlg;
  for (bool skip : {false, true}) {
    std::string pwd = "keep";
    int mode = 0;
    bool skipShown = !skip;
    WhileShown([&] {
      skipShown = dlg.btnSkip->isVisible();
      QTest::keyClick(&dlg, Qt::Key_Escape);
    });
    EXPECT_EQ(dlg.Execute("t", "p", skip, false, pwd, mode), 2);
    EXPECT_EQ(skipShown, skip);
    EXPECT_EQ(pwd, "keep");
  }
}

TEST(PasswordDialog, OkWithEmptyFieldGivesEmptyPassword) {
  EnsureApp();
  TPasswordDialog dlg;
  std::string pwd = "old";
  WhileShown([&] {
    dlg.edtPwd->clear();
    QTest::keyClick(dlg.edtPwd, Qt::Key_Return);  // Enter is OK
  });
  // The short form of Execute, without Skip and key length. The result 1 is what tells an empty
  // password from a cancelled prompt.
  EXPECT_EQ(dlg.Execute("t", "p", pwd), 1);
  EXPECT_EQ(pwd, "");
}

TEST(PasswordDialog, CaptionPromptAndFieldComeFromTheCall) {
  EnsureApp();
  TPasswordDialog dlg;
  std::string pwd = "secret";
  QString caption, prompt, field;
  bool masked = false;
  // The texts are copied while the dialog is open and compared after it has closed.
  WhileShown([&] {
    caption = dlg.windowTitle();
    prompt = dlg.lblPrompt->text();
    field = dlg.edtPwd->text();
    masked = dlg.edtPwd->echoMode() == QLineEdit::Password;
    dlg.CancelBtn->click();
  });
  dlg.Execute("Restore files from backup", "To restore encrypted file:\r\na.enc\r\nrequires a password!", pwd);
  EXPECT_EQ(caption, QStringLiteral("Restore files from backup"));
  // The caller's CR LF line ends reach the label as plain LF.
  EXPECT_EQ(prompt, QStringLiteral("To restore encrypted file:\na.enc\nrequires a password!"));
  // The caller's password is already in the field, but masked.
  EXPECT_EQ(field, QStringLiteral("secret"));
  EXPECT_TRUE(masked);
}

// The codes are 0 for automatic, 1 for 128 bits and 3 for 256 bits. Other values, here 2 and 7,
// preselect automatic, so an untouched 2 comes back as 0, while 7 with 128 bits picked comes back
// as 1.
TEST(PasswordDialog, KeyLengthCodes) {
  EnsureApp();
  struct {
    int In;
    const char* Preselected;
    const char* Pick;  // nullptr: leave the preselection
    int Out;
  } cases[] = {
      {0, "rbEncAuto", nullptr, 0}, {1, "rbEnc128", nullptr, 1},     {3, "rbEnc256", nullptr, 3},
      {2, "rbEncAuto", nullptr, 0}, {7, "rbEncAuto", "rbEnc128", 1}, {1, "rbEnc128", "rbEnc256", 3},
  };
  for (const auto& c : cases) {
    TPasswordDialog dlg;
    std::string pwd;
    int mode = c.In;
    QString preselected;
    WhileShown([&] {
      // Buttons are found by object name, so the table can hold plain strings.
      for (QRadioButton* rb : dlg.gbEncrypt->findChildren<QRadioButton*>())
        if (rb->isChecked()) preselected = rb->objectName();
      if (c.Pick) dlg.findChild<QRadioButton*>(QString::fromLatin1(c.Pick))->setChecked(true);
      dlg.OKBtn->click();
    });
    EXPECT_EQ(dlg.Execute("", "", false, true, pwd, mode), 1);
    EXPECT_EQ(preselected, QString::fromLatin1(c.Preselected)) << "in " << c.In;
    EXPECT_EQ(mode, c.Out) << "in " << c.In;
  }
}

TEST(PasswordDialog, WithoutEncryptionGroupTheKeyCodeIsLeftAlone) {
  EnsureApp();
  TPasswordDialog dlg;
  std::string pwd;
  // With the group shown a 2 would come back as 0, and the ticked button below would give 1; a 2
  // that stays proves that neither was written.
  int mode = 2;
  WhileShown([&] {
    dlg.rbEnc128->setChecked(true);
    dlg.OKBtn->click();
  });
  EXPECT_EQ(dlg.Execute("", "", true, false, pwd, mode), 1);
  EXPECT_EQ(mode, 2);
}

TEST(PasswordDialog, CharactersOutsideWindows1252AreReplaced) {
  EnsureApp();
  TPasswordDialog dlg;
  std::string pwd;
  WhileShown([&] {
    // Windows-1252 has the umlaut and the euro sign but not the snowman, whose three bytes become
    // a single question mark. The result is still UTF-8.
    dlg.edtPwd->setText(QString::fromUtf8("p\xC3\xA4\xE2\x82\xAC\xE2\x98\x83!"));  // p ä € ☃ !
    dlg.OKBtn->click();
  });
  EXPECT_EQ(dlg.Execute("", "", pwd), 1);
  EXPECT_EQ(pwd, "p\xC3\xA4\xE2\x82\xAC?!");
}

TEST(PasswordDialog, ShowPasswordDialogStartsFreshEachTime) {
  EnsureApp();
  std::string pwd = "caller";
  int mode = 0;
  WhileShown([] {
    // The global pointer is set only while ShowPasswordDialog runs, so the fields are reached
    // through it in here.
    ASSERT_NE(PasswordDialog, nullptr);
    PasswordDialog->edtPwd->setText(QStringLiteral("first try"));
    PasswordDialog->btnSkip->click();
  });
  EXPECT_EQ(ShowPasswordDialog("T", "P", true, false, pwd, mode), 6);
  EXPECT_EQ(PasswordDialog, nullptr);  // released after use
  EXPECT_EQ(pwd, "caller");

  QString field;
  WhileShown([&] {
    ASSERT_NE(PasswordDialog, nullptr);
    field = PasswordDialog->edtPwd->text();
    PasswordDialog->edtPwd->setText(QStringLiteral("second"));
    PasswordDialog->OKBtn->click();
  });
  EXPECT_EQ(ShowPasswordDialog("T", "P", true, false, pwd, mode), 1);
  // The second prompt shows the caller's value and not "first try", which was typed into the
  // earlier dialog and dropped by Skip.
  EXPECT_EQ(field, QStringLiteral("caller"));
  EXPECT_EQ(pwd, "second");
  // Carries out deletions that were put off to an event loop, since none runs after this point.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
}  // namespace tsr
