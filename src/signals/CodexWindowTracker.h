#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "core/services/AccessibilityAuthorizationStatus.h"
#include "core/support/Geometry.h"
#include "core/support/MainQueue.h"
#include "signals/AccessibilityClient.h"
#include "signals/ChangeAnnouncer.h"

namespace pellowynd {

// Follows the focused window of one process and publishes the permission state, the window's
// frame (y upwards) and whether it is minimised. Main thread only.
class CodexWindowTracker {
 public:
  using DesktopTop = std::function<double()>;

  CodexWindowTracker(AccessibilityClient& client, MainQueue& mainQueue, DesktopTop appKitDesktopTop);
  ~CodexWindowTracker();
  CodexWindowTracker(const CodexWindowTracker&) = delete;
  CodexWindowTracker& operator=(const CodexWindowTracker&) = delete;

  AccessibilityAuthorizationStatus authorizationStatus() const { return authorizationStatus_; }
  std::optional<Rect> focusedWindowFrame() const { return focusedWindowFrame_; }
  bool isMinimized() const { return isMinimized_; }
  ChangeAnnouncer& objectWillChange() { return willChange_; }

  std::optional<std::int32_t> pid() const { return pid_; }
  void setPid(std::optional<std::int32_t> pid) { pid_ = pid; }

  // Checks the permission; builds the observation when it holds, tears down when not.
  void updateObservation();
  // Ends tracking and forgets the process.
  void stop();
  void refreshFocusedWindow(bool reregisterNotifications);
  // The observer's handler: refreshes in a later main-thread turn.
  void handle(AccessibilityEvent event);

 private:
  void dropObservation();

  AccessibilityAuthorizationStatus authorizationStatus_ = AccessibilityAuthorizationStatus::unknown;
  std::optional<Rect> focusedWindowFrame_;
  bool isMinimized_ = true;
  AccessibilityClient& client_;
  std::optional<AccessibilityElement> application_;
  std::unique_ptr<Observation> observation_;
  std::optional<AccessibilityElement> focusedWindow_;
  std::optional<std::int32_t> pid_;
  DesktopTop appKitDesktopTop_;
  MainQueue& mainQueue_;
  ChangeAnnouncer willChange_;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pellowynd
