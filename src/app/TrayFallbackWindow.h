#pragma once

#include <QObject>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

namespace pellowynd {

// Without a tray host the tray icon cannot be seen, so the management window stands in for it
// once: never at a start at login (the desktop started the program, the user did not ask for a
// window), never over a supported app that has the focus (it waits until the user leaves it),
// and once per login session (a mark in the session's runtime folder). Main thread only.
class TrayFallbackWindow final : public QObject {
 public:
  struct Hooks {
    std::function<bool()> trayAvailable;          // a tray host shows the icon after all
    std::function<bool()> supportedAppFrontmost;  // Codex or Claude has the focus
    std::function<void()> openWindow;             // the management window, as the menu opens it
  };
  static constexpr std::chrono::milliseconds kRecheck{1000};

  // `sessionMark`: the file that says the window was shown in this session; none keeps the
  // mark in this process only.
  TrayFallbackWindow(bool startedAtLogin, std::optional<std::filesystem::path> sessionMark, Hooks hooks,
                     std::chrono::milliseconds recheck = kRecheck, QObject* parent = nullptr);

  // The tray host's grace period ended without one.
  void trayHostMissing();

  // $XDG_RUNTIME_DIR/pellowynd-window-shown, when that folder is usable.
  static std::optional<std::filesystem::path> defaultSessionMark();

 private:
  void consider();
  bool shownThisSession() const;
  void markShown();

  bool startedAtLogin_;
  std::optional<std::filesystem::path> sessionMark_;
  Hooks hooks_;
  bool shown_ = false;
  QTimer recheck_;
};

}  // namespace pellowynd
