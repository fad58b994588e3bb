#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellowynd {

// A Codex goal's status, stored in the goal database under the texts of storedText().
enum class GoalStatus { active, complete, blocked, paused, usageLimited, budgetLimited };

std::string_view storedText(GoalStatus status);
// Exactly the six stored texts, case-sensitive; any other text has no status.
std::optional<GoalStatus> goalStatusFromStoredText(std::string_view text);

// One goal row whose status is known.
struct GoalSnapshot {
  std::string threadID;
  std::string goalID;
  GoalStatus status = GoalStatus::active;
  std::int64_t createdAtMS = 0;
  std::int64_t updatedAtMS = 0;

  friend bool operator==(const GoalSnapshot&, const GoalSnapshot&) = default;
};

// A goal row that changed since it was last seen. previousStatus is the status last seen for
// the same goal, none when the goal is new to the observer.
struct GoalTransition {
  GoalSnapshot snapshot;
  std::optional<GoalStatus> previousStatus;

  friend bool operator==(const GoalTransition&, const GoalTransition&) = default;
};

}  // namespace pellowynd
