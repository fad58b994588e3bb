#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>

namespace pellowynd::testing {

// Runs the Qt event loop until `done` holds or `milliseconds` pass; returns `done()`. Tests wait
// with this rather than sleeping, so a slow machine only makes them slower, never wrong.
inline bool runEventsUntil(const std::function<bool()>& done, int milliseconds) {
  QElapsedTimer timer;
  timer.start();
  while (!done() && timer.elapsed() < milliseconds)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

// Runs the Qt event loop for a while.
inline void runEventsFor(int milliseconds) {
  runEventsUntil([] { return false; }, milliseconds);
}

}  // namespace pellowynd::testing
