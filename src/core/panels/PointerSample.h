#pragma once

#include <optional>

#include "core/support/Geometry.h"

namespace pellowynd {

// One pointer event from a panel, in global screen coordinates (y up). `timestamp` is system
// uptime in seconds; `previousCursorLocation` is where the previous drag step (or the press)
// was, none for a click.
struct PointerSample {
  enum class Phase { moved, ended };

  double timestamp = 0;
  Point cursorLocation;
  std::optional<Point> previousCursorLocation;
  Phase phase = Phase::moved;

  friend bool operator==(const PointerSample&, const PointerSample&) = default;
};

}  // namespace pellowynd
