#pragma once

#include <string>
#include <vector>

#include "core/support/Clock.h"
#include "core/reactions/ReactionPriority.h"
#include "core/reactions/TovrelReactionEvent.h"

namespace pellowynd {

// A reaction the engine has let through: the event's categories (as listed in the policy,
// not normalised) and priority, and the wall-clock date of the request.
struct ReactionRequest {
  TovrelReactionEvent event = TovrelReactionEvent::manual;
  std::vector<std::string> categories;
  ReactionPriority priority = ReactionPriority::manual;
  Clock::Date requestedAt;

  friend bool operator==(const ReactionRequest&, const ReactionRequest&) = default;
};

}  // namespace pellowynd
