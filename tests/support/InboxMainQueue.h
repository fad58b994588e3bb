#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "core/support/MainQueue.h"
#include "support/ManualMainQueue.h"

namespace pellowynd::testing {

// Jobs posted from another thread wait here until the test takes them and runs them on its own
// thread, as the main thread would; jobs posted on the test's thread and timers go to a manual
// queue.
class InboxMainQueue final : public MainQueue {
 public:
  explicit InboxMainQueue(ManualMainQueue& manual) : manual_(manual) {}
  void post(Job job) override {
    if (std::this_thread::get_id() == owner_) {
      manual_.post(std::move(job));
      return;
    }
    {
      std::lock_guard lock(mutex_);
      inbox_.push_back(std::move(job));
    }
    posted_.notify_all();
  }
  std::unique_ptr<Timer> scheduleRepeating(Duration interval, Job tick) override {
    return manual_.scheduleRepeating(interval, std::move(tick));
  }
  std::unique_ptr<Timer> scheduleOnce(Duration delay, Job job) override {
    return manual_.scheduleOnce(delay, std::move(job));
  }
  // Waits for the next job from another thread and gives it to the caller to run; none when
  // nothing came in time.
  Job next(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    if (!posted_.wait_for(lock, timeout, [&] { return !inbox_.empty(); })) return {};
    Job job = std::move(inbox_.front());
    inbox_.pop_front();
    return job;
  }

 private:
  ManualMainQueue& manual_;
  const std::thread::id owner_ = std::this_thread::get_id();
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Job> inbox_;
};

}  // namespace pellowynd::testing
