#include "core/coordinator/GoalReactionEvent.h"

#include <gtest/gtest.h>

namespace pellowynd {
namespace {

GoalTransition transition(GoalStatus status, std::optional<GoalStatus> previous) {
  return {GoalSnapshot{"thread", "goal", status, 1, 2}, previous};
}

TEST(GoalReactionEvent, NewStatusDecidesAndAnUnchangedStatusGivesNone) {
  using E = TovrelReactionEvent;
  const std::pair<GoalStatus, E> map[] = {
      {GoalStatus::active, E::goalStarted},       {GoalStatus::complete, E::goalCompleted},
      {GoalStatus::blocked, E::goalBlocked},      {GoalStatus::paused, E::goalPaused},
      {GoalStatus::usageLimited, E::goalLimited}, {GoalStatus::budgetLimited, E::goalLimited},
  };
  for (const auto& [status, event] : map) {
    SCOPED_TRACE(static_cast<int>(status));
    // A goal new to the observer, and one whose status really changed, react by the new status.
    EXPECT_EQ(goalReactionEvent(transition(status, std::nullopt)), event);
    const GoalStatus other = status == GoalStatus::active ? GoalStatus::paused : GoalStatus::active;
    EXPECT_EQ(goalReactionEvent(transition(status, other)), event);
    // Only the update time moved.
    EXPECT_EQ(goalReactionEvent(transition(status, status)), std::nullopt);
  }
}

}  // namespace
}  // namespace pellowynd
