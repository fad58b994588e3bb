#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/services/WindowTracking.h"
#include "core/support/MainQueue.h"
#include "signals/CodexWindowTracker.h"

namespace pellowynd {

// Serves WindowTracking through a CodexWindowTracker. While started it re-checks the permission
// once a second, so that a permission granted later takes effect and a revoked one is noticed.
class DefaultWindowTracker final : public WindowTracking {
 public:
  static constexpr double kAuthorizationInterval = 1.0;  // seconds

  DefaultWindowTracker(AccessibilityClient& client, MainQueue& mainQueue,
                       CodexWindowTracker::DesktopTop desktopTop);

  std::optional<Rect> focusedWindowFrame() const override { return tracker_.focusedWindowFrame(); }
  AccessibilityAuthorizationStatus authorizationStatus() const override {
    return tracker_.authorizationStatus();
  }

  void start(std::int32_t processIdentifier, std::function<void()> onChange) override;
  void stop() override;

  CodexWindowTracker& tracker() { return tracker_; }

 private:
  CodexWindowTracker tracker_;
  MainQueue& mainQueue_;
  std::vector<std::shared_ptr<void>> cancellables_;
  std::unique_ptr<Timer> authorizationTimer_;
  // Replaced at every start and stop; queued work runs only while its own is current.
  std::shared_ptr<int> current_;
};

}  // namespace pellowynd
