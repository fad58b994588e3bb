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

// The playback position at uptime `now` of a sequence of which only the first `framesAtHand`
// frames are decoded yet: it never runs past the end of the last frame at hand, so that frame
// stays until the next arrives, and each frame then plays for its whole duration, in order.
// The time spent waiting moves `startUptime` on. With every frame at hand, now − startUptime.
double playbackPosition(const std::vector<double>& frameDurations, std::size_t framesAtHand, double now,
                        double& startUptime);

}  // namespace pellowynd
