#pragma once

#include <functional>
#include <memory>

#include "core/services/RotationTimerScheduling.h"
#include "core/support/MainQueue.h"

namespace pellowynd {

// A rotation timer on the main queue. Each tick posts the action as a job of its own; a job
// posted before the timer was replaced or cancelled does nothing when it runs.
class DefaultRotationTimer final : public RotationTimerScheduling {
 public:
  explicit DefaultRotationTimer(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

  void schedule(double interval, std::function<void()> action) override;
  void cancel() override;

 private:
  MainQueue& mainQueue_;
  std::unique_ptr<Timer> timer_;
  // Replaced at every schedule and cancel; a queued job runs only while its own is current.
  std::shared_ptr<int> current_;
};

}  // namespace pellowynd
