/*
 * Maps goal statuses to their stored texts and back through one table, so both directions agree.
 */
#include "signals/GoalStatus.h"

#include <array>
#include <utility>

namespace pellowynd {
namespace {

constexpr std::array<std::pair<GoalStatus, std::string_view>, 6> storedTexts{{
    {GoalStatus::active, "active"},
    {GoalStatus::complete, "complete"},
    {GoalStatus::blocked, "blocked"},
    {GoalStatus::paused, "paused"},
    {GoalStatus::usageLimited, "usage_limited"},
    {GoalStatus::budgetLimited, "budget_limited"},
}};

}  // namespace

std::string_view storedText(GoalStatus status) {
  for (const auto& [candidate, text] : storedTexts) {
    if (candidate == status) return text;
  }
  // A status not in the table gives an empty view.
  return {};
}

std::optional<GoalStatus> goalStatusFromStoredText(std::string_view text) {
  for (const auto& [status, candidate] : storedTexts) {
    // The match is exact: "Active" is unknown, and GoalStatusObserver logs and skips such rows.
    if (candidate == text) return status;
  }
  return std::nullopt;
}

}  // namespace pellowynd
