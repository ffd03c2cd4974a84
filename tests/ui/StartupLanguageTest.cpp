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
#include <utility>
#include <vector>

#include "startup/LangUtils.h"
#include "ui/AppStart.h"
#include "ui/dialogs/DialogText.h"
#include "util/Translate.h"

namespace tsr {
namespace {

#ifndef _WIN32
// The language from LANG, LC_ALL and LANGUAGE: Windows has no such environment.

// The program's own order with the command line Args: language, then the Qt
// application (whose constructor sets the locale from the environment
// again), then the rest. A process has one application: the callers run in
// a fresh process of their own.
void StartTheWindow(const std::vector<std::string>& Args) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  SetCommandLine(Args);
  InitTranslation("Tessary5/", "Tessary.cfg", {"qtbase"});
  static int argc = 1;
  static char arg0[] = "tsrestore-gui";
  static char* argv[] = {arg0, nullptr};
  auto* app = new QApplication(argc, argv);
  PrepareApplication(*app);
}

void StartLikeTheProgram(const char* Lang) {
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  ::unsetenv("LANGUAGE");
  if (Lang)
    ::setenv("LANG", Lang, 1);
  else
    ::unsetenv("LANG");
  StartTheWindow({"/lang:de"});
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

// The same start without /lang: the environment decides in the C library's
// order, and the window's own texts and Qt's agree with it.
void StartInEnvironment(const char* LcAll, const char* Language, const char* Lang) {
  ::unsetenv("LC_MESSAGES");
  for (auto [name, value] : {std::pair{"LC_ALL", LcAll}, {"LANGUAGE", Language}, {"LANG", Lang}}) {
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  StartTheWindow({});
  // Qt's own texts come from its catalog, loaded for the same language
  const QString qt = QCoreApplication::translate("QPlatformTheme", "Cancel");
  std::fprintf(stderr, "Done=%s Cancel=%s Qt=%s\n", Tr("Done").c_str(), TrDialogs("Cancel").toUtf8().constData(),
               qt.toUtf8().constData());
  std::_Exit(0);
}

TEST(StartupLanguage, EnvironmentInTheCLibrarysOrder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct {
    const char *LcAll, *Language, *Lang;
    const char* Shown;
  } cases[] = {
      {"C", "de", nullptr, "Done=Done Cancel=Cancel Qt=Cancel"},  // the habit of every script
      {"POSIX", "de", "de_DE.UTF-8", "Done=Done Cancel=Cancel Qt=Cancel"},
      {nullptr, nullptr, "de_DE.UTF-8", "Done=Fertig Cancel=Abbrechen Qt=Abbrechen"},
      {"C.UTF-8", "de", nullptr, "Done=Fertig Cancel=Abbrechen Qt=Abbrechen"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.LcAll ? c.LcAll : "-") + " " + (c.Language ? c.Language : "-"));
    EXPECT_EXIT(StartInEnvironment(c.LcAll, c.Language, c.Lang), ::testing::ExitedWithCode(0), c.Shown);
  }
}

#endif  // _WIN32

TEST(StartupIcon, BundledIconWhenTheThemeHasNone) {
  uitest::StartApp();
  const QString theme = QIcon::themeName();
  QIcon::setThemeName(QStringLiteral("no-such-theme"));
  // the program's icon and the archive's, SVG or PNG as the build bundles them
  const std::vector<std::pair<const char*, QIcon>> icons = {{"program", ProgramIcon()},
                                                            {"archive", ThemeOrBundledIcon("no-such-icon", "archive")}};
  QIcon::setThemeName(theme);
  for (const auto& [what, icon] : icons) {
    SCOPED_TRACE(what);
    ASSERT_FALSE(icon.isNull());
    for (int size : {16, 32, 48}) {
      const QImage image = icon.pixmap(size, size).toImage();
      ASSERT_FALSE(image.isNull());
      EXPECT_GE(image.width(), size);
      // drawn, not an empty square
      int opaque = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) opaque += qAlpha(image.pixel(x, y)) > 0 ? 1 : 0;
      EXPECT_GT(opaque, image.width() * image.height() / 4);
    }
  }
}

}  // namespace
}  // namespace tsr
