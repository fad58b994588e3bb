/*
 * Runs jobs on the event loop of the thread that made the queue. Posted jobs and timers both hang
 * on one context object, so destroying the queue drops what has not run yet, while a timer's owner
 * can cancel it earlier.
 */
#include "platform/qt/QtMainQueue.h"

#include <QMetaObject>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace pellowynd {
namespace {

// Seconds to whole milliseconds, fraction dropped: 0.0169 s gives 16. Negative or non-finite input
// gives 0, and the cap keeps the cast inside int.
int toMilliseconds(MainQueue::Duration duration) {
  const double ms = duration.count() * 1000.0;
  if (!std::isfinite(ms) || ms < 0) return 0;
  return static_cast<int>(std::min(ms, 2'000'000'000.0));
}

class QtTimer final : public Timer {
 public:
  QtTimer(QObject* context, MainQueue::Duration interval, bool repeating, MainQueue::Job job)
      : timer_(new QTimer(context)), alive_(std::make_shared<bool>(true)) {
    timer_->setTimerType(Qt::PreciseTimer);
    timer_->setSingleShot(!repeating);
    timer_->setInterval(toMilliseconds(interval));
    // A tick already queued when the timer is cancelled checks the flag and does nothing.
    std::weak_ptr<bool> alive = alive_;
    QObject::connect(timer_, &QTimer::timeout, timer_, [alive, job = std::move(job)] {
      if (alive.lock()) job();
    });
    timer_->start();
  }
  ~QtTimer() override { cancel(); }
  void cancel() override {
    alive_.reset();
    if (timer_) {
      timer_->stop();
      // Deferred because a job may cancel its own timer while the timeout signal is still being
      // delivered. The pointer is null afterwards, so a second cancel() does nothing.
      timer_->deleteLater();
      timer_ = nullptr;
    }
  }

 private:
  QPointer<QTimer> timer_;
  std::shared_ptr<bool> alive_;
};

}  // namespace

QtMainQueue::QtMainQueue() : context_(std::make_unique<QObject>()) {}
QtMainQueue::~QtMainQueue() = default;

void QtMainQueue::post(Job job) {
  QMetaObject::invokeMethod(context_.get(), std::move(job), Qt::QueuedConnection);
}

std::unique_ptr<Timer> QtMainQueue::scheduleRepeating(Duration interval, Job tick) {
  return std::make_unique<QtTimer>(context_.get(), interval, true, std::move(tick));
}

std::unique_ptr<Timer> QtMainQueue::scheduleOnce(Duration delay, Job job) {
  return std::make_unique<QtTimer>(context_.get(), delay, false, std::move(job));
}

}  // namespace pellowynd
