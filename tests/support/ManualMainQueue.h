#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "core/support/Clock.h"
#include "core/support/MainQueue.h"

namespace pellowynd::testing {

// A clock the test moves by hand. Dates and uptime advance together.
class ManualClock final : public Clock {
 public:
  Date now() const override { return date_; }
  double uptime() const override { return uptime_; }

  void setDate(Date date) { date_ = date; }
  void setUptime(double seconds) { uptime_ = seconds; }
  void advance(double seconds) {
    uptime_ += seconds;
    date_ += std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
  }

 private:
  Date date_ = Date(std::chrono::seconds(1'800'000'000));
  double uptime_ = 1000.0;
};

// A main queue driven by the test: posted jobs run on runPending(), timers fire as the test
// advances the manual clock. Jobs may be posted from any thread (a worker's results); timers
// belong to the test's thread.
class ManualMainQueue final : public MainQueue {
 public:
  explicit ManualMainQueue(ManualClock& clock) : clock_(clock) {}

  void post(Job job) override;
  std::unique_ptr<Timer> scheduleRepeating(Duration interval, Job tick) override;
  std::unique_ptr<Timer> scheduleOnce(Duration delay, Job job) override;

  // Runs posted jobs (and those they post) until none is left. Returns how many ran.
  int runPending();
  // Moves the clock forward, firing due timers in time order and running posted jobs.
  void advance(double seconds);

  std::size_t pendingJobs() const;
  std::size_t activeTimers() const { return timers_.size(); }

 private:
  struct Entry {
    double due;
    double interval;  // 0 for a one-shot timer
    Job job;
  };
  class Handle;
  std::unique_ptr<Timer> add(double delay, double interval, Job job);

  ManualClock& clock_;
  mutable std::mutex jobsLock_;
  std::deque<Job> jobs_;
  std::map<int, Entry> timers_;
  int nextId_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellowynd::testing
