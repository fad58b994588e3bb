#pragma once

#include <functional>

#include "core/interaction/ActivitySample.h"

namespace pellowynd {

// The user's global input while a supported app is frontmost, idle periods and a steady tick.
// Main thread only.
class InteractionEventObserving {
 public:
  virtual ~InteractionEventObserving() = default;

  // Stops what ran, then reports every mouse-button or key press to `onActivity` (the first
  // after an idle report as `activityResumed`), calls `onIdle` once per `threshold` seconds
  // without input, and `onTick` four times a second, each in a main-thread job of its own.
  // Idle is never reported while no input monitor could be installed.
  virtual void start(double threshold, std::function<void(const ActivitySample&)> onActivity,
                     std::function<void()> onIdle, std::function<void()> onTick) = 0;
  virtual void stop() = 0;
};

}  // namespace pellowynd
