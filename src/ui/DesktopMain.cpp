#include "ui/DesktopMain.h"

#include <QApplication>
#include <QDir>
#include <QUrl>
#include <cstdio>
#include <memory>

#include "startup/LangUtils.h"
#include "ui/AppStart.h"
#include "ui/MainForm.h"
#include "ui/dialogs/DetailInfoDlg.h"
#include "ui/dialogs/PwdDlg.h"
#include "ui/dialogs/ShellDirDlg.h"
#include "ui/dialogs/TimeCompareDlg.h"
#include "util/TextFormat.h"
#include "util/Translate.h"

namespace tsr {

namespace {

bool IsProgramOption(const std::string& Arg) {
  if (Arg.size() < 2 || (Arg[0] != '/' && Arg[0] != '-')) return false;
  if (Arg[0] == '-') return true;  // no path of ours starts with "-"
  // "/lang:de", "/l:de", "/ini:PATH" in any letter case; "/home/..." is a path
  const QString rest = QString::fromStdString(Arg.substr(1));
  const qsizetype colon = rest.indexOf(u':');
  if (colon <= 0) return false;
  const QString key = rest.left(colon);
  return QStringLiteral("lang").startsWith(key, Qt::CaseInsensitive) ||
         QStringLiteral("ini").startsWith(key, Qt::CaseInsensitive);
}

}  // namespace

std::string StartPathArgument(const std::vector<std::string>& Args, const std::string& Cwd) {
  for (const std::string& arg : Args) {
    if (arg.empty() || IsProgramOption(arg)) continue;
    QString path = QString::fromStdString(arg);
    if (path.startsWith(QLatin1String("file:"))) path = QUrl(path).toLocalFile();
    if (path.isEmpty()) continue;
    path = QDir::cleanPath(QDir(QString::fromStdString(Cwd)).absoluteFilePath(path));
    return path.toStdString();
  }
  return {};
}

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
  // a folder or archive named on the command line, as a file manager opens one
  // (the arguments Qt left: its own, "-platform offscreen" among them, are gone)
  std::vector<std::string> args;
  for (const QString& a : QCoreApplication::arguments().mid(1)) args.push_back(a.toStdString());
  const std::string start = StartPathArgument(args, QDir::currentPath().toStdString());
  if (!start.empty() && !mainForm->OpenPath(QString::fromStdString(start)))
    std::fprintf(stderr, "tsrestore-gui: %s\n", FormatText(Tr("%s: no such folder"), {start}).c_str());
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
