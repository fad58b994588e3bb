#pragma once

#include <functional>
#include <limits>
#include <optional>

#include "core/interaction/ActivitySample.h"
#include "core/interaction/DismissalReason.h"
#include "core/interaction/InteractionState.h"
#include "core/settings/TovrelSettings.h"

namespace pellowynd {

// Decides whether a reaction may show, how long it is protected from dismissal, when it times
// out, its opacity under the pointer and which activity dismisses it. One clock, the system
// uptime; it never touches a panel, a timer or an event source. Main thread only.
class InteractionController {
 public:
  using Now = std::function<double()>;

  static double defaultNow();

  explicit InteractionController(Now now = &InteractionController::defaultNow);

  // Whether the reaction may show now. minimumDuration is one play of its animation.
  bool beginPresentation(const TovrelSettings& settings, int priority, bool idle, double minimumDuration);
  // Seconds until the time-out; none while hidden or in persistent mode. Never negative.
  std::optional<double> remainingTime() const;
  void updateHover(bool hovering);
  void handleActivity(const ActivitySample& sample);
  void checkTimeout();
  void hide(DismissalReason reason);
  // A single click on the shown reaction: two more seconds and a two-second focus-loss grace.
  void extendForClick();

  const InteractionState& state() const { return state_; }
  double targetAlpha() const { return targetAlpha_; }
  const std::optional<TovrelSettings>& settings() const { return settings_; }
  double protectedUntil() const { return protectedUntil_; }
  double timeoutAt() const { return timeoutAt_; }
  int priority() const { return priority_; }
  bool idle() const { return idle_; }
  double focusLossGraceUntil() const { return focusLossGraceUntil_; }
  std::optional<double> presentationStartedAt() const { return presentationStartedAt_; }

 private:
  bool timedRulesApply() const { return settings_ && settings_->mode != TovrelMode::persistent; }

  Now now_;
  std::optional<TovrelSettings> settings_;
  double protectedUntil_ = 0;
  double timeoutAt_ = 0;
  int priority_ = std::numeric_limits<int>::min();
  bool idle_ = false;
  double focusLossGraceUntil_ = 0;
  InteractionState state_ = InteractionState::hidden(DismissalReason::manual);
  std::optional<double> presentationStartedAt_;
  double targetAlpha_ = 1.0;
};

}  // namespace pellowynd
