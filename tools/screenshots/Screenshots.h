// Pictures of the main window in each mode and of every dialog, for the
// documentation (tools/screenshots.sh).
#pragma once
#include <QString>

namespace tsr {

class TMainForm;

// Saves "<lang>-<name>.png" files into Dir; answers how many were written.
int TakeScreenshots(TMainForm& Form, const QString& Dir);

}  // namespace tsr
