#pragma once

#include <QPointF>
#include <QRect>
#include <optional>

#include "core/support/Geometry.h"

namespace pellowynd {

// The one conversion between the core's global space (y up, origin at the bottom-left of the
// primary screen) and Qt's virtual desktop (y down, origin at the top-left of the primary
// screen's virtual position). Without a primary screen nothing can be placed.

// Point in Qt global coordinates to the core's space.
Point fromQtGlobal(const QPointF& point);

// Rectangle of the core's space to Qt global pixels; none when it is not finite, has no area
// or lies beyond what a window system can address (every double is checked before it becomes
// an int).
std::optional<QRect> toQtGlobal(const Rect& rect);

}  // namespace pellowynd
