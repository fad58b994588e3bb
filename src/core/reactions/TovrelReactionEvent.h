#pragma once

#include <array>

namespace pellowynd {

// What can trigger a reaction. The numbering is relied on: the task events map onto
// chatCreated, promptSubmitted and responseCompleted by adding 2 to their own number.
enum class TovrelReactionEvent {
  codexLaunched = 0,
  codexActivated = 1,
  chatCreated = 2,
  promptSubmitted = 3,
  responseCompleted = 4,
  goalStarted = 5,
  goalCompleted = 6,
  goalBlocked = 7,
  goalPaused = 8,
  goalLimited = 9,
  commandFailed = 10,
  idle = 11,
  activityResumed = 12,
  manual = 13,
};

inline constexpr std::array<TovrelReactionEvent, 14> allTovrelReactionEvents = {
    TovrelReactionEvent::codexLaunched,     TovrelReactionEvent::codexActivated,
    TovrelReactionEvent::chatCreated,       TovrelReactionEvent::promptSubmitted,
    TovrelReactionEvent::responseCompleted, TovrelReactionEvent::goalStarted,
    TovrelReactionEvent::goalCompleted,     TovrelReactionEvent::goalBlocked,
    TovrelReactionEvent::goalPaused,        TovrelReactionEvent::goalLimited,
    TovrelReactionEvent::commandFailed,     TovrelReactionEvent::idle,
    TovrelReactionEvent::activityResumed,   TovrelReactionEvent::manual,
};

}  // namespace pellowynd
