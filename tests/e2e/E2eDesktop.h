#pragma once

#include <sys/types.h>

#include <QImage>
#include <QRect>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/XvfbServer.h"

namespace pellowynd::testing {

// The program installed into a temporary prefix with `cmake --install`, once per test program.
const std::filesystem::path& installedPrefix();

// Polls `done` every 50 ms until it holds or the time is up; returns `done()`.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// One run of the real program, started as a user would: its own environment (HOME and the XDG
// folders of the test desktop), output into a log file, killed with the test program.
class ProgramRun {
 public:
  ProgramRun(const std::filesystem::path& program, const std::vector<std::string>& arguments,
             const std::vector<std::string>& environment, const std::filesystem::path& log);
  ~ProgramRun();
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;

  pid_t pid() const { return pid_; }
  bool running();
  // Waits for the end; the exit code, or none when it did not end in time or died by a signal.
  std::optional<int> waitForExit(std::chrono::milliseconds timeout);
  std::optional<int> exitCode() const { return exitCode_; }
  bool signalled() const { return signalled_; }
  void signal(int number);

 private:
  pid_t pid_ = -1;
  bool ended_ = false;
  bool signalled_ = false;
  std::optional<int> exitCode_;
};

// Xvfb with openbox, optionally a tray host, the Codex look-alike window, and the installed
// program started on it.
class E2eDesktop {
 public:
  E2eDesktop();
  ~E2eDesktop();

  XvfbServer& server() { return server_; }
  bool available() const { return server_.available() && windowManagerReady_; }
  const std::filesystem::path& home() const { return server_.home(); }
  std::filesystem::path dataFolder() const { return home() / ".local/share/Pellowynd"; }
  std::filesystem::path configFolder() const { return home() / ".config"; }

  // trayer at the top right corner, 200 × 32 pixels; waits until it owns the tray selection.
  bool startTrayHost();
  QRect trayArea() const { return {1080, 0, 200, 32}; }

  // A window of another application (or Codex), made frontmost: its X id (empty when it did not
  // appear) and its process.
  struct Window {
    std::string id;
    pid_t pid = -1;
  };
  Window openWindow(const QRect& frame, const std::string& identifier = "com.openai.codex",
                    const std::string& title = "Codex");
  // The same window as a Linux build of an Electron app shows it: WM_CLASS (instance, class),
  // from a process whose executable is `program` (a copy of the helper window, see
  // copyOfWindowHelper).
  Window openAppWindow(const QRect& frame, const std::filesystem::path& program, const std::string& instance,
                       const std::string& wmClass, const std::string& title);
  // A copy of the helper window's program at `path` (made executable), for a process of that name.
  static void copyOfWindowHelper(const std::filesystem::path& path);
  void closeWindow(const Window& window);
  bool activate(const std::string& window);
  // The outer frame of a window: the client grown by _NET_FRAME_EXTENTS.
  std::optional<QRect> outerFrame(const std::string& window);

  // Starts the installed program (or `program`); `extraEnvironment` as NAME=value.
  std::unique_ptr<ProgramRun> launch(const std::vector<std::string>& arguments = {},
                                     const std::vector<std::string>& extraEnvironment = {},
                                     std::optional<std::filesystem::path> program = std::nullopt);
  std::string logOf(const ProgramRun& run) const;

  // The visible top-level windows of a process, with their geometry and title.
  struct WindowInfo {
    std::string id;
    QRect geometry;
    std::string title;
  };
  // Clicks the left button at a point of the screen.
  void click(const QPoint& point);
  // The program's icon in the tray: a visible window of its own inside the tray's area.
  std::optional<QRect> trayIconOf(pid_t pid);
  // Opens the tray menu and clicks the item at this fraction of its height: its three items,
  // "Open Tovrel…", "Settings…" and "Quit", are evenly spread. A click, since a window of the
  // program may hold the keyboard. False when the menu did not open.
  static constexpr double kOpenTovrel = 0.15, kSettings = 0.5, kQuit = 0.85;
  // `itemClicked`, when given, receives the moment just before the item's click.
  bool chooseFromTrayMenu(pid_t pid, const QRect& icon, double height,
                          std::chrono::steady_clock::time_point* itemClicked = nullptr);

  // Closes the visible window whose title matches `titlePattern` as a user does: the window
  // manager's Alt+F4, which asks the window to close (`windowclose` would destroy the X window
  // behind the program's back). Alt is let go afterwards, or the window manager would take the
  // next click as the start of a window move.
  void closeWithWindowManager(const std::string& titlePattern);

  // The processes a program started (its window program).
  static std::vector<pid_t> childrenOf(pid_t pid);
  std::vector<WindowInfo> visibleWindowsOf(pid_t pid);
  // A command's standard output (run on this display).
  std::string output(const std::string& command);
  QImage screenshot();

 private:
  XvfbServer server_{1280, 800};
  bool windowManagerReady_ = false;
  Window spawnWindow(const std::string& command, const std::string& title);

  std::vector<std::string> environment_;
  int runs_ = 0;
};

// Whether `pixel` is within `tolerance` of `rgb` in every channel.
bool nearColour(QRgb pixel, QRgb rgb, int tolerance = 12);
// How many pixels of `image` inside `area` are within `tolerance` of `rgb` in every channel.
int countPixels(const QImage& image, const QRect& area, QRgb rgb, int tolerance = 12);
// The bounding box of those pixels; none when fewer than `least`.
std::optional<QRect> areaOf(const QImage& image, const QRect& area, QRgb rgb, int least = 20, int tolerance = 12);

}  // namespace pellowynd::testing
