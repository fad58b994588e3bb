/*
 * Passes input samples on to a handler and reports idle when none has arrived for the threshold.
 * The monitor feeds handleActivity(), the repeating timer drives idleTick(), and the two share
 * lastActivity_ and idleSent_. Each start() begins with a stop(), so jobs queued for an earlier
 * run find their token expired.
 */
#include "signals/DefaultInteractionEvents.h"

namespace pellowynd {

DefaultInteractionEvents::DefaultInteractionEvents(InputMonitorSource& input, MainQueue& mainQueue,
                                                   const Clock& clock, FrontmostReader isCodexFrontmost,
                                                   double threshold)
    : input_(input),
      mainQueue_(mainQueue),
      clock_(clock),
      isCodexFrontmost_(std::move(isCodexFrontmost)),
      lastActivity_(clock.uptime()),
      threshold_(threshold) {}

DefaultInteractionEvents::~DefaultInteractionEvents() {
  stop();
}

void DefaultInteractionEvents::start(double threshold, std::function<void(const ActivitySample&)> onActivity,
                                     std::function<void()> onIdle, std::function<void()> onTick) {
  stop();
  current_ = std::make_shared<int>(0);
  threshold_ = threshold;
  // Idle time counts from the start, not from input seen in an earlier run.
  lastActivity_ = clock_.uptime();
  idleSent_ = false;
  onActivity_ = std::move(onActivity);
  onIdle_ = std::move(onIdle);
  onTick_ = std::move(onTick);
  monitor_ = std::make_unique<GlobalActivityMonitor>(
      input_, mainQueue_,
      [this, generation = std::weak_ptr<int>(current_)](const ActivitySample& sample) {
        if (!generation.expired()) handleActivity(sample);
      },
      isCodexFrontmost_);
  monitor_->start();
  timer_ = mainQueue_.scheduleRepeating(MainQueue::Duration(kTickInterval), [this] { idleTick(); });
}

void DefaultInteractionEvents::stop() {
  if (monitor_) monitor_->stop();
  monitor_.reset();
  timer_.reset();
  current_.reset();
}

void DefaultInteractionEvents::handleActivity(const ActivitySample& sample) {
  lastActivity_ = sample.timestamp;
  ActivitySample passed = sample;
  if (idleSent_) {
    idleSent_ = false;
    // Only the type changes; the first sample after idle keeps its timestamp and cursor location.
    passed.type = ActivitySample::EventType::activityResumed;
  }
  if (onActivity_) onActivity_(passed);
}

void DefaultInteractionEvents::idleTick() {
  // The job holds its own copy of the handler, so a later start() cannot swap it.
  mainQueue_.post([generation = std::weak_ptr<int>(current_), onTick = onTick_] {
    if (!generation.expired() && onTick) onTick();
  });
  // Without an installed monitor no input can ever end an idle period, so none is reported.
  if (!isMonitorInstalled() || idleSent_) return;
  // With a threshold of 300 and last activity at 1000, the first tick at uptime 1300 or later
  // reports idle.
  if (clock_.uptime() - lastActivity_ >= threshold_) {
    idleSent_ = true;
    if (onIdle_) onIdle_();
  }
}

}  // namespace pellowynd
