#pragma once

#include <vector>

#include "core/support/Geometry.h"

namespace pellowynd {

// The visible frame of every screen (its geometry less the desktop's panels and docks, as the
// window manager's work area gives it) in the core's space, the primary screen first, then the
// others in the order Qt lists them. Empty while Qt knows no screen.
std::vector<Rect> visibleScreenFrames();

}  // namespace pellowynd
