// What the desktop program does with its Qt application right after the
// application exists: the locale that Qt's constructor reset, the names,
// the icon and Qt's own texts in the chosen language.
#pragma once
#include <QIcon>
#include <QString>

class QApplication;
class QWidget;

namespace tsr {

// The icon of the theme, else the one bundled with the program.
QIcon ProgramIcon();
// The theme's icon Name, else the bundled ":/icons/<Base>.svg" or, where
// there is no SVG, the bundled ":/icons/<Base>-<size>.png".
QIcon ThemeOrBundledIcon(const char* Name, const char* Base);
// Call once, right after the QApplication is made.
void PrepareApplication(QApplication& App);
// SIGTERM, SIGHUP (logout, shutdown) and SIGINT close Window as its close
// box would: the boxes of a run are answered with Cancel or No, a run is
// stopped after its current file, the settings are written. Undone when
// Window goes.
void CloseOnTerminationSignals(QWidget* Window);

}  // namespace tsr
