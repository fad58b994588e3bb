#pragma once

#include <functional>
#include <memory>

#include "core/interaction/ActivitySample.h"
#include "core/support/MainQueue.h"
#include "signals/InputMonitorSource.h"

namespace pellowynd {

// Turns global mouse-button and key presses into activity samples while a supported desktop
// app is frontmost. Main thread only.
class GlobalActivityMonitor {
 public:
  using ActivityHandler = std::function<void(const ActivitySample&)>;
  using FrontmostReader = std::function<bool()>;

  GlobalActivityMonitor(InputMonitorSource& source, MainQueue& mainQueue, ActivityHandler onActivity,
                        FrontmostReader isCodexFrontmost);
  ~GlobalActivityMonitor();
  GlobalActivityMonitor(const GlobalActivityMonitor&) = delete;
  GlobalActivityMonitor& operator=(const GlobalActivityMonitor&) = delete;

  // Installs the system-wide monitor unless one is held; stays not installed when refused.
  void start();
  // Removes the monitor; safe to call more than once.
  void stop();
  // Whether a monitor is installed. Idle detection must not run without one.
  bool isInstalled() const { return token_ != nullptr; }

  void handle(const InputEvent& event);

 private:
  std::unique_ptr<InputMonitorSource::Token> token_;
  ActivityHandler onActivity_;
  FrontmostReader isCodexFrontmost_;
  InputMonitorSource& source_;
  MainQueue& mainQueue_;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pellowynd
