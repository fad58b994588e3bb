/*
 * Maps a goal transition to the reaction for its new status, using the previous status only to
 * tell whether anything changed.
 */
#include "core/coordinator/GoalReactionEvent.h"

namespace pellowynd {

std::optional<TovrelReactionEvent> goalReactionEvent(const GoalTransition& transition) {
  const GoalStatus status = transition.snapshot.status;
  if (transition.previousStatus == status) return std::nullopt;
  switch (status) {
    case GoalStatus::active:
      return TovrelReactionEvent::goalStarted;
    case GoalStatus::complete:
      return TovrelReactionEvent::goalCompleted;
    case GoalStatus::blocked:
      return TovrelReactionEvent::goalBlocked;
    case GoalStatus::paused:
      return TovrelReactionEvent::goalPaused;
    case GoalStatus::usageLimited:
    // Both limits share one reaction, so a move from usageLimited to budgetLimited gives
    // goalLimited again.
    case GoalStatus::budgetLimited:
      return TovrelReactionEvent::goalLimited;
  }
  return std::nullopt;
}

}  // namespace pellowynd
