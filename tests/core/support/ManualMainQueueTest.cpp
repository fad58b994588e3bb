/*
 * Checks the hand-driven queue and clock: advancing moves the clock forward, fires due timers in
 * time order and runs jobs posted by their callbacks. A timer ends when it is cancelled or its
 * handle is destroyed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/ManualMainQueue.h"

namespace pellowynd {
namespace {

using testing::ManualClock;
using testing::ManualMainQueue;

// The fake queue underpins every timer test, so its ordering rules are checked here once.
TEST(ManualMainQueue, TimersFireInTimeOrderAndStopWhenCancelled) {
  ManualClock clock;
  ManualMainQueue queue(clock);
  std::vector<std::string> fired;
  auto fast = queue.scheduleRepeating(std::chrono::duration<double>(0.25), [&] { fired.push_back("tick"); });
  auto once = queue.scheduleOnce(std::chrono::duration<double>(0.6), [&] {
    fired.push_back("once");
    queue.post([&] { fired.push_back("posted"); });
  });
  const double start = clock.uptime();
  queue.advance(1.0);
  // Ticks fall at 0.25 and 0.5, the single timer at 0.6 with its posted job directly behind it,
  // then ticks at 0.75 and 1.0.
  EXPECT_EQ(fired, (std::vector<std::string>{"tick", "tick", "once", "posted", "tick", "tick"}));
  EXPECT_DOUBLE_EQ(clock.uptime(), start + 1.0);
  fast->cancel();
  fired.clear();
  queue.advance(1.0);
  EXPECT_TRUE(fired.empty());
  // The spent single timer no longer counts, although its handle still exists.
  EXPECT_EQ(queue.activeTimers(), 0u);
}

TEST(ManualMainQueue, DestroyingTheHandleStopsTheTimer) {
  ManualClock clock;
  ManualMainQueue queue(clock);
  int ticks = 0;
  {
    auto timer = queue.scheduleRepeating(std::chrono::duration<double>(0.5), [&] { ++ticks; });
    queue.advance(1.0);
  }
  queue.advance(5.0);
  // Ticks at 0.5 and 1.0 come before the handle goes; the following 5 seconds add none.
  EXPECT_EQ(ticks, 2);
}

}  // namespace
}  // namespace pellowynd
