#include "ui/DesktopMain.h"

#include <QApplication>
#include <cstdio>
#include <memory>

#include "startup/LangUtils.h"
#include "ui/AppStart.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/PwdDlg.h"
#include "ui/dialogs/ShellDirDlg.h"
#include "ui/dialogs/TimeCompareDlg.h"
#include "util/Translate.h"

namespace tsr {

int RunDesktopProgram(int argc, char** argv, const std::function<void(TMainForm&)>& Shown) {
  // Fonts are never translated: Qt's font objects carry no texts, so the
  // facility has nothing to be told here. The toolkit's own texts come from
  // Qt's catalogs, registered below as the "qtbase" domain.
  SetCommandLine(argc, argv);
  InitTranslation("Tessary5/", "Tessary.cfg", {"qtbase"});
  if (const std::string warning = LanguageWarning(); !warning.empty())
    std::fprintf(stderr, "tsrestore-gui: %s\n", warning.c_str());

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
  if (Shown) Shown(*mainForm);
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

}  // namespace tsr
