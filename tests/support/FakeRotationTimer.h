/*
 * Holds one action and runs it when the test calls fire(), so no time has to pass. Another
 * schedule() replaces action and interval, and firing keeps both, so the action can be fired
 * repeatedly until cancel().
 */
#pragma once

#include <functional>
#include <optional>
#include <sstream>

#include "core/services/RotationTimerScheduling.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// Records "schedule(<interval>)" and "cancel"; fire() runs the action as a tick would.
class FakeRotationTimer final : public RotationTimerScheduling, public RecordingFake {
 public:
  explicit FakeRotationTimer(std::string name = "timer", std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake(std::move(name), std::move(log)) {}

  void schedule(double seconds, std::function<void()> action) override {
    std::ostringstream text;
    text << "schedule(" << seconds << ")";
    record(text.str());
    interval = seconds;
    action_ = std::move(action);
  }
  void cancel() override {
    record("cancel");
    interval.reset();
    action_ = nullptr;
  }

  bool isScheduled() const { return static_cast<bool>(action_); }
  void fire() {
    // The copy lets the action call schedule() or cancel() on this timer without destroying itself
    // while it runs.
    if (auto action = action_) action();
  }

  std::optional<double> interval;

 private:
  std::function<void()> action_;
};

}  // namespace pellowynd::testing
