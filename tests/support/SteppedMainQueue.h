#pragma once

#include <deque>
#include <map>
#include <memory>

#include "core/support/MainQueue.h"

namespace pellowynd::testing {

// A main queue whose timers fire only when the test calls tick(), and whose posted jobs run only
// when it calls runPending(): the test can act between a timer's tick and the job it queued.
class SteppedMainQueue final : public MainQueue {
 public:
  void post(Job job) override { jobs_.push_back(std::move(job)); }
  std::unique_ptr<Timer> scheduleRepeating(Duration, Job tick) override { return add(std::move(tick)); }
  std::unique_ptr<Timer> scheduleOnce(Duration, Job job) override { return add(std::move(job)); }

  // Fires every live timer once, in the order they were made; runs no posted job.
  void tick() {
    const auto current = timers_;
    for (const auto& [id, job] : current) {
      if (timers_.contains(id)) job();
    }
  }
  int runPending() {
    int ran = 0;
    while (!jobs_.empty()) {
      Job job = std::move(jobs_.front());
      jobs_.pop_front();
      job();
      ++ran;
    }
    return ran;
  }
  std::size_t activeTimers() const { return timers_.size(); }

 private:
  class Handle final : public Timer {
   public:
    Handle(std::weak_ptr<std::map<int, Job>*> owner, int id) : owner_(std::move(owner)), id_(id) {}
    ~Handle() override { cancel(); }
    void cancel() override {
      if (const auto owner = owner_.lock()) (*owner)->erase(id_);
    }

   private:
    std::weak_ptr<std::map<int, Job>*> owner_;
    int id_;
  };
  std::unique_ptr<Timer> add(Job job) {
    const int id = nextId_++;
    timers_.emplace(id, std::move(job));
    return std::make_unique<Handle>(self_, id);
  }

  std::deque<Job> jobs_;
  std::map<int, Job> timers_;
  int nextId_ = 0;
  std::shared_ptr<std::map<int, Job>*> self_ = std::make_shared<std::map<int, Job>*>(&timers_);
};

}  // namespace pellowynd::testing
