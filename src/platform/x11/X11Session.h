#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/support/Geometry.h"
#include "core/support/Logger.h"
#include "signals/InputMonitorSource.h"

class QObject;
class QSocketNotifier;
class QTimer;

namespace pellowynd {

struct X11Atoms {
  xcb_atom_t netSupported = XCB_ATOM_NONE;
  xcb_atom_t netSupportingWmCheck = XCB_ATOM_NONE;
  xcb_atom_t netClientList = XCB_ATOM_NONE;
  xcb_atom_t netActiveWindow = XCB_ATOM_NONE;
  xcb_atom_t netWmPid = XCB_ATOM_NONE;
  xcb_atom_t netFrameExtents = XCB_ATOM_NONE;
  xcb_atom_t netWmState = XCB_ATOM_NONE;
  xcb_atom_t netWmStateHidden = XCB_ATOM_NONE;
  xcb_atom_t wmState = XCB_ATOM_NONE;
  xcb_atom_t gtkApplicationId = XCB_ATOM_NONE;
  xcb_atom_t kdeNetWmDesktopFile = XCB_ATOM_NONE;
  xcb_atom_t utf8String = XCB_ATOM_NONE;
};

// Our own connection to the X server, read on the main thread. Events are handled in batches:
// everything the socket holds is drained, then root changes are re-read once and the listeners
// hear one summary of the batch, so one user action gives one refresh. A lost connection is
// reported once and retried every second.
class X11Session {
 public:
  // A top-level client window of the window manager's list, read once when it appears.
  struct Client {
    xcb_window_t window = XCB_WINDOW_NONE;
    std::optional<std::int32_t> pid;
    // The first of _GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE and the two WM_CLASS texts that
    // names a supported app; otherwise the first of them that is present.
    std::optional<std::string> bundleIdentifier;
  };

  enum WindowChange : unsigned { geometryChanged = 1, stateChanged = 2, mappingChanged = 4 };

  struct Batch {
    bool connected = false;       // a (re)connection: everything may differ
    bool connectionLost = false;  // the server went away; the session holds nothing now
    bool clientsChanged = false;
    bool activeChanged = false;
    std::map<xcb_window_t, unsigned> windows;  // watched client windows -> WindowChange bits
  };
  using Listener = std::function<void(const Batch&)>;

  // Connects to the given display, or $DISPLAY when none is given.
  explicit X11Session(Logger& logger, std::optional<std::string> display = std::nullopt);
  ~X11Session();
  X11Session(const X11Session&) = delete;
  X11Session& operator=(const X11Session&) = delete;

  // Connects when not connected (at most one attempt a second). True when connected.
  bool ensureConnected();
  bool isConnected() const { return connection_ != nullptr; }
  // The window manager announces EWMH (_NET_SUPPORTING_WM_CHECK and _NET_SUPPORTED with the
  // client list and the active window). Kept current from root property changes.
  bool ewmhSupported() const { return isConnected() && ewmhSupported_; }

  xcb_connection_t* connection() const { return connection_; }
  const X11Atoms& atoms() const { return atoms_; }
  xcb_window_t root() const { return root_; }
  // The top edge of the primary screen in the y-up space: its height in logical pixels (the
  // root window's height while Qt knows no screen, as in a program without a GUI application).
  double desktopTop() const;
  // The root window's size in device pixels, kept current from its configure events; zero
  // while not connected.
  Size rootSize() const { return {rootWidth_, rootHeight_}; }

  const std::vector<Client>& clients() const { return clients_; }
  xcb_window_t activeWindow() const { return activeWindow_; }
  std::optional<std::int32_t> activePid() const;
  // The process's window that has (or last had) the focus; else its newest window.
  std::optional<xcb_window_t> focusedWindowOf(std::int32_t pid) const;

  [[nodiscard]] std::shared_ptr<void> addListener(Listener listener);
  // Selects structure and property events on the window and on its window-manager frame.
  [[nodiscard]] std::shared_ptr<void> watchWindow(xcb_window_t window);

