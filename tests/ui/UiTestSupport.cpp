/*
 * Sets up the tests' single offscreen Qt application and their text language; WhileShown needs
 * StartApp first, since its timer hangs on qApp.
 */
#include "UiTestSupport.h"

#include <QApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "startup/LangUtils.h"

namespace tsr::uitest {

void StartApp() {
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  // Must precede the constructor, which picks the platform plugin.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Static because QApplication keeps referring to argc and argv.
  static int argc = 1;
  static char arg0[] = "tsr_ui_tests";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);  // lives as long as the process
}

void UseLanguage(const char* Code) {
  SetCommandLine(std::vector<std::string>{std::string("/lang:") + Code});
  InitTranslation("Tessary5/", "Tessary.cfg", {});
}

void WhileShown(std::function<void()> Fn) { QTimer::singleShot(0, qApp, std::move(Fn)); }

}  // namespace tsr::uitest
