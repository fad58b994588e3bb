/*
 * Runs a repeating action as separate main-queue jobs, each holding a weak pointer to the schedule
 * that posted it.
 */
#include "core/services/DefaultRotationTimer.h"

namespace pellowynd {

void DefaultRotationTimer::schedule(double interval, std::function<void()> action) {
  cancel();
  current_ = std::make_shared<int>(0);
  timer_ = mainQueue_.scheduleRepeating(
      MainQueue::Duration(interval),
      [&queue = mainQueue_, generation = std::weak_ptr<int>(current_), action = std::move(action)] {
        // The job owns a copy of the action, so the action may replace or cancel this timer while
        // it runs.
        queue.post([generation, action] {
          if (!generation.expired()) action();
        });
      });
}

void DefaultRotationTimer::cancel() {
  timer_.reset();
  current_.reset();
}

}  // namespace pellowynd
