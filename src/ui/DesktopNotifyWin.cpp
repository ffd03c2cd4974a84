// Windows: the task-bar button flashes until the window comes to the front,
// as Explorer's copy dialog does when it finishes behind other windows.
#include <windows.h>

#include <QWidget>

#include "ui/DesktopNotify.h"

namespace tsr::platform {

bool SendDesktopNote(QWidget* Window, const TDesktopNote&) {
  if (!Window) return false;
  FLASHWINFO info = {};
  info.cbSize = sizeof info;
  info.hwnd = reinterpret_cast<HWND>(Window->window()->winId());
  info.dwFlags = FLASHW_ALL | FLASHW_TIMERNOFG;
  info.uCount = 0;
  info.dwTimeout = 0;
  FlashWindowEx(&info);
  return true;
}

}  // namespace tsr::platform
