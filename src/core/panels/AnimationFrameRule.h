#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "core/images/AnimatedImageSequence.h"

namespace pellowynd {

// Which frame of a looping animation shows `elapsed` seconds after it started: frame 0 at the
// start, each frame for its own duration, for ever. A sequence without positive total duration
// shows its first frame; none only without frames. Shared by the reaction and character panels.
std::optional<std::size_t> frameIndexAt(const std::vector<double>& frameDurations, std::size_t frameCount,
                                        double elapsed);
SharedBitmap frameAt(const AnimatedImageSequence& sequence, double elapsed);

// Seconds from `elapsed` until the shown frame changes; infinity when it never does. Lets a
// panel repaint only when the picture changes.
double secondsUntilFrameChange(const std::vector<double>& frameDurations, std::size_t frameCount,
                               double elapsed);

}  // namespace pellowynd
