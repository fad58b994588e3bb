#pragma once

#include <functional>
#include <memory>

#include "core/services/InteractionEventObserving.h"
#include "core/support/Clock.h"
#include "core/support/MainQueue.h"
#include "signals/GlobalActivityMonitor.h"
#include "signals/InputMonitorSource.h"

namespace pellowynd {

// Serves InteractionEventObserving with a GlobalActivityMonitor and a tick of 0.25 s that also
// detects idle periods. Activity times are seconds of system uptime.
class DefaultInteractionEvents final : public InteractionEventObserving {
 public:
  static constexpr double kTickInterval = 0.25;           // seconds
  static constexpr double kDefaultIdleThreshold = 300.0;  // seconds

  using FrontmostReader = GlobalActivityMonitor::FrontmostReader;

  // The source, queue and clock must outlive the adapter.
  DefaultInteractionEvents(InputMonitorSource& input, MainQueue& mainQueue, const Clock& clock,
                           FrontmostReader isCodexFrontmost, double threshold = kDefaultIdleThreshold);
  ~DefaultInteractionEvents() override;

  void start(double threshold, std::function<void(const ActivitySample&)> onActivity,
             std::function<void()> onIdle, std::function<void()> onTick) override;
  void stop() override;

  // The monitor's activity: ends the idle period and passes the sample on (as activityResumed
  // when idle had been reported).
  void handleActivity(const ActivitySample& sample);
  // One tick: posts the tick job, then reports idle once per period without input.
  void idleTick();

  bool isMonitorInstalled() const { return monitor_ && monitor_->isInstalled(); }
  bool idleSent() const { return idleSent_; }
  double lastActivity() const { return lastActivity_; }

 private:
  InputMonitorSource& input_;
  MainQueue& mainQueue_;
  const Clock& clock_;
  const FrontmostReader isCodexFrontmost_;
  std::unique_ptr<GlobalActivityMonitor> monitor_;
  std::unique_ptr<Timer> timer_;
  double lastActivity_;
  double threshold_;
  bool idleSent_ = false;
  std::function<void(const ActivitySample&)> onActivity_;
  std::function<void()> onIdle_;
  std::function<void()> onTick_;
  std::shared_ptr<int> current_;  // replaced at every start and stop
};

}  // namespace pellowynd
