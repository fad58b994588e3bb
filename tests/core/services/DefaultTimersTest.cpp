/*
 * Runs the rotation timer and the refresh scheduler on queues that move only when a test tells
 * them to, so intervals of seconds or days pass at once. The manual queue follows a clock and
 * shows when actions run; the stepped queue separates a tick from the job it queues, which opens
 * the gap where a cancel or a reschedule can fall.
 */
#include <gtest/gtest.h>

#include "core/services/DefaultRotationTimer.h"
#include "core/services/DefaultZAVIRefreshScheduler.h"
#include "support/ManualMainQueue.h"
#include "support/SteppedMainQueue.h"

namespace pellowynd {
namespace {

using testing::ManualClock;
using testing::ManualMainQueue;
using testing::SteppedMainQueue;

TEST(DefaultRotationTimer, TicksEveryIntervalFromTheScheduleAndReplacesTheOldTimer) {
  ManualClock clock;
  ManualMainQueue queue{clock};
  DefaultRotationTimer timer{queue};
  std::vector<std::string> ticks;
  timer.schedule(30, [&] { ticks.push_back("old"); });
  queue.advance(20);
  // The old timer has 10 s left here, so it would fire during the next 29.9 s if it were still
  // active.
  timer.schedule(30, [&] { ticks.push_back("new"); });  // the interval restarts
  EXPECT_EQ(queue.activeTimers(), 1u);
  queue.advance(29.9);
  EXPECT_TRUE(ticks.empty());
  queue.advance(0.1);
  EXPECT_EQ(ticks, std::vector<std::string>{"new"});
  queue.advance(60);
  EXPECT_EQ(ticks.size(), 3u);
  timer.cancel();
  EXPECT_EQ(queue.activeTimers(), 0u);
}

// A tick queues its action as a job of its own; cancelling or rescheduling between the tick and
// the job must keep that job from running.
TEST(DefaultRotationTimer, AJobQueuedBeforeACancelOrRescheduleDoesNothing) {
  SteppedMainQueue queue;
  DefaultRotationTimer timer{queue};
  int ran = 0;
  timer.schedule(30, [&] { ++ran; });
  queue.tick();
  timer.cancel();
  queue.runPending();
  EXPECT_EQ(ran, 0);

  timer.schedule(30, [&] { ++ran; });
  queue.tick();
  // Adding 10 instead of 1 tells the two actions apart: a final 10 means the new one ran once and
  // the old one never.
  timer.schedule(30, [&] { ran += 10; });
  queue.runPending();
  EXPECT_EQ(ran, 0);

  queue.tick();
  queue.runPending();
  EXPECT_EQ(ran, 10);
}

TEST(DefaultZAVIRefreshScheduler, FirstTickComesADayAfterSchedulingThenDaily) {
  ManualClock clock;
  ManualMainQueue queue{clock};
  DefaultZAVIRefreshScheduler scheduler{queue};
  std::vector<double> fired;
  const double start = clock.uptime();
  scheduler.schedule([&] { fired.push_back(clock.uptime() - start); });
  // Gives an action due at once the chance to run, so the empty list also rules out a first call
  // on scheduling.
  queue.advance(0);
  queue.advance(86'399);
  EXPECT_TRUE(fired.empty());
  queue.advance(1);
  EXPECT_EQ(fired, std::vector<double>{86'400});
  queue.advance(86'400);
  EXPECT_EQ(fired, (std::vector<double>{86'400, 172'800}));
  scheduler.cancel();
  queue.advance(86'400 * 2);
  EXPECT_EQ(fired.size(), 2u);
}

}  // namespace
}  // namespace pellowynd
