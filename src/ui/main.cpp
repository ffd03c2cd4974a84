// Entry of the desktop program: language and folders first, then the
// application and its windows, then the event loop until the main window
// closes.
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/LibraryVersions.h"
#include "startup/LangUtils.h"
#include "ui/AppStart.h"
#include "ui/MainForm.h"
#include "ui/Screenshots.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/PwdDlg.h"
#include "ui/dialogs/ShellDirDlg.h"
#include "ui/dialogs/TimeCompareDlg.h"
#include "util/Translate.h"

using namespace tsr;

namespace {

// Answered before any window or display is needed, so it also works on a
// server or over ssh.
bool PrintVersionAsked(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") != 0) continue;
    std::printf("tsrestore-gui %s\n", TSR_VERSION);
    for (const std::string& line : LinkedLibraryVersions()) std::printf("%s\n", line.c_str());
    std::printf("Qt %s\n", qVersion());
    return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (PrintVersionAsked(argc, argv)) return 0;
  // Fonts are never translated: Qt's font objects carry no texts, so the
  // facility has nothing to be told here. The toolkit's own texts come from
  // Qt's catalogs, registered below as the "qtbase" domain.
  SetCommandLine(argc, argv);
  InitTranslation("Tessary5/", "Tessary.cfg", {"qtbase"});

  QApplication app(argc, argv);
  PrepareApplication(app);

  // the windows in their order; each translates its texts as it is made
  auto mainForm = std::make_unique<TMainForm>();
  ShellDirDialog = new TShellDirDialog(mainForm.get());
  PasswordDialog = new TPasswordDialog();
  DetailInfoDialog = new TDetailInfoDialog();
  TimeCompareDialog = new TTimeCompareDialog(mainForm.get());

  CloseOnTerminationSignals(mainForm.get());
  mainForm->show();
  const QString shotDir = qEnvironmentVariable("TSR_SCREENSHOT_DIR");
  if (!shotDir.isEmpty()) {
    TMainForm* form = mainForm.get();
    QTimer::singleShot(0, form, [form, shotDir] {
      TakeScreenshots(*form, shotDir);
      form->close();
    });
  }
  const int rc = app.exec();
  // the main window's children (directory and time dialogs) go with it
  mainForm.reset();
  delete PasswordDialog;
  PasswordDialog = nullptr;
  delete DetailInfoDialog;
  DetailInfoDialog = nullptr;
  ShellDirDialog = nullptr;
  TimeCompareDialog = nullptr;
  return rc;
}
