// The program's start in a C or POSIX environment (service and container
// sessions) with a language on the command line.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "startup/LangUtils.h"
#include "ui/AppStart.h"
#include "ui/dialogs/DialogText.h"
#include "util/Translate.h"

namespace tsr {
namespace {

// The program's own order: language, then the Qt application (whose
// constructor sets the locale from the environment again), then the rest.
// Runs in a fresh process of its own, since a process has one application.
void StartLikeTheProgram(const char* Lang) {
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANGUAGE");
  if (Lang)
    ::setenv("LANG", Lang, 1);
  else
    ::unsetenv("LANG");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  SetCommandLine(std::vector<std::string>{"/lang:de"});
  InitTranslation("Tessary5/", "Tessary.cfg", {"qtbase"});
  static int argc = 1;
  static char arg0[] = "tsrestore-gui";
  static char* argv[] = {arg0, nullptr};
  auto* app = new QApplication(argc, argv);
  PrepareApplication(*app);
  const std::string done = Tr("Done");
  const QString cancel = TrDialogs("Cancel");
  std::fprintf(stderr, "Done=%s Cancel=%s numeric=%s\n", done.c_str(), cancel.toUtf8().constData(),
               std::setlocale(LC_NUMERIC, nullptr));
  const bool german = done == "Fertig" && cancel == QStringLiteral("Abbrechen");
  const bool cNumbers = std::string(std::setlocale(LC_NUMERIC, nullptr)) == "C";
  std::_Exit(german && cNumbers ? 0 : 1);
}

TEST(StartupLanguage, LangOptionWinsOverACOrPosixEnvironment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, no application yet
  for (const char* lang : {"C", "POSIX", static_cast<const char*>(nullptr)}) {
    SCOPED_TRACE(lang ? lang : "(unset)");
    EXPECT_EXIT(StartLikeTheProgram(lang), ::testing::ExitedWithCode(0), "Done=Fertig Cancel=Abbrechen");
  }
}

TEST(StartupIcon, BundledIconWhenTheThemeHasNone) {
  uitest::StartApp();
  const QString theme = QIcon::themeName();
  QIcon::setThemeName(QStringLiteral("no-such-theme"));
  const QIcon icon = ProgramIcon();
  QIcon::setThemeName(theme);
  ASSERT_FALSE(icon.isNull());
  const QImage image = icon.pixmap(32, 32).toImage();
  ASSERT_FALSE(image.isNull());
  // drawn, not an empty square
  int opaque = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
  EXPECT_GT(opaque, 32 * 32 / 4);
}

}  // namespace
}  // namespace tsr
