#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "core/support/MainQueue.h"

namespace pellowynd::testing {

// A main queue for tests whose jobs are posted from other threads: post() is safe from any
// thread, and the test thread runs the jobs while it waits for them. It has no timers.
class WaitingMainQueue final : public MainQueue {
 public:
  void post(Job job) override {
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
    }
    posted_.notify_all();
  }
  std::unique_ptr<Timer> scheduleRepeating(Duration, Job) override { return nullptr; }
  std::unique_ptr<Timer> scheduleOnce(Duration, Job) override { return nullptr; }

  // Runs jobs as they arrive until `count` have run or the time is up; returns how many ran.
  int runJobs(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int ran = 0;
    while (ran < count) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        if (!posted_.wait_until(lock, deadline, [&] { return !jobs_.empty(); })) break;
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      job();
      ++ran;
    }
    return ran;
  }

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<Job> jobs_;
};

}  // namespace pellowynd::testing
