#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/wayland/WindowReport.h"
#include "signals/WorkspaceSource.h"

class QTimer;

namespace pellowynd {

// What the compositor helper last told about the session's windows: every managed window, the
// focused one and each process's last focused window. Listeners hear one summary per report.
// Main thread only.
class CompositorWindows {
 public:
  struct Batch {
    bool clientsChanged = false;
    bool activeChanged = false;
    std::set<std::uint64_t> moved;         // frame changed
    std::set<std::uint64_t> stateChanged;  // minimised or restored
  };
  using Listener = std::function<void(const Batch&)>;

  // A window as the rest of the system sees it: the report and its app identity.
  struct Window {
    WindowReport report;
    std::optional<std::string> bundleIdentifier;
  };

  // A compositor sends "no window" between two activations; an absence shorter than this is
  // not passed on.
  static constexpr std::chrono::milliseconds kNoWindowDebounce{150};

  // `executableOf` reads a process's executable (tests give their own).
  explicit CompositorWindows(
      std::function<std::optional<std::string>(std::int32_t)> executableOf = defaultExecutableOf);
  ~CompositorWindows();
  CompositorWindows(const CompositorWindows&) = delete;
  CompositorWindows& operator=(const CompositorWindows&) = delete;

  void reportFocus(const WindowReport& window);
  void reportNoFocus();
  void reportWindows(const std::vector<WindowReport>& windows);
  // The size of the compositor's logical layout, where the helper tells it (KWin's script).
  void reportLayout(Size logical);
  std::optional<Size> layoutSize() const { return layout_; }
  // The helper went away (the compositor restarted or the extension was disabled).
  void reset();

  // Whether a helper has reported since the start or the last reset.
  bool reporting() const { return reporting_; }
  std::vector<ApplicationSnapshot> runningApplications() const;
  std::optional<std::int32_t> activePid() const;
  // The process's focused window, else the one it last had focused.
  std::optional<std::uint64_t> focusedWindowOf(std::int32_t pid) const;
  const Window* window(std::uint64_t id) const;

  [[nodiscard]] std::shared_ptr<void> addListener(Listener listener);

  static std::optional<std::string> defaultExecutableOf(std::int32_t pid);

 private:
  Window identify(const WindowReport& report) const;
  // Stores a window's latest report; records frame and state changes in the batch.
  void store(const WindowReport& report, Batch& batch);
  void applyNoFocus();
  void notify(const Batch& batch);

  std::function<std::optional<std::string>(std::int32_t)> executableOf_;
  std::map<std::uint64_t, Window> windows_;  // by the compositor's window number
  std::vector<std::uint64_t> order_;         // the order windows appeared in
  std::optional<std::uint64_t> focused_;
  std::map<std::int32_t, std::uint64_t> lastFocused_;
  bool reporting_ = false;
  std::optional<Size> layout_;
  std::unique_ptr<QTimer> noFocusTimer_;
  std::vector<std::weak_ptr<Listener>> listeners_;
};

}  // namespace pellowynd
