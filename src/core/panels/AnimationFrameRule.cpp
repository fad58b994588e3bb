/*
 * Maps elapsed time to a frame of a looping animation by wrapping it into one loop and subtracting
 * durations until the rest fits inside one. playbackPosition() comes first while frames are still
 * being decoded, since it holds the position, and moves the start time, so that no frame is
 * skipped.
 */
#include "core/panels/AnimationFrameRule.h"

#include <cmath>
#include <limits>
#include <numeric>

namespace pellowynd {

namespace {

double totalDuration(const std::vector<double>& frameDurations) {
  return std::accumulate(frameDurations.begin(), frameDurations.end(), 0.0);
}

}  // namespace

std::optional<std::size_t> frameIndexAt(const std::vector<double>& frameDurations, std::size_t frameCount,
                                        double elapsed) {
  if (frameCount == 0) return std::nullopt;
  const double total = totalDuration(frameDurations);
  if (frameDurations.empty() || !(total > 0)) return 0;
  // fmod keeps the sign of the elapsed time: a moment before the start gives frame 0.
  double t = std::fmod(elapsed, total);
  for (std::size_t i = 0; i < frameDurations.size(); ++i) {
    // With durations 0.1, 0.2 and 0.1, an elapsed 0.65 wraps to 0.25 and leaves 0.15 in frame 1.
    // The clamp shows the last frame at hand when the durations run ahead of the decoded frames.
    if (t < frameDurations[i]) return std::min(i, frameCount - 1);
    t -= frameDurations[i];
  }
  return frameCount - 1;  // rounding left t at the very end
}

SharedBitmap frameAt(const AnimatedImageSequence& sequence, double elapsed) {
  const auto index = frameIndexAt(sequence.frameDurations, sequence.frames.size(), elapsed);
  return index ? sequence.frames[*index] : nullptr;
}

double playbackPosition(const std::vector<double>& frameDurations, std::size_t framesAtHand, double now,
                        double& startUptime) {
  const double position = now - startUptime;
  if (framesAtHand == 0 || framesAtHand >= frameDurations.size()) return position;
  const double reachable = std::accumulate(
      frameDurations.begin(), frameDurations.begin() + static_cast<std::ptrdiff_t>(framesAtHand), 0.0);
  if (!(position > reachable)) return position;
  // With 0.1 per frame, two frames at hand and a start of 10, a call at 10.5 moves the start to
  // 10.3 and returns 0.2, exactly where the third frame begins.
  startUptime = now - reachable;
  return reachable;
}

double secondsUntilFrameChange(const std::vector<double>& frameDurations, std::size_t frameCount,
                               double elapsed) {
  constexpr double kNever = std::numeric_limits<double>::infinity();
  const double total = totalDuration(frameDurations);
  if (frameCount < 2 || frameDurations.empty() || !(total > 0) || !std::isfinite(total)) return kNever;
  double t = std::fmod(elapsed, total);
  if (!std::isfinite(t)) return kNever;
  for (const double duration : frameDurations) {
    if (t < duration) return duration - t;
    t -= duration;
  }
  return frameDurations.front() > 0 ? 0.0 : kNever;
}

}  // namespace pellowynd
