#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "core/services/GoalObserving.h"
#include "core/support/Logger.h"
#include "core/support/MainQueue.h"
#include "signals/GoalStatusObserver.h"

namespace pellowynd {

// Serves GoalObserving through a GoalStatusObserver of the goal database, polled once a second.
class DefaultGoalObserver final : public GoalObserving {
 public:
  static constexpr double kPollInterval = 1.0;  // seconds

  // The logger must outlive the adapter.
  DefaultGoalObserver(std::filesystem::path databaseURL, MainQueue& mainQueue, Logger& logger);

  void start(std::function<void(const GoalPollResult&)> onResult) override;
  void stop() override;
  Status<GoalStatusObserverError> resetBaseline() override;
  Status<GoalStatusObserverError> resumeBaseline() override;

  GoalStatusObserver& observer() { return observer_; }

 private:
  GoalStatusObserver observer_;
  MainQueue& mainQueue_;
  std::unique_ptr<Timer> timer_;
  std::shared_ptr<int> current_;  // replaced at every start and stop
};

}  // namespace pellowynd
