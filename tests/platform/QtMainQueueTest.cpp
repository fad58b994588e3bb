/*
 * Checks that a job posted to the queue runs on the thread turning Qt's event loop, and that
 * timers stop once cancelled or after a single shot. Each test turns the loop itself.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <atomic>
#include <thread>
#include "support/QtEventLoop.h"

#include "platform/qt/QtMainQueue.h"

namespace pellowynd {
namespace {

// The outcome is dropped, so a timeout shows only in the caller's next check.
void spinUntil(const std::function<bool()>& done, int ms = 2000) {
  testing::runEventsUntil(done, ms);
}

TEST(QtMainQueue, JobsPostedFromAnotherThreadRunOnTheMainThread) {
  QtMainQueue queue;
  std::atomic<bool> ran = false;
  std::thread::id ranOn;
  std::thread worker([&] {
    queue.post([&] {
      ranOn = std::this_thread::get_id();
      // Set last: whoever reads true from the atomic flag also sees the plain ranOn written before
      // it.
      ran = true;
    });
  });
  worker.join();
  spinUntil([&] { return ran.load(); });
  ASSERT_TRUE(ran);
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST(QtMainQueue, CancelledTimerNeverFiresAgain) {
  QtMainQueue queue;
  int ticks = 0;
  auto timer = queue.scheduleRepeating(std::chrono::duration<double>(0.01), [&] { ++ticks; });
  spinUntil([&] { return ticks >= 2; });
  ASSERT_GE(ticks, 2);
  timer->cancel();
  const int seen = ticks;
  // Never true, so events run for the full 100 ms, about ten of the timer's periods.
  spinUntil([] { return false; }, 100);
  EXPECT_EQ(ticks, seen);
}

TEST(QtMainQueue, OneShotFiresOnce) {
  QtMainQueue queue;
  int fired = 0;
  auto timer = queue.scheduleOnce(std::chrono::duration<double>(0.01), [&] { ++fired; });
  spinUntil([] { return false; }, 150);
  EXPECT_EQ(fired, 1);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
