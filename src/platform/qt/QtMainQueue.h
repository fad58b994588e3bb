#pragma once

#include <QObject>
#include <memory>

#include "core/support/MainQueue.h"

namespace pellowynd {

// The main queue on the Qt event loop of the thread that created it.
class QtMainQueue final : public MainQueue {
 public:
  QtMainQueue();
  ~QtMainQueue() override;

  void post(Job job) override;
  std::unique_ptr<Timer> scheduleRepeating(Duration interval, Job tick) override;
  std::unique_ptr<Timer> scheduleOnce(Duration delay, Job job) override;

 private:
  std::unique_ptr<QObject> context_;  // lives on the main thread; jobs die with it
};

}  // namespace pellowynd
