/*
 * Settles the session kind from environment variables alone, so that preferX11Platform() can use
 * it before Qt's application object exists; detect() later adds the compositor by asking the
 * session bus who is present.
 */
#include "platform/wayland/DesktopSession.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QtGlobal>

namespace pellowynd {

DesktopSession::Kind DesktopSession::kindFromEnvironment() {
  const QByteArray type = qgetenv("XDG_SESSION_TYPE").trimmed().toLower();
  if (type == "wayland") return Kind::wayland;
  if (type == "x11") return Kind::x11;
  // Any other type, such as "tty" or an unset variable, leaves the choice to WAYLAND_DISPLAY.
  return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ? Kind::x11 : Kind::wayland;
}

void DesktopSession::preferX11Platform() {
  const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
  // On Wayland "wayland-egl" is replaced as well, by its prefix; a value such as "offscreen"
  // stands.
  if (platform.isEmpty() || (kindFromEnvironment() == Kind::wayland && platform.startsWith("wayland")))
    qputenv("QT_QPA_PLATFORM", "xcb");
}

DesktopSession DesktopSession::detect(const QDBusConnection& bus) {
  DesktopSession session;
  session.kind = kindFromEnvironment();
  if (session.kind != Kind::wayland || !bus.isConnected() || !bus.interface()) return session;
  auto owned = [&](const char* name) {
    const auto reply = bus.interface()->isServiceRegistered(QString::fromLatin1(name));
    // A failed query counts as not owned, which leaves Compositor::other.
    return reply.isValid() && reply.value();
  };
  if (owned("org.gnome.Shell")) {
    session.compositor = Compositor::gnomeShell;
  } else if (owned("org.kde.KWin")) {
    session.compositor = Compositor::kwin;
  }
  return session;
}

std::string DesktopSession::description() const {
  if (kind == Kind::x11) return "X11";
  switch (compositor) {
    case Compositor::gnomeShell:
      return "Wayland (GNOME Shell)";
    case Compositor::kwin:
      return "Wayland (KWin)";
    case Compositor::other:
      break;
  }
  return "Wayland (other compositor)";
}

}  // namespace pellowynd
