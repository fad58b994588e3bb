#include "signals/DefaultGoalObserver.h"

#include <mutex>

namespace pellowynd {

DefaultGoalObserver::DefaultGoalObserver(std::filesystem::path databaseURL, MainQueue& mainQueue,
                                         Logger& logger)
    : observer_(std::move(databaseURL), logger), mainQueue_(mainQueue) {}

void DefaultGoalObserver::start(std::function<void(const GoalPollResult&)> onResult) {
  stop();
  current_ = std::make_shared<int>(0);
  timer_ = mainQueue_.scheduleRepeating(
      MainQueue::Duration(kPollInterval),
      [this, &queue = mainQueue_, generation = std::weak_ptr<int>(current_), onResult = std::move(onResult)] {
        queue.post([this, generation, onResult] {
          if (generation.expired()) return;
          onResult(observer_.poll());
        });
      });
}

void DefaultGoalObserver::stop() {
  timer_.reset();
  current_.reset();
}

Status<GoalStatusObserverError> DefaultGoalObserver::resetBaseline() {
  std::lock_guard lock(observer_.stateLock());
  const auto identity = observer_.fileIdentity();
  if (!identity) {
    observer_.noteFailedBaseline();
    return fail(identity.error());
  }
  return observer_.resetBaseline(identity.value());
}

Status<GoalStatusObserverError> DefaultGoalObserver::resumeBaseline() {
  std::lock_guard lock(observer_.stateLock());
  const auto identity = observer_.fileIdentity();
  if (!identity) return fail(identity.error());
  return observer_.resumeBaseline(identity.value());
}

}  // namespace pellowynd
