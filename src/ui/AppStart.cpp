#include "ui/AppStart.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "startup/LangUtils.h"

// The bundled resources live in a static library: pull them in by name.
static void InitBundledResources() { Q_INIT_RESOURCE(tsrestore); }

namespace tsr {

QIcon ProgramIcon() {
  InitBundledResources();
  // not installed, the theme has no icon of ours
  return QIcon::fromTheme(QStringLiteral("tsrestore-gui"), QIcon(QStringLiteral(":/icons/tsrestore-gui.svg")));
}

void PrepareApplication(QApplication& App) {
  // Qt's constructor set the locale from the environment again
  SetMessagesLocale();
  App.setApplicationName(QStringLiteral("tsrestore-gui"));
  // No application display name: Qt would append it to the title of every
  // window and box. The title lives in the desktop file and the main window.
  App.setDesktopFileName(QStringLiteral("tsrestore-gui"));
  App.setWindowIcon(ProgramIcon());

  const std::string& lang = ProgramGlobals().Language;
  const QLocale locale = lang.empty() ? QLocale::system() : QLocale(QString::fromStdString(lang));
  QLocale::setDefault(locale);
  auto* qtTexts = new QTranslator(&App);
  if (qtTexts->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    App.installTranslator(qtTexts);
  else
    delete qtTexts;
}

}  // namespace tsr
