#pragma once

#include <optional>

#include "core/reactions/TovrelReactionEvent.h"
#include "core/services/GoalStatus.h"

namespace pellowynd {

// The reaction a goal transition asks for, by its new status. None when the status did not in
// fact change: the goal database also rewrites a row's update time while it accounts usage.
std::optional<TovrelReactionEvent> goalReactionEvent(const GoalTransition& transition);

}  // namespace pellowynd
