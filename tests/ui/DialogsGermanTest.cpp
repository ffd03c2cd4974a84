// With /lang:de the dialogs and shell views come up in German.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <filesystem>

#include "startup/LangUtils.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/PwdDlg.h"
#include "ui/dialogs/ShellDirDlg.h"
#include "ui/dialogs/TimeCompareDlg.h"
#include "ui/shell/ShellViews.h"

namespace tsr {
namespace {

void EnsureApp() { uitest::StartApp(); }

void UseLanguage(const char* Code) { uitest::UseLanguage(Code); }

// Runs each test in German and goes back to English afterwards. TearDown is called after a skipped
// or failed test too, so the language does not leak into the next one.
class DialogsGerman : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureApp();
    // One catalog stands for all of them. GTEST_SKIP returns from SetUp, so German is not switched
    // on and the test body does not run.
    if (!std::filesystem::exists(TSR_BINARY_DIR "/locale/de/LC_MESSAGES/tsrestore-dialogs.mo"))
      GTEST_SKIP() << "catalogs not built (target tsr_catalogs)";
    UseLanguage("de");
  }
  void TearDown() override { UseLanguage("en"); }
};

TEST_F(DialogsGerman, WindowsAreTranslatedWhenMade) {
  // Each dialog is made here, after SetUp has chosen the language, because its texts are checked
  // without it being shown.
  TPasswordDialog pwd;
  EXPECT_EQ(pwd.Label1->text(), QStringLiteral("Passwort:"));
  EXPECT_EQ(pwd.btnSkip->text(), QStringLiteral("Überspringen"));
  EXPECT_EQ(pwd.CancelBtn->text(), QStringLiteral("Abbrechen"));
  EXPECT_EQ(pwd.gbEncrypt->title(), QStringLiteral("AES-Verschlüsselungstiefe:"));

  TDetailInfoDialog info;
  EXPECT_EQ(info.btDetails->text(), QStringLiteral("&Details"));

  TTimeCompareDialog time;
  EXPECT_EQ(time.windowTitle(), QStringLiteral("Einstellungen für den Dateivergleich"));
  EXPECT_EQ(time.gbTime->title(), QStringLiteral("Zeitstempelvergleich"));

  TShellDirDialog dir;
  EXPECT_EQ(dir.windowTitle(), QStringLiteral("Verzeichnis auswählen"));
  EXPECT_EQ(dir.cbxFiles->text(), QStringLiteral("Dateien anzeigen"));
  EXPECT_EQ(dir.btPersonal->text(), QStringLiteral("Dokumente"));
  EXPECT_EQ(dir.btNetwork->text(), QStringLiteral("Netzwerk"));
  EXPECT_EQ(dir.itmDelete->text(), QStringLiteral("Ordner &löschen"));
  EXPECT_EQ(dir.ShellListView->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Größe"));

  // Messages of the tools are translated when shown, with the values filled in.
  QStringList errors;
  // The two hooks stand in for modal boxes that would wait for a user: errors are collected, and
  // the question for a name is answered with "x" and accepted.
  dir.OnErrorBox = [&](const QString& Text) { errors << Text; };
  dir.OnInputQuery = [](const QString&, const QString&, QString& Value) {
    Value = QStringLiteral("x");
    return true;
  };
  // Linux refuses a new folder in /proc even to root, so the error comes whoever runs the test.
  dir.ShellTreeView->SetRoot(QStringLiteral("/proc"));  // nothing can be made there
  dir.NewFolderClick();
  ASSERT_EQ(errors.size(), 1);
  // The whole path, root and typed name together, is filled into the translated text.
  EXPECT_EQ(errors[0], QStringLiteral("Verzeichnis konnte nicht erstellt werden:\r\n/proc/x!"));
}

}  // namespace
}  // namespace tsr
