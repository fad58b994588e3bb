/*
 * Chooses, once in the constructor, which backends supply windows, accessibility and input. A
 * session with a compositor helper first gets a window store and a D-Bus service that feeds it; if
 * the helper does not run, these are taken down again and the X11 sources step in. Input is chosen
 * separately, so a session can take windows from the X server and activity from the compositor.
 * The choice is not revisited: enabling the extension later changes the texts, not the sources.
 */
#include "platform/wayland/DesktopSignalSources.h"

#include <QDBusConnection>

#include "platform/linux/ResourcePaths.h"
#include "platform/wayland/CompositorWindows.h"
#include "platform/wayland/GnomeExtensionStatus.h"
#include "platform/wayland/KWinScript.h"
#include "platform/wayland/MutterActivityMonitor.h"
#include "platform/wayland/WaylandIdleNotifier.h"
#include "platform/wayland/WaylandAccessibilityClient.h"
#include "platform/wayland/WaylandWorkspaceSource.h"
#include "platform/wayland/WindowReportService.h"
#include "platform/x11/X11AccessibilityClient.h"
#include "platform/x11/X11InputMonitor.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11WorkspaceSource.h"

namespace pellowynd {

DesktopSignalSources::DesktopSignalSources(X11Session& x11, Logger& logger)
    : session_(DesktopSession::detect(QDBusConnection::sessionBus())) {
  if (session_.usesCompositorHelper()) {
    windows_ = std::make_unique<CompositorWindows>();
    // The service stands before the script is loaded, so the script's first reports find a
    // receiver.
    service_ = std::make_unique<WindowReportService>(QDBusConnection::sessionBus(), *windows_, logger);
    bool helperRuns = false;
    if (session_.compositor == DesktopSession::Compositor::kwin) {
      if (const auto resources = resourceRoot())
        kwinScript_ = std::make_unique<KWinScript>(QDBusConnection::sessionBus(), *resources / "kwin/pellowynd.js", logger);
      // Without a resource root no script object is made, and that counts as a failed load.
      helperRuns = kwinScript_ && kwinScript_->loaded();
      if (!helperRuns)
        statusText_ = "Codex windows on this Wayland session cannot be followed: KWin did not load the Pellowynd "
                      "script. Quit Pellowynd and open it again.";
    } else {
      gnomeExtension_ = GnomeExtensionStatus::check(QDBusConnection::sessionBus(), logger);
      helperRuns = gnomeExtension_ == GnomeExtensionStatus::State::enabled;
      // None when the extension is enabled, so statusText_ stays empty in the working case.
      statusText_ = GnomeExtensionStatus::statusText(*gnomeExtension_);
    }
    if (helperRuns) {
      workspace_ = std::make_unique<WaylandWorkspaceSource>(*windows_);
      // KWin lets X11 clients scale themselves where its Xwayland scale is set: the XWayland root
      // is then larger than the layout the script reports frames in.
      accessibility_ = std::make_unique<WaylandAccessibilityClient>(*windows_, [&x11, windows = windows_.get()] {
        return WaylandAccessibilityClient::xwaylandScale(x11.rootSize(), windows->layoutSize());
      });
    } else {
      // The reverse of the order they were built in: the script stops reporting before the service
      // goes, and the service refers to *windows_, which goes last.
      kwinScript_.reset();
      service_.reset();
      windows_.reset();
    }
  } else if (session_.kind == DesktopSession::Kind::wayland) {
    statusText_ = "On this Wayland session only windows that run through XWayland can be followed.";
  }
  // Without a helper of ours, the X11 clients on XWayland can still be followed.
  if (!workspace_) {
    workspace_ = std::make_unique<X11WorkspaceSource>(x11);
    accessibility_ = std::make_unique<X11AccessibilityClient>(x11);
  }
  // Built in every session: the compositor monitors borrow it for button drags and the pointer,
  // and input() falls back to it.
  x11Input_ = std::make_unique<X11InputMonitor>(x11);
  // On Wayland the compositor tells of the user's activity: GNOME Shell over D-Bus, KWin (and
  // any compositor with ext-idle-notify) through a Wayland protocol.
  if (session_.kind == DesktopSession::Kind::wayland) {
    if (session_.compositor == DesktopSession::Compositor::gnomeShell) {
      activity_ = std::make_unique<MutterActivityMonitor>(QDBusConnection::sessionBus(), *x11Input_);
    } else if (auto idle = std::make_unique<WaylandIdleNotifier>(*x11Input_); idle->available()) {
      activity_ = std::move(idle);
    }
  }
  // The session and the backend in use, beside the launch line.
  const std::string windows = !windows_                                         ? "the X server"
                              : session_.compositor == DesktopSession::Compositor::kwin ? "our KWin script"
                                                                                 : "our GNOME Shell extension";
  const std::string activity = !activity_ ? "XInput2"
                               : session_.compositor == DesktopSession::Compositor::gnomeShell
                                   ? "Mutter's idle monitor"
                                   : "ext-idle-notify";
  logger.log(LogLevel::info, "wayland",
             "desktop session: " + session_.description() + "; windows from " + windows + ", activity from " + activity);
  if (statusText_) logger.log(LogLevel::warning, "wayland", *statusText_);
}

// Defined here, where the types that the header only declares are complete.
DesktopSignalSources::~DesktopSignalSources() = default;

std::optional<std::string> DesktopSignalSources::integrationAction() const {
  return gnomeExtension_ ? GnomeExtensionStatus::actionText(*gnomeExtension_) : std::nullopt;
}

void DesktopSignalSources::takeIntegrationAction(Logger& logger) {
  // Does nothing unless there is an offer. After a success the state is enabledNow, which has no
  // action text, so a second call ends here; after a refusal the offer stands and can be taken
  // again.
  if (!integrationAction()) return;
  gnomeExtension_ = GnomeExtensionStatus::enable(QDBusConnection::sessionBus(), logger);
  statusText_ = GnomeExtensionStatus::statusText(*gnomeExtension_);
}

void DesktopSignalSources::setMenuHandler(std::function<void(const std::string&)> handler) {
  // Without a running helper there is no service, and the handler is dropped.
  if (!service_) return;
  // The service is also the context object, so the connection ends with it. Each call adds a
  // connection and does not replace an earlier handler.
  QObject::connect(service_.get(), &WindowReportService::menuItemChosen, service_.get(),
                   [handler = std::move(handler)](const QString& item) { handler(item.toStdString()); });
}

}  // namespace pellowynd
