#pragma once

#include <functional>

namespace pellowynd {

// A repeating timer for rotating assets or characters. Main thread only.
class RotationTimerScheduling {
 public:
  virtual ~RotationTimerScheduling() = default;

  // Replaces the previous timer. The first tick comes one interval (seconds) after this call;
  // each tick runs `action` in a main-thread job of its own, after the tick returns. A tick
  // already queued when the timer is replaced or cancelled does nothing.
  virtual void schedule(double interval, std::function<void()> action) = 0;
  virtual void cancel() = 0;
};

}  // namespace pellowynd
