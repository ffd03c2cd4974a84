#include "ui/AppStart.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <QTranslator>
#include <QWidget>
#include <cerrno>
#include <csignal>
#ifndef _WIN32
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "startup/LangUtils.h"

// The bundled resources live in a static library: pull them in by name.
static void InitBundledResources() { Q_INIT_RESOURCE(tsrestore); }

namespace tsr {

QIcon ThemeOrBundledIcon(const char* Name, const char* Base) {
  InitBundledResources();
  // the SVG where Qt draws SVG; else (Windows) the PNGs rendered from it at build time
  const QString base = QString::fromLatin1(Base);
  QIcon bundled;
  const QDir icons(QStringLiteral(":/icons"));
  for (const QString& file :
       icons.entryList({base + QStringLiteral(".svg"), base + QStringLiteral("-*.png")}, QDir::Files))
    bundled.addFile(icons.filePath(file));
  return QIcon::fromTheme(QString::fromLatin1(Name), bundled);
}

// not installed, the theme has no icon of ours
QIcon ProgramIcon() { return ThemeOrBundledIcon("tsrestore-gui", "tsrestore-gui"); }

void PrepareApplication(QApplication& App) {
  // Qt's constructor set the locale from the environment again
  SetMessagesLocale();
  App.setApplicationName(QStringLiteral("tsrestore-gui"));
  // No application display name: Qt would append it to the title of every
  // window and box. The title lives in the desktop file and the main window.
  App.setDesktopFileName(QStringLiteral("tsrestore-gui"));
  App.setWindowIcon(ProgramIcon());

  // Qt's own texts in the language gettext speaks, which under LC_ALL=C is
  // English even when LANGUAGE names another (Qt would follow LANGUAGE)
  std::string lang = ProgramGlobals().Language;
  if (lang.empty()) lang = SystemLanguageCode();
  const QLocale locale = lang.empty() ? QLocale::system() : QLocale(QString::fromStdString(lang));
  QLocale::setDefault(locale);
  auto* qtTexts = new QTranslator(&App);
  if (!lang.empty() && qtTexts->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    App.installTranslator(qtTexts);
  else
    delete qtTexts;
}

#ifdef _WIN32
// Windows asks a window to close (logoff, shutdown, taskkill) with messages
// that Qt already turns into close events; there are no signals to bridge.
void CloseOnTerminationSignals(QWidget*) {}
#else
namespace {

// The handler may only write a byte; the user-interface thread reads it.
int g_signalPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void OnTerminationSignal(int) {
  const int saved = errno;
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &c, 1);
  errno = saved;
}

void RestoreSignals() {
  for (int s : kSignals) std::signal(s, SIG_DFL);
  for (int& fd : g_signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace

void CloseOnTerminationSignals(QWidget* Window) {
  if (g_signalPipe[0] >= 0) RestoreSignals();
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, Window);
  QObject::connect(notifier, &QSocketNotifier::activated, Window, [Window] {
    char buf[16];
    while (::read(g_signalPipe[0], buf, sizeof buf) > 0) {
    }
    // a question or password box of the run goes first (as No or Cancel)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != Window && w->isVisible() && w->isModal()) w->close();
    Window->close();
  });
  QObject::connect(notifier, &QObject::destroyed, [] { RestoreSignals(); });
  struct sigaction sa = {};
  sa.sa_handler = OnTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &sa, nullptr);
}
#endif

}  // namespace tsr
