#include "ui/DesktopNotify.h"

#include <QApplication>
#include <QWidget>

namespace tsr {

namespace {
std::function<void(const TDesktopNote&)> g_sink;  // the window's thread only
}  // namespace

bool NotifyWanted(qint64 ElapsedMs, qint64 ThresholdMs, bool WindowActive) {
  return !WindowActive && ElapsedMs > ThresholdMs;
}

void SetNotifySink(std::function<void(const TDesktopNote&)> Sink) { g_sink = std::move(Sink); }

bool NotifyDesktop(QWidget* Window, const TDesktopNote& Note) {
  // the task bar's attention in any case, until the window is activated
  if (Window) QApplication::alert(Window->window());
  if (g_sink) {
    g_sink(Note);
    return true;
  }
  return platform::SendDesktopNote(Window, Note);
}

}  // namespace tsr
