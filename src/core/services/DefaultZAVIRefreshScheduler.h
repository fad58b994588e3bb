#pragma once

#include <functional>
#include <memory>

#include "core/services/ZAVIRefreshScheduling.h"
#include "core/support/MainQueue.h"

namespace pellowynd {

// The daily refresh timer on the main queue; the action runs inside the tick.
class DefaultZAVIRefreshScheduler final : public ZAVIRefreshScheduling {
 public:
  explicit DefaultZAVIRefreshScheduler(MainQueue& mainQueue) : mainQueue_(mainQueue) {}

  void schedule(std::function<void()> action) override;
  void cancel() override { timer_.reset(); }

 private:
  MainQueue& mainQueue_;
  std::unique_ptr<Timer> timer_;
};

}  // namespace pellowynd
