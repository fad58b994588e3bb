/*
 * Reports a window frame and an authorization status set by the test, and remembers which process
 * is tracked. start() stores pid and handler, replacing earlier ones, and stop() clears both;
 * neither touches the frame or status. A test sets a new frame first and then calls changed(), so
 * that the handler reads the new value.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/services/WindowTracking.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

class FakeWindowTracker final : public WindowTracking, public RecordingFake {
 public:
  explicit FakeWindowTracker(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("tracker", std::move(log)) {}

  std::optional<Rect> frame;
  AccessibilityAuthorizationStatus status = AccessibilityAuthorizationStatus::unknown;

  std::optional<Rect> focusedWindowFrame() const override { return frame; }
  AccessibilityAuthorizationStatus authorizationStatus() const override { return status; }

  void start(std::int32_t processIdentifier, std::function<void()> onChange) override {
    record("start(" + std::to_string(processIdentifier) + ")");
    trackedPID = processIdentifier;
    onChange_ = std::move(onChange);
  }
  void stop() override {
    record("stop");
    trackedPID.reset();
    onChange_ = nullptr;
  }

  // Calls the change handler, as the deferred announcement would; nothing while stopped.
  void changed() {
    if (onChange_) onChange_();
  }

  // Holds a value only between start() and stop(), so a test can check for tracking without
  // searching the log.
  std::optional<std::int32_t> trackedPID;

 private:
  std::function<void()> onChange_;
};

}  // namespace pellowynd::testing
