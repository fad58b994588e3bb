/*
 * Runs timers and posted jobs against a clock moved by the test. advance() goes from one due time
 * to the next and drains the posted jobs after each timer, so a job sees the time its timer was
 * due.
 */
#include "support/ManualMainQueue.h"

#include <limits>

namespace pellowynd::testing {

class ManualMainQueue::Handle final : public Timer {
 public:
  Handle(ManualMainQueue& queue, int id) : queue_(queue), id_(id), alive_(queue.alive_) {}
  ~Handle() override { cancel(); }
  void cancel() override {
    // A handle may outlive the queue; the expired weak pointer then keeps it off the map.
    if (!alive_.expired()) queue_.timers_.erase(id_);
  }

 private:
  ManualMainQueue& queue_;
  int id_;
  std::weak_ptr<bool> alive_;
};

std::unique_ptr<Timer> ManualMainQueue::add(double delay, double interval, Job job) {
  const int id = nextId_++;
  timers_.emplace(id, Entry{clock_.uptime() + delay, interval, std::move(job)});
  return std::make_unique<Handle>(*this, id);
}

std::unique_ptr<Timer> ManualMainQueue::scheduleRepeating(Duration interval, Job tick) {
  return add(interval.count(), interval.count(), std::move(tick));
}

std::unique_ptr<Timer> ManualMainQueue::scheduleOnce(Duration delay, Job job) {
  return add(delay.count(), 0.0, std::move(job));
}

void ManualMainQueue::post(Job job) {
  std::lock_guard lock(jobsLock_);
  jobs_.push_back(std::move(job));
}

std::size_t ManualMainQueue::pendingJobs() const {
  std::lock_guard lock(jobsLock_);
  return jobs_.size();
}

int ManualMainQueue::runPending() {
  int ran = 0;
  for (;;) {
    Job job;
    {
      std::lock_guard lock(jobsLock_);
      if (jobs_.empty()) return ran;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // Runs with the lock released, because the job may post again.
    job();
    ++ran;
  }
}

void ManualMainQueue::advance(double seconds) {
  const double end = clock_.uptime() + seconds;
  runPending();
  for (;;) {
    int nextId = -1;
    double nextDue = std::numeric_limits<double>::infinity();
    for (const auto& [id, entry] : timers_) {
      // The strict comparison keeps the lowest id on a tie, so timers due together fire in
      // creation order.
      if (entry.due <= end && entry.due < nextDue) {
        nextDue = entry.due;
        nextId = id;
      }
    }
    if (nextId < 0) break;
    if (nextDue > clock_.uptime()) clock_.advance(nextDue - clock_.uptime());
    Entry& entry = timers_.at(nextId);
    Job job = entry.job;  // the job may cancel its own timer
    if (entry.interval > 0) {
      // Counts from the due time, so ticks do not drift: from uptime 1000, an interval of 2 and
      // advance(5) fire at 1002 and 1004.
      entry.due += entry.interval;
    } else {
      timers_.erase(nextId);
    }
    job();
    runPending();
  }
  if (end > clock_.uptime()) clock_.advance(end - clock_.uptime());
}

}  // namespace pellowynd::testing
