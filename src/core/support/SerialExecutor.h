#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace pellowynd {

// Runs jobs one at a time, in the order given, on a thread of its own. Destroying it never
// waits: jobs not yet begun are dropped, a job that has begun runs to its end on the detached
// thread, which then exits. A job must therefore hold what it uses by value or by shared
// ownership, never through the executor's owner.
class SerialExecutor {
 public:
  using Job = std::function<void()>;

  SerialExecutor() : state_(std::make_shared<State>()) {
    std::thread([state = state_] { run(*state); }).detach();
  }
  ~SerialExecutor() {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopped = true;
      state_->jobs.clear();
    }
    state_->wake.notify_one();
  }
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  // Safe from any thread.
  void submit(Job job) {
    {
      std::lock_guard lock(state_->mutex);
      if (state_->stopped) return;
      state_->jobs.push_back(std::move(job));
    }
    state_->wake.notify_one();
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopped = false;
  };

  static void run(State& state) {
    std::unique_lock lock(state.mutex);
    for (;;) {
      state.wake.wait(lock, [&] { return state.stopped || !state.jobs.empty(); });
      if (state.stopped) return;
      Job job = std::move(state.jobs.front());
      state.jobs.pop_front();
      lock.unlock();
      job();
      job = nullptr;  // what the job captured goes before the next one starts
      lock.lock();
    }
  }

  std::shared_ptr<State> state_;
};

}  // namespace pellowynd
