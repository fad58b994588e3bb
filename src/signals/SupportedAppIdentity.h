#pragma once

#include <optional>
#include <string>

namespace pellowynd {

// What a desktop tells about one window and its process, whatever the session: X11 reads
// the window's properties, the Wayland compositor helpers send the same facts.
struct WindowIdentity {
  std::string wmClassInstance;   // WM_CLASS, first string
  std::string wmClass;           // WM_CLASS, second string
  std::string appId;             // the Wayland app id
  std::string gtkApplicationId;  // _GTK_APPLICATION_ID
  std::string sandboxedAppId;    // Flatpak and Snap identity, where the compositor knows one
  std::string desktopFile;       // _KDE_NET_WM_DESKTOP_FILE, or the compositor's desktop file name
  // The process's executable (/proc/PID/exe); none when it cannot be read (gone, another
  // user, no pid).
  std::optional<std::string> executablePath;
};

// The app identity ("bundle identifier") that the rest of the system sees for a window: a
// supported identifier when the window belongs to a supported app, else the first identity
// the desktop gave, else none.
//
// A window belongs to a supported app when one of its identities is a supported identifier
// exactly, or one of the apps' Linux names (SupportedLinuxIdentity) in any letter case (a
// desktop-file name also with its ".desktop"). A window whose process is a known web browser
// never does: a browser's web-app window can carry the app's class, yet it is not the app.
// A process that cannot be read is judged by the identities alone.
std::optional<std::string> supportedAppIdentity(const WindowIdentity& window);

}  // namespace pellowynd
