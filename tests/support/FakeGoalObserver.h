/*
 * Replaces polling with a handler that the test calls itself. start() keeps the handler, stop()
 * drops it, and deliver() does nothing unless one is held. The baseline calls just log and answer,
 * and they work without a start.
 */
#pragma once

#include <functional>

#include "core/services/GoalObserving.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// resetBaseline() and resumeBaseline() answer with `baselineResult`; deliver() hands a poll result to the handler.
class FakeGoalObserver final : public GoalObserving, public RecordingFake {
 public:
  explicit FakeGoalObserver(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("goals", std::move(log)) {}

  Status<GoalStatusObserverError> baselineResult = Unit{};

  void start(std::function<void(const GoalPollResult&)> onResult) override {
    record("start");
    onResult_ = std::move(onResult);
  }
  void stop() override {
    record("stop");
    onResult_ = nullptr;
  }
  Status<GoalStatusObserverError> resetBaseline() override {
    record("resetBaseline");
    return baselineResult;
  }
  Status<GoalStatusObserverError> resumeBaseline() override {
    record("resumeBaseline");
    return baselineResult;
  }

  bool isPolling() const { return static_cast<bool>(onResult_); }
  void deliver(const GoalPollResult& result) {
    // Calls a copy, so a handler that calls stop() does not destroy the function it is running in.
    if (auto handler = onResult_) handler(result);
  }

 private:
  std::function<void(const GoalPollResult&)> onResult_;
};

}  // namespace pellowynd::testing
