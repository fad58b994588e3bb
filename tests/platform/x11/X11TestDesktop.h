#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pellowynd::testing {

// The test's own X client. It plays the window manager where a test needs one (the EWMH root
// properties) and makes the application windows, each with WM_CLASS and _NET_WM_PID.
class X11TestDesktop {
 public:
  X11TestDesktop();
  ~X11TestDesktop();
  X11TestDesktop(const X11TestDesktop&) = delete;
  X11TestDesktop& operator=(const X11TestDesktop&) = delete;

  bool ok() const { return connection_ != nullptr; }
  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }
  xcb_atom_t atom(const char* name);

  // Announces an EWMH window manager (check window, _NET_SUPPORTED); retire() withdraws it.
  void becomeWindowManager();
  void retireWindowManager();

  struct WindowSpec {
    std::int32_t pid = 0;
    std::string wmInstance;
    std::string wmClass;
    std::string gtkApplicationId;  // empty: not set
    int x = 0, y = 0, width = 400, height = 300;
    bool white = false;  // a white background; otherwise none (the server leaves it unpainted)
  };
  xcb_window_t createWindow(const WindowSpec& spec, bool map = true);
  void destroyWindow(xcb_window_t window);
  void setText(xcb_window_t window, const char* property, const std::string& value);
  void removeProperty(xcb_window_t window, const char* property);

  // The window-manager side of the desktop: the client list and the active window.
  void setClientList(const std::vector<xcb_window_t>& windows);
  void setActive(xcb_window_t window);
  void setFrameExtents(xcb_window_t window, std::uint32_t left, std::uint32_t right, std::uint32_t top,
                       std::uint32_t bottom);
  void setHidden(xcb_window_t window, bool hidden);
  void move(xcb_window_t window, int x, int y);
  void resize(xcb_window_t window, int width, int height);
  // The window manager's frame of a reparented client: the root's child that holds it (a
  // manager may nest the client deeper, as icewm does), border included, in root pixels with y
  // downwards. None while the client is not reparented.
  struct DeviceRect {
    double x = 0, y = 0, width = 0, height = 0;
  };
  std::optional<DeviceRect> managerFrame(xcb_window_t client);
  void flush() { xcb_flush(connection_); }
  // Round trip, so that everything sent has been handled by the server.
  void sync();

 private:
  void setCardinals(xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                    const std::vector<std::uint32_t>& v);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_window_t check_ = XCB_WINDOW_NONE;
};

// Runs the Qt event loop until the condition holds or the time-out passes. True when it held.
bool spinUntil(const std::function<bool()>& condition, int timeoutMs = 30000);

// Runs a command (xdotool) and returns its exit status.
int run(const std::string& command);

}  // namespace pellowynd::testing
