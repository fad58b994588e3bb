#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace pellowynd {

// A scheduled timer. Destroying the handle or calling cancel() stops it; a tick that was
// already queued when the timer stopped does nothing.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void cancel() = 0;
};

// The main thread's run loop: the one thread that owns all application state. Other threads
// hand their results back through post(); every timer fires on the main thread.
class MainQueue {
 public:
  using Duration = std::chrono::duration<double>;  // seconds
  using Job = std::function<void()>;

  virtual ~MainQueue() = default;

  // Runs the job on the main thread in a later turn of the loop. Safe from any thread.
  virtual void post(Job job) = 0;

  // Main thread only. Fires every interval until the handle is cancelled or destroyed.
  virtual std::unique_ptr<Timer> scheduleRepeating(Duration interval, Job tick) = 0;

  // Main thread only. Fires once after the delay unless cancelled first.
  virtual std::unique_ptr<Timer> scheduleOnce(Duration delay, Job job) = 0;
};

}  // namespace pellowynd
