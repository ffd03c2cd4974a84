// tsrestore-screenshots: the desktop program, which photographs its own
// windows into TSR_SCREENSHOT_DIR once the main window is up, then quits.
// TSR_SCREENSHOT_SAMPLE names the sample backup (made by mksample) that
// each mode shows; TSR_SCREENSHOT_FRESH=1 takes only the folder dialog as a
// new user meets it. tools/screenshots.sh sets all of this up under Xvfb.
#include <QString>
#include <QTimer>
#include <cstdio>

#include "Screenshots.h"
#include "ui/DesktopMain.h"
#include "ui/MainForm.h"

using namespace tsr;

int main(int argc, char** argv) {
  const QString shotDir = qEnvironmentVariable("TSR_SCREENSHOT_DIR");
  if (shotDir.isEmpty()) {
    std::fprintf(stderr, "usage: TSR_SCREENSHOT_DIR=FOLDER %s [/lang:xx] (see tools/screenshots.sh)\n", argv[0]);
    return 2;
  }
  return RunDesktopProgram(argc, argv, [shotDir](TMainForm& Form) {
    TMainForm* form = &Form;
    QTimer::singleShot(0, form, [form, shotDir] {
      TakeScreenshots(*form, shotDir);
      form->close();
    });
  });
}
