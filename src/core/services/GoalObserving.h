#pragma once

#include <functional>
#include <vector>

#include "core/services/GoalStatus.h"
#include "core/services/GoalStatusObserverError.h"
#include "core/support/Result.h"

namespace pellowynd {

using GoalPollResult = Result<std::vector<GoalTransition>, GoalStatusObserverError>;

// Polls the Codex goal database once a second. Main thread only.
class GoalObserving {
 public:
  virtual ~GoalObserving() = default;

  // Replaces the previous timer; the first poll comes a second after this call, and every poll
  // runs in a main-thread job of its own and hands its transitions or its error to `onResult`.
  virtual void start(std::function<void(const GoalPollResult&)> onResult) = 0;
  // Stops polling; what the observer knows of the goals stays.
  virtual void stop() = 0;
  // Makes every current goal row the baseline, so that only later changes are reported.
  virtual Status<GoalStatusObserverError> resetBaseline() = 0;
  // The baseline when observation starts again after a failure while Codex stayed in front:
  // every goal change after the failure is reported by the polls that follow.
  virtual Status<GoalStatusObserverError> resumeBaseline() = 0;
};

}  // namespace pellowynd
