/*
 * Keeps the state of the one reaction on show and decides when it may start and when it must go.
 * beginPresentation() sets all deadlines from one clock reading; activity samples and
 * checkTimeout() are then measured against them, and hide() ends the presentation. Nothing here
 * wakes by itself, so the owner has to call checkTimeout() for a time-out to take effect.
 */
#include "core/interaction/InteractionController.h"

#include <algorithm>

#include "core/support/Clock.h"

namespace pellowynd {

double InteractionController::defaultNow() {
  return SystemClock().uptime();
}

InteractionController::InteractionController(Now now) : now_(std::move(now)) {}

bool InteractionController::beginPresentation(const TovrelSettings& settings, int priority, bool idle,
                                              double minimumDuration) {
  if (settings.mode == TovrelMode::paused) {
    hide(DismissalReason::paused);
    return false;
  }
  // An equal priority does not replace what is showing: with 5 visible, another 5 is refused and a
  // 6 takes over.
  if (state_.isVisible() && priority_ >= priority) return false;
  const TovrelSettings s = settings.normalized();
  const double t = now_();
  settings_ = s;
  priority_ = priority;
  idle_ = idle;
  focusLossGraceUntil_ = 0;
  presentationStartedAt_ = t;
  // std::max keeps the first argument when the animation length is not a number.
  protectedUntil_ = t + std::max({s.protectedDuration, 4.0, minimumDuration});
  // The time-out never comes before the protection ends. Starting at 100 with a protection of 3,
  // an animation of 6 and a time-out of 5, protection lasts until 106, and so does the reaction.
  timeoutAt_ = std::max(protectedUntil_, t + (idle ? s.idleTimeout : s.reactionTimeout));
  targetAlpha_ = s.opacity;
  state_ = InteractionState::visible();
  return true;
}

std::optional<double> InteractionController::remainingTime() const {
  if (!state_.isVisible()) return std::nullopt;
  if (settings_ && settings_->mode == TovrelMode::persistent) return std::nullopt;
  return std::max(timeoutAt_ - now_(), 0.0);
}

void InteractionController::updateHover(bool hovering) {
  if (!state_.isVisible() || !settings_) return;
  targetAlpha_ = hovering && settings_->hoverFadeEnabled ? settings_->hoverOpacity : settings_->opacity;
}

void InteractionController::handleActivity(const ActivitySample& sample) {
  using Type = ActivitySample::EventType;
  if (!state_.isVisible()) return;
  if (sample.type == Type::codexDeactivated) {
    // Checked ahead of timedRulesApply(), so losing focus hides a reaction in persistent mode too.
    if (sample.timestamp >= focusLossGraceUntil_) hide(DismissalReason::codexDeactivated);
    return;
  }
  if (!timedRulesApply()) return;
  if (sample.type == Type::activityResumed && idle_) {
    hide(DismissalReason::activityResumed);
    return;
  }
  if ((sample.type == Type::mouseDown || sample.type == Type::keyDown) &&
      settings_->activityDismissalEnabled && sample.timestamp >= protectedUntil_) {
    hide(DismissalReason::activity);
  }
}

void InteractionController::checkTimeout() {
  if (!state_.isVisible() || !timedRulesApply()) return;
  if (now_() >= timeoutAt_) hide(DismissalReason::timeout);
}

void InteractionController::hide(DismissalReason reason) {
  state_ = InteractionState::hidden(reason);
  presentationStartedAt_.reset();
  priority_ = std::numeric_limits<int>::min();
  idle_ = false;
  focusLossGraceUntil_ = 0;
}

void InteractionController::extendForClick() {
  if (!state_.isVisible()) return;
  focusLossGraceUntil_ = std::max(focusLossGraceUntil_, now_() + 2.0);
  // Clicks add up here but not in the grace: two clicks at 10 and 10.5 move the time-out by 4
  // seconds, while the grace ends at 12.5.
  timeoutAt_ += 2.0;
}

}  // namespace pellowynd