  // XInput2 raw presses on the root window, shared by every handler of the process; a button
  // press on one of the process's own panels is not passed on. None when the server lacks
  // XInput2 or the session is not connected.
  [[nodiscard]] std::shared_ptr<void> addInputHandler(std::function<void(const InputEvent&)> handler);
  // The left button's presses, moves while pressed and releases, from the same root selection;
  // motion and releases are selected only while such a handler exists.
  [[nodiscard]] std::shared_ptr<void> addLeftButtonHandler(
      std::function<void(const LeftButtonEvent&)> handler);
  // The pointer's device motion (raw motion, so not a warp), from the same root selection;
  // selected only while such a handler or a left-button handler exists.
  [[nodiscard]] std::shared_ptr<void> addMotionHandler(std::function<void()> handler);
  // In the core's y-up space (converted through the screens Qt knows).
  std::optional<Point> pointerLocation();

  // The outer frame of a client window (geometry plus _NET_FRAME_EXTENTS) in logical pixels, its
  // top-left corner relative to the primary screen's top-left (y down), and whether it is
  // minimised. Without Qt screens, device pixels relative to the root. Cached until the next
  // event arrives.
  struct WindowState {
    bool valid = false;
    Point position;
    Size size;
    bool minimized = false;
  };
  WindowState windowState(xcb_window_t window);

  // Call after every reply outside event handling: replies can pull events off the socket,
  // which the socket notifier would then never report.
  void afterReply();
  bool pressIsOnOwnPanel();

  // Handles everything pending now (tests and benchmarks use it to wait without a loop).
  void pump();

 private:
  struct WatchEntry {
    int count = 0;
    xcb_window_t frame = XCB_WINDOW_NONE;
  };

  bool connect();
  void disconnect(bool report);
  void scheduleRetry();
  void schedulePump();
  void handleEvent(xcb_generic_event_t* event);
  void markWindow(xcb_window_t window, unsigned change);
  void rereadRoot(bool supportCheck);
  void readSupport();
  void readClients();
  void readActive();
  void readModifierKeys();
  void selectRoot();
  void updateInputSelection();
  template <typename Handler>
  std::shared_ptr<void> addHandler(std::vector<std::weak_ptr<Handler>>& handlers, Handler handler);
  void selectWindow(xcb_window_t window, std::uint32_t mask);
  xcb_window_t findFrame(xcb_window_t window);
  void unwatch(xcb_window_t window);
  void notify(const Batch& batch);

  Logger& logger_;
  std::optional<std::string> display_;
  xcb_connection_t* connection_ = nullptr;
  std::uint64_t connectionGeneration_ = 0;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  double rootWidth_ = 0;
  double rootHeight_ = 0;
  X11Atoms atoms_;
  bool ewmhSupported_ = false;
  xcb_window_t supportWindow_ = XCB_WINDOW_NONE;
  std::uint8_t xinputOpcode_ = 0;
  bool hasXInput_ = false;
  std::set<std::uint8_t> modifierKeycodes_;

  std::vector<Client> clients_;
  xcb_window_t activeWindow_ = XCB_WINDOW_NONE;
  std::map<std::int32_t, xcb_window_t> lastActive_;

  std::map<xcb_window_t, WatchEntry> watched_;
  std::map<xcb_window_t, xcb_window_t> frameToClient_;

  std::vector<std::weak_ptr<Listener>> listeners_;
  std::vector<std::weak_ptr<std::function<void(const InputEvent&)>>> inputHandlers_;
  std::vector<std::weak_ptr<std::function<void(const LeftButtonEvent&)>>> leftButtonHandlers_;
  std::vector<std::weak_ptr<std::function<void()>>> motionHandlers_;
  std::uint32_t inputMask_ = 0;  // the XInput2 raw events selected on the root window
  bool leftButtonDown_ = false;

  Batch pending_;
  bool pendingAny_ = false;
  bool rootClientsDirty_ = false;
  bool rootActiveDirty_ = false;
  bool rootSupportDirty_ = false;
  bool pumping_ = false;
  bool pumpScheduled_ = false;
  std::uint64_t eventGeneration_ = 0;
  std::map<xcb_window_t, WindowState> stateCache_;  // valid for stateCacheGeneration_ only
  std::uint64_t stateCacheGeneration_ = 0;

  std::chrono::steady_clock::time_point lastAttempt_{};
  bool lossReported_ = false;
  std::unique_ptr<QObject> context_;
  QSocketNotifier* notifier_ = nullptr;  // owned by context_
  QTimer* retryTimer_ = nullptr;         // owned by context_
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pellowynd
