#include "core/support/SerialExecutor.h"

#include <deque>
#include <mutex>
#include <thread>

namespace pellowynd {

struct SerialExecutor::Shared {
  std::mutex mutex;
  std::deque<Job> jobs;
  std::stop_source stop;
  MainQueue* mainQueue = nullptr;
  bool gone = false;
  bool threadRunning = false;
};

namespace {

void drain(const std::shared_ptr<SerialExecutor::Shared>& shared) {
  for (;;) {
    SerialExecutor::Job job;
    {
      std::lock_guard lock(shared->mutex);
      if (shared->jobs.empty() || shared->stop.stop_requested()) {
        shared->jobs.clear();
        shared->threadRunning = false;
        return;
      }
      job = std::move(shared->jobs.front());
      shared->jobs.pop_front();
    }
    MainQueue::Job then = job(shared->stop.get_token());
    job = nullptr;  // what the job captured goes here, off the main thread
    if (!then) continue;
    std::unique_lock lock(shared->mutex);
    if (shared->gone) continue;
    if (shared->mainQueue) {
      shared->mainQueue->post(std::move(then));
    } else {
      lock.unlock();
      then();
    }
  }
}

}  // namespace

SerialExecutor::SerialExecutor(MainQueue* mainQueue) : shared_(std::make_shared<Shared>()) {
  shared_->mainQueue = mainQueue;
}

SerialExecutor::~SerialExecutor() {
  std::lock_guard lock(shared_->mutex);
  shared_->stop.request_stop();
  shared_->jobs.clear();
  shared_->gone = true;
}

void SerialExecutor::submit(Job job) {
  std::lock_guard lock(shared_->mutex);
  shared_->jobs.push_back(std::move(job));
  if (!shared_->threadRunning) {
    // The thread ends when the queue runs empty, so an idle executor holds none. It is detached
    // because the main thread must never wait for a job to notice its stop.
    shared_->threadRunning = true;
    std::thread([shared = shared_] { drain(shared); }).detach();
  }
}

CombinedStop::CombinedStop(const std::stop_token& first, const std::stop_token& second)
    : first_(first, Request{source_}), second_(second, Request{source_}) {}

}  // namespace pellowynd
