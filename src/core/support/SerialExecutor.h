#pragma once

#include <functional>
#include <memory>
#include <stop_token>

#include "core/support/MainQueue.h"

namespace pellowynd {

// Runs jobs one after another, in the order they were submitted, on a thread of its own, and
// hands what each job returns to the main queue.
//
// Destroying the executor never waits: it asks the running job to stop through its token,
// drops the jobs that have not started, and from then on posts nothing; the thread ends by
// itself once the running job returns. A job therefore owns (or holds shared) what it touches.
class SerialExecutor {
 public:
  // Runs off the main thread; returns the continuation to run on the main thread (or nothing).
  using Job = std::function<MainQueue::Job(std::stop_token)>;

  // The queue must outlive the executor. Without a queue (tests of blocking code only), the
  // continuations run on the executor's thread.
  explicit SerialExecutor(MainQueue* mainQueue);
  ~SerialExecutor();
  SerialExecutor(const SerialExecutor&) = delete;
  SerialExecutor& operator=(const SerialExecutor&) = delete;

  void submit(Job job);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

// A stop token that fires when either of two tokens fires: a caller's cancellation and the
// executor's own stop. Keep the object alive while the token is in use.
class CombinedStop {
 public:
  CombinedStop(const std::stop_token& first, const std::stop_token& second);
  CombinedStop(const CombinedStop&) = delete;
  CombinedStop& operator=(const CombinedStop&) = delete;
  std::stop_token token() const { return source_.get_token(); }

 private:
  struct Request {
    std::stop_source source;
    void operator()() { source.request_stop(); }
  };
  std::stop_source source_;
  std::stop_callback<Request> first_;
  std::stop_callback<Request> second_;
};

}  // namespace pellowynd
