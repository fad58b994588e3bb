// Following the supported app, which signal sources run when, what their results ask for, and
// the user's pause.
#include "core/coordinator/AppCoordinator.h"
#include "core/coordinator/FailureText.h"
#include "core/coordinator/GoalReactionEvent.h"

namespace pellowynd {
namespace {

TovrelReactionEvent reactionEvent(CodexTaskActivityEvent::Kind kind) {
  switch (kind) {
    case CodexTaskActivityEvent::Kind::chatCreated:
      return TovrelReactionEvent::chatCreated;
    case CodexTaskActivityEvent::Kind::promptSubmitted:
      return TovrelReactionEvent::promptSubmitted;
    case CodexTaskActivityEvent::Kind::responseCompleted:
      break;
  }
  return TovrelReactionEvent::responseCompleted;
}

constexpr const char* kClaudeTaskText =
    "Claude task reactions unavailable (no supported local lifecycle signal)";
constexpr const char* kClaudeGoalText = "Claude goal reactions unavailable (no supported local goal signal)";

}  // namespace

void AppCoordinator::applicationStateChanged() {
  // A change delivered through the main queue after stop() finds nothing to do.
  if (!started_) return;
  const bool running = d_.observer->isRunning();
  const bool frontmost = d_.observer->isFrontmost();
  const std::optional<TovrelDesktopApplication> active = d_.observer->activeApplication();
  const bool becameRunning = running && !wasRunning_;
  const bool becameFrontmost = frontmost && (!wasFrontmost_ || active != wasActiveApplication_);
  d_.state->setActiveDesktopApplication(active);

  if (wasFrontmost_ && !frontmost) {
    // Outside reaction mode the persistent asset stays for the app's return.
    const bool zavi = settings().mode == TovrelMode::zavi;
    hideReaction(zavi);
    d_.interaction->handleActivity(
        {ActivitySample::EventType::codexDeactivated, d_.clock->uptime(), std::nullopt});
    if (zavi) dismissIfHidden();
  }
  // The persistent asset also stays for a relaunch of the app.
  if (wasRunning_ && !running) hideReaction(settings().mode == TovrelMode::zavi);

  const std::optional<std::int32_t> pid = d_.observer->processIdentifier();
  if (trackedPID_ != pid) {
    if (trackedPID_) d_.tracker->stop();
    trackedPID_ = pid;
    if (pid) d_.tracker->start(*pid, callIfCoordinatorAliveWithFalse(&AppCoordinator::updatePresentation));
  }

  wasRunning_ = running;
  wasFrontmost_ = frontmost;
  wasActiveApplication_ = active;

  startSignalObservers();
  scheduleCharacterRotation();
  updatePresentation(false);

  if (becameRunning) {
    requestReaction(TovrelReactionEvent::codexLaunched);
  } else if (becameFrontmost) {
    requestReaction(TovrelReactionEvent::codexActivated);
  }
}

void AppCoordinator::startSignalObservers() {
  const TovrelSettings& s = settings();
  observationRetryTimer_.reset();
  const bool observing =
      started_ && s.mode != TovrelMode::paused && !d_.state->isPaused() && d_.observer->isRunning();
  if (!observing || s.mode != TovrelMode::persistent) cancelRotation();
  if (d_.goals) d_.goals->stop();
  stopTaskActivity();
  if (d_.interactionEvents) d_.interactionEvents->stop();
  d_.state->setGoalStatusAvailable(false);
  d_.state->setGoalStatusText(s.goalReactionsEnabled ? "Goal reactions inactive" : "Goal reactions disabled");

  if (!observing) return;
  if (s.mode == TovrelMode::persistent) {
    keepRotating();
    return;
  }
  const std::optional<TovrelDesktopApplication> active = d_.observer->activeApplication();
  if (d_.observer->isFrontmost()) {
    if (d_.interactionEvents) {
      d_.interactionEvents->start(s.idleThreshold,
                                  callIfCoordinatorAlive(&AppCoordinator::handleActivitySample),
                                  callIfCoordinatorAlive(&AppCoordinator::handleIdle),
                                  callIfCoordinatorAlive(&AppCoordinator::handleInteractionTick));
    }
    if (active == TovrelDesktopApplication::codex) {
      startTaskActivity(false);
    } else if (active == TovrelDesktopApplication::claude) {
      d_.state->setTaskReactionStatusText(kClaudeTaskText);
    }
  }
  if (active != TovrelDesktopApplication::codex) {
    // Only Claude is named; with no supported app active the inactive text stays.
    if (active == TovrelDesktopApplication::claude) d_.state->setGoalStatusText(kClaudeGoalText);
    return;
  }
  if (!d_.goals || !s.goalReactionsEnabled) return;
  startGoalObservation(false);
}

// After a failure (`resume`), the baseline keeps what was known before it, so that a goal that
// changed since is still reported.
void AppCoordinator::startGoalObservation(bool resume) {
  const auto baseline = resume ? d_.goals->resumeBaseline() : d_.goals->resetBaseline();
  if (!baseline.ok()) {
    d_.state->setGoalStatusText("Goal database unavailable: " + failureText(baseline.error()));
    scheduleObservationRetry();
    return;
  }
  d_.state->setGoalStatusAvailable(true);
  d_.state->setGoalStatusText("Goal reactions available");
  d_.goals->start(callIfCoordinatorAlive(&AppCoordinator::handleGoalPollResult));
}

// Observation that failed comes back by itself while Codex stays frontmost: a database locked or
// replaced at the wrong moment must not end task and goal reactions until the user switches apps.
void AppCoordinator::scheduleObservationRetry() {
  if (observationRetryTimer_) return;
  observationRetryTimer_ = d_.mainQueue->scheduleOnce(MainQueue::Duration(kObservationRetryInterval),
                                                      callIfCoordinatorAlive(&AppCoordinator::retryObservation));
}

void AppCoordinator::retryObservation() {
  observationRetryTimer_.reset();
  const TovrelSettings& s = settings();
  if (!started_ || s.mode != TovrelMode::zavi || d_.state->isPaused() || !d_.observer->isRunning() ||
      !d_.observer->isFrontmost() || d_.observer->activeApplication() != TovrelDesktopApplication::codex)
    return;
  if (!isTaskActivityRunning_ && d_.taskActivity) {
    startTaskActivity(true);
  } else if (taskActivityFailedAt_) {
    // Failed polls report twice a second; none for a while means the observer reads again.
    if (d_.clock->uptime() - *taskActivityFailedAt_ < 1.0) {
      scheduleObservationRetry();
    } else {
      taskActivityFailedAt_.reset();
      d_.state->setTaskReactionStatusText("Task reactions available");
    }
  }
  if (d_.goals && s.goalReactionsEnabled && !d_.state->goalStatusAvailable()) startGoalObservation(true);
}

void AppCoordinator::startTaskActivity(bool resume) {
  if (!d_.taskActivity) {
    d_.state->setTaskReactionStatusText("Task reactions unavailable");
    return;
  }
  isTaskActivityRunning_ = true;
  taskActivityFailedAt_.reset();
  d_.state->setTaskReactionStatusText("Task reactions available");
  startingTaskActivity_ = true;
  auto callback = callIfCoordinatorAlive(&AppCoordinator::handleTaskActivityResult);
  if (resume) {
    d_.taskActivity->resume(std::move(callback));
  } else {
    d_.taskActivity->start(std::move(callback));
  }
  startingTaskActivity_ = false;
}

void AppCoordinator::stopTaskActivity() {
  if (isTaskActivityRunning_) {
    isTaskActivityRunning_ = false;
    d_.taskActivity->stop();
    d_.state->setTaskReactionStatusText("Task reactions inactive");
    return;
  }
  d_.state->setTaskReactionStatusText(d_.taskActivity ? "Task reactions inactive"
                                                      : "Task reactions unavailable");
}

void AppCoordinator::handleTaskActivityResult(const CodexTaskActivityResult& result) {
  if (!isTaskActivityRunning_ || !d_.observer->isFrontmost() || settings().mode != TovrelMode::zavi ||
      d_.state->isPaused()) {
    return;
  }
  if (!result.ok()) {
    // A baseline that failed leaves nothing polling: started again by the retry. A poll that
    // failed leaves the observer polling with its place in every rollout file kept, so that a
    // turn completed while the database is locked or replaced is reported once it reads again.
    if (startingTaskActivity_) {
      stopTaskActivity();
    } else {
      taskActivityFailedAt_ = d_.clock->uptime();
    }
    d_.state->setTaskReactionStatusText("Task reactions unavailable");
    scheduleObservationRetry();
    return;
  }
  taskActivityFailedAt_.reset();
  d_.state->setTaskReactionStatusText("Task reactions available");
  for (const auto& event : result.value()) requestReaction(reactionEvent(event.kind));
}

void AppCoordinator::handleGoalPollResult(const GoalPollResult& result) {
  if (!started_) return;
  if (!result.ok()) {
    d_.state->setGoalStatusAvailable(false);
    d_.state->setGoalStatusText("Goal database unavailable: " + failureText(result.error()));
    // A database that was removed or replaced is read afresh from a new baseline.
    if (d_.goals) d_.goals->stop();
    scheduleObservationRetry();
    return;
  }
  d_.state->setGoalStatusAvailable(true);
  d_.state->setGoalStatusText("Goal reactions available");
  requestGoalReactions(result.value());
}

void AppCoordinator::requestGoalReactions(const std::vector<GoalTransition>& transitions) {
  for (const auto& transition : transitions) {
    if (const auto event = goalReactionEvent(transition)) requestReaction(*event);
  }
}

void AppCoordinator::handleActivitySample(const ActivitySample& sample) {
  if (!started_) return;
  d_.interaction->handleActivity(sample);
  if (sample.type == ActivitySample::EventType::activityResumed)
    requestReaction(TovrelReactionEvent::activityResumed);
  dismissIfHidden();
}

void AppCoordinator::handleIdle() {
  requestReaction(TovrelReactionEvent::idle);
}

void AppCoordinator::handleInteractionTick() {
  if (!started_) return;
  d_.interaction->checkTimeout();
  dismissIfHidden();
}

void AppCoordinator::pause() {
  d_.state->setIsPaused(true);
  // The persistent asset stays for the return.
  hideReaction(settings().mode == TovrelMode::zavi);
  cancelSync();
  if (d_.goals) d_.goals->stop();
  stopTaskActivity();
  if (d_.interactionEvents) d_.interactionEvents->stop();
  d_.interaction->hide(DismissalReason::paused);
  updatePresentation(false);
}

}  // namespace pellowynd
