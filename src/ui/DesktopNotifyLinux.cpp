// The notification of the freedesktop.org specification, as the desktops'
// archive tools send it; without Qt's D-Bus module only the alert remains.
#include "ui/DesktopNotify.h"

#ifdef TSR_HAVE_QTDBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#endif

namespace tsr::platform {

bool SendDesktopNote([[maybe_unused]] QWidget* Window, [[maybe_unused]] const TDesktopNote& Note) {
#ifdef TSR_HAVE_QTDBUS
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("tsrestore-gui"));
  // app name, replaces id, icon, summary, body, actions, hints, expiry (-1: the server's)
  call << QStringLiteral("tsrestore-gui") << 0u << QStringLiteral("tsrestore-gui") << Note.Title << Note.Text
       << QStringList() << hints << -1;
  // sent without waiting for the answer: a missing server must not hold the window
  return bus.send(call);
#else
  return false;
#endif
}

}  // namespace tsr::platform
