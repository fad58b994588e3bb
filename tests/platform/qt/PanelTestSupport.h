#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "core/AnimatedImageSequence.h"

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
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Runs the event loop for a while.
inline void spinFor(int milliseconds) {
  spinUntil([] { return false; }, milliseconds);
}

}  // namespace pellowynd::testing
