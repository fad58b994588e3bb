#pragma once

#include <string>

class QDBusConnection;

namespace pellowynd {

// Which kind of desktop session the program runs in, decided in this one place: the session
// type from the environment, and on Wayland the compositor that owns its well-known bus name.
struct DesktopSession {
  enum class Kind { x11, wayland };
  enum class Compositor { other, gnomeShell, kwin };

  Kind kind = Kind::x11;
  Compositor compositor = Compositor::other;

  // XDG_SESSION_TYPE, else WAYLAND_DISPLAY. Needs no application object.
  static Kind kindFromEnvironment();
  // Our panels are X11 windows everywhere (on Wayland through XWayland): a Wayland session's
  // QT_QPA_PLATFORM=wayland is replaced by xcb. Call before the application object exists.
  static void preferX11Platform();
  static DesktopSession detect(const QDBusConnection& bus);

  // On GNOME Shell and KWin our helper reports the windows; elsewhere only X11 clients on
  // XWayland can be followed.
  bool usesCompositorHelper() const { return kind == Kind::wayland && compositor != Compositor::other; }
  // "X11", "Wayland (GNOME Shell)", "Wayland (KWin)", "Wayland (other compositor)".
  std::string description() const;
};

}  // namespace pellowynd
