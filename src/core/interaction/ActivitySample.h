#pragma once

#include <optional>

#include "core/support/Geometry.h"

namespace pellowynd {

// One user-activity event. Timestamps are seconds of system uptime, the clock of the
// interaction controller.
struct ActivitySample {
  enum class EventType { mouseDown, keyDown, codexDeactivated, activityResumed };

  EventType type = EventType::mouseDown;
  double timestamp = 0;
  // Present for mouse presses (and a resumed-activity sample made from one).
  std::optional<Point> cursorLocation;

  friend bool operator==(const ActivitySample&, const ActivitySample&) = default;
};

}  // namespace pellowynd
