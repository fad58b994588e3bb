#pragma once

#include <optional>

#include "core/support/Geometry.h"

namespace pellowynd {

// The press under way in a panel: where the button went down (window coordinates) and whether
// it has moved far enough to be a drag.
struct DragGestureState {
  double threshold = 4.0;  // points
  std::optional<Point> start;
  bool dragging = false;

  friend bool operator==(const DragGestureState&, const DragGestureState&) = default;
};

}  // namespace pellowynd
