#pragma once

#include <QImage>
#include <QRect>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "E2eDesktop.h"
#include "support/TempDir.h"

namespace pellowynd::testing {

// A headless Wayland session of the test's own, GNOME Shell or KWin: its own session bus (and
// an empty system bus where logind would otherwise be asked), HOME, XDG folders and runtime
// folder, one virtual monitor, XWayland for X11 clients. On GNOME Shell, extensions come from
// `extensionRoots` (folders that hold share/gnome-shell/extensions) and a test-only one that
// opens the shell's Eval and screenshot interfaces; `enabled` lists the UUIDs the session starts
// with. On KWin the test drives windows with short scripts of its own; `kwinConfig` is the
// session's kwinrc, written before KWin starts. Everything it starts
// dies with the test program.
class WaylandSession {
 public:
  enum class Compositor { gnomeShell, kwin };

  WaylandSession(Compositor compositor, const std::vector<std::filesystem::path>& extensionRoots = {},
                 const std::vector<std::string>& enabled = {}, int width = 1600, int height = 1000,
                 const std::vector<std::string>& compositorArguments = {}, const std::string& kwinConfig = {});
  ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  bool available() const { return ready_; }
  const std::string& failure() const { return failure_; }
  const std::filesystem::path& home() const { return home_; }
  const std::string& busAddress() const { return busAddress_; }
  // Where the compositor's Wayland socket, "wayland-0", is.
  const std::filesystem::path& runtimeDir() const { return runtime_; }
  std::string log() const;

  // The environment of a client of this session: its folders, bus, Wayland socket and X display.
  std::vector<std::string> environment(const std::vector<std::string>& extra = {}) const;
  // A program run in the session, its output into a log in the session's folder.
  std::unique_ptr<ProgramRun> start(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                    const std::vector<std::string>& extra = {});
  // An X11 tray host (trayer) at the top right, so the program starts in the tray as it would
  // under a desktop's tray; none when it did not map.
  std::unique_ptr<ProgramRun> startTrayHost();
  // A command's standard output, run in the session's environment.
  std::string output(const std::string& command) const;

  // Runs JavaScript in the compositor (GNOME Shell's Eval, or a KWin script that prints its
  // result); the result as text, none when refused or silent.
  std::optional<std::string> eval(const std::string& script) const;
  // Windows by their class (a Wayland client's app id): the outer frame of the first one, and
  // what the compositor does to it.
  std::optional<QRect> frameOf(const std::string& wmClass) const;
  bool activate(const std::string& wmClass) const;
  void move(const std::string& wmClass, const QPoint& to) const;
  void moveResize(const std::string& wmClass, const QRect& frame) const;
  void setMinimized(const std::string& wmClass, bool minimized) const;
  // The composed screen, as the compositor's screenshot interface gives it.
  QImage screenshot();

  // The visible X11 windows of a process on the session's XWayland display.
  std::vector<QRect> visibleX11WindowsOf(pid_t pid) const;

 private:
  std::string windowScript(const std::string& wmClass, const std::string& body) const;

  Compositor compositor_;
  TempDir folder_;
  std::filesystem::path home_;
  std::filesystem::path runtime_;
  std::string dataDirs_;
  std::string busAddress_;
  std::string systemBusAddress_;
  std::string display_;
  std::string xauthority_;
  std::unique_ptr<ProgramRun> systemBus_;
  std::unique_ptr<ProgramRun> bus_;
  std::unique_ptr<ProgramRun> shell_;
  mutable int scripts_ = 0;
  bool ready_ = false;
  std::string failure_;
  int runs_ = 0;
};

#define PELLOWYND_REQUIRE_SESSION(session)                                          \
  do {                                                                              \
    if (!(session).available()) {                                                   \
      if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") {    \
        FAIL() << "a Wayland compositor is required under CI: " << (session).failure(); \
      }                                                                             \
      GTEST_SKIP() << "no Wayland compositor: " << (session).failure();            \
    }                                                                               \
  } while (false)

}  // namespace pellowynd::testing
