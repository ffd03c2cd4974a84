// Telling the desktop that a long run has ended while the user looked at
// another window: a notification with the summary (on Linux over D-Bus, on
// Windows a flashing task-bar button) and the window's alert.
#pragma once
#include <QString>
#include <QtGlobal>
#include <functional>

class QWidget;

namespace tsr {

struct TDesktopNote {
  QString Title;  // the program's caption
  QString Text;   // the summary
};

// A run of more than Threshold milliseconds whose window is not the active one.
bool NotifyWanted(qint64 ElapsedMs, qint64 ThresholdMs, bool WindowActive);

// The notification and QApplication::alert. Answers whether the desktop
// took the notification (false: no notification service, only the alert).
bool NotifyDesktop(QWidget* Window, const TDesktopNote& Note);

// Where notifications go instead of the desktop, for tests; an empty
// function gives them back to the desktop.
void SetNotifySink(std::function<void(const TDesktopNote&)> Sink);

namespace platform {
// The platform's own notification (DesktopNotifyLinux.cpp, DesktopNotifyWin.cpp).
bool SendDesktopNote(QWidget* Window, const TDesktopNote& Note);
}  // namespace platform

}  // namespace tsr
