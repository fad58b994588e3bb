#pragma once

#include <functional>

namespace pellowynd {

// The application delegate: turns the two moments of the event loop, launching finished and
// termination imminent, into the coordinator's start and stop. Main thread only.
class AppLifecycleController {
 public:
  AppLifecycleController();

  std::function<void()> start;
  std::function<void()> stop;

  // The event loop runs: `start`, once.
  void applicationDidFinishLaunching();
  // The application is about to quit: `stop`, only when `start` ran (a quit before launching
  // finished has nothing to stop).
  void applicationWillTerminate();

  // Also runs `stop` when the process ends through exit() rather than the event loop's end, as
  // Qt ends it when the X server goes away: what waits to be written is written all the same.
  // For one controller at a time, until it is destroyed.
  void stopAlsoAtExit();
  ~AppLifecycleController();
  AppLifecycleController(const AppLifecycleController&) = delete;
  AppLifecycleController& operator=(const AppLifecycleController&) = delete;

 private:
  bool launched_ = false;
  bool terminated_ = false;
};

}  // namespace pellowynd
