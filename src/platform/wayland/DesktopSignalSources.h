#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/support/Logger.h"
#include "platform/wayland/DesktopSession.h"
#include "platform/wayland/GnomeExtensionStatus.h"
#include "signals/AccessibilityClient.h"
#include "signals/InputMonitorSource.h"
#include "signals/WorkspaceSource.h"

namespace pellowynd {

class X11Session;
class CompositorWindows;
class WindowReportService;
class KWinScript;

// The desktop signals for the session the program runs in: on an X11 session (and on Wayland
// compositors without a helper of ours, for their X11 clients) the X server's; on GNOME Shell
// and KWin Wayland sessions the compositor helper's reports. Input for the panels' drags comes
// from the X server in both, since the panels are X11 windows; global activity on GNOME Shell's
// Wayland sessions comes from Mutter's idle monitor, on other Wayland compositors from
// ext-idle-notify where they offer it.
class DesktopSignalSources {
 public:
  DesktopSignalSources(X11Session& x11, Logger& logger);
  ~DesktopSignalSources();

  const DesktopSession& session() const { return session_; }
  WorkspaceSource& workspace() { return *workspace_; }
  AccessibilityClient& accessibility() { return *accessibility_; }
  // The tray menu's items chosen from our GNOME Shell extension's top-bar icon: "management",
  // "settings" or "quit".
  void setMenuHandler(std::function<void(const std::string&)> handler);
  // What the Integrations section tells when windows cannot be followed; none when they can.
  const std::optional<std::string>& integrationStatusText() const { return statusText_; }
  // The words of what the user can do about it from here (enable our GNOME Shell extension);
  // none when nothing.
  std::optional<std::string> integrationAction() const;
  // The user did it; the status text and the action change with the outcome.
  void takeIntegrationAction(Logger& logger);
  InputMonitorSource& input() { return activity_ ? *activity_ : *x11Input_; }

 private:
  DesktopSession session_;
  std::optional<std::string> statusText_;
  std::optional<GnomeExtensionStatus::State> gnomeExtension_;  // on GNOME Shell's Wayland sessions
  std::unique_ptr<CompositorWindows> windows_;
  std::unique_ptr<WindowReportService> service_;
  std::unique_ptr<KWinScript> kwinScript_;  // unloaded before the service goes
  std::unique_ptr<WorkspaceSource> workspace_;
  std::unique_ptr<AccessibilityClient> accessibility_;
  std::unique_ptr<InputMonitorSource> x11Input_;
  std::unique_ptr<InputMonitorSource> activity_;  // the compositor's, where it has one
};

}  // namespace pellowynd
