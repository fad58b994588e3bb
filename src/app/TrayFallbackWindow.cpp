#include "app/TrayFallbackWindow.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace pellowynd {

TrayFallbackWindow::TrayFallbackWindow(bool startedAtLogin, std::optional<std::filesystem::path> sessionMark,
                                       Hooks hooks, std::chrono::milliseconds recheck, QObject* parent)
    : QObject(parent), startedAtLogin_(startedAtLogin), sessionMark_(std::move(sessionMark)), hooks_(std::move(hooks)) {
  recheck_.setSingleShot(true);
  recheck_.setInterval(recheck);
  connect(&recheck_, &QTimer::timeout, this, &TrayFallbackWindow::consider);
}

void TrayFallbackWindow::trayHostMissing() {
  if (startedAtLogin_) return;
  consider();
}

void TrayFallbackWindow::consider() {
  if (shownThisSession()) return;
  if (hooks_.trayAvailable && hooks_.trayAvailable()) return;
  // An unset hook counts as "no", so without this one the window opens at once.
  if (hooks_.supportedAppFrontmost && hooks_.supportedAppFrontmost()) {
    // Taking the focus from the app the user works in would hide our own panels; wait.
    recheck_.start();
    return;
  }
  // The mark comes before the hook, so a nested consider finds the window already counted as
  // shown.
  markShown();
  if (hooks_.openWindow) hooks_.openWindow();
}

bool TrayFallbackWindow::shownThisSession() const {
  if (shown_) return true;
  std::error_code error;
  // The error_code overload does not throw; a failed lookup reads as not shown.
  return sessionMark_ && std::filesystem::exists(*sessionMark_, error);
}

void TrayFallbackWindow::markShown() {
  shown_ = true;
  if (!sessionMark_) return;
  // Only the file's existence matters, so nothing is written. If the open fails, shown_ still
  // holds for this process.
  const int fd = ::open(sessionMark_->c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

std::optional<std::filesystem::path> TrayFallbackWindow::defaultSessionMark() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return std::nullopt;
  std::error_code error;
  if (!std::filesystem::is_directory(runtime, error)) return std::nullopt;
  return std::filesystem::path(runtime) / "pellowynd-window-shown";
}

}  // namespace pellowynd
