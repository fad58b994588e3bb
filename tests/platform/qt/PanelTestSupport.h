#pragma once

#include <QCoreApplication>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/images/AnimatedImageSequence.h"
#include "support/QtEventLoop.h"

namespace pellowynd::testing {

// A sequence of opaque one-colour frames (premultiplied ARGB), one colour per frame in turn.
inline AnimatedImageSequence solidSequence(int width, int height, const std::vector<std::uint32_t>& colours,
                                           double frameDuration) {
  AnimatedImageSequence sequence;
  for (const auto colour : colours) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = width;
    bitmap->height = height;
    bitmap->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), colour);
    sequence.frames.push_back(std::move(bitmap));
    sequence.frameDurations.push_back(frameDuration);
  }
  sequence.size = {static_cast<double>(width), static_cast<double>(height)};
  return sequence;
}

// Runs the event loop until `done` holds or the time-out passes; returns `done()`.
inline bool spinUntil(const std::function<bool()>& done, int milliseconds = 5000) {
  return runEventsUntil(done, milliseconds);
}

inline void spinFor(int milliseconds) {
  runEventsFor(milliseconds);
}

}  // namespace pellowynd::testing
