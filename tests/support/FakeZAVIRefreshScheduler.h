/*
 * Keeps the latest scheduled action until the test calls fire(); scheduling again replaces it and
 * cancel() drops it.
 */
#pragma once

#include <functional>

#include "core/services/ZAVIRefreshScheduling.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

class FakeZAVIRefreshScheduler final : public ZAVIRefreshScheduling, public RecordingFake {
 public:
  explicit FakeZAVIRefreshScheduler(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("refreshScheduler", std::move(log)) {}

  void schedule(std::function<void()> action) override {
    record("schedule");
    action_ = std::move(action);
  }
  void cancel() override {
    record("cancel");
    action_ = nullptr;
  }

  bool isScheduled() const { return static_cast<bool>(action_); }
  void fire() {
    // Calls a copy, so an action that schedules or cancels does not destroy itself while running.
    if (auto action = action_) action();
  }

 private:
  std::function<void()> action_;
};

}  // namespace pellowynd::testing
