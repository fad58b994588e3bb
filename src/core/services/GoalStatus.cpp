#include "core/services/GoalStatus.h"

#include "core/support/StoredText.h"

namespace pellowynd {
namespace {

// The database's own texts, in case order.
constexpr StoredTextTable<GoalStatus, 6> statuses{
    {"active", "complete", "blocked", "paused", "usage_limited", "budget_limited"}};

}  // namespace

std::string_view storedText(GoalStatus status) {
  return statuses.textOf(status);
}

std::optional<GoalStatus> goalStatusFromStoredText(std::string_view text) {
  return statuses.caseOf(text);
}

}  // namespace pellowynd
