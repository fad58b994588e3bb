/*
 * The tests inject a clock they move by hand, so durations and the threshold can be checked
 * exactly and nothing sleeps.
 */
#include <gtest/gtest.h>

#include "core/support/QuitTimeline.h"

namespace pellowynd {
namespace {

using namespace std::chrono_literals;

TEST(QuitTimelineTest, ASlowQuitNamesEveryStepLongestFirst) {
  auto now = std::chrono::steady_clock::time_point{};
  QuitTimeline timeline(500ms, [&] { return now; });
  timeline.step("before the start");  // ignored
  timeline.start();
  now += 100ms;
  timeline.step("coordinator stop");
  now += 1200ms;
  timeline.step("window program");
  timeline.start();  // a second request does not restart the clock
  now += 30ms;
  timeline.step("services");
  // A step is charged with the time since the mark before it: 100, 1200 and 30 ms add up to 1330
  // ms, printed as 1.33 s.
  EXPECT_EQ(timeline.slowQuitLine(),
            "Quitting took 1.33 s: window program 1.20 s, coordinator stop 0.10 s, services 0.03 s");
}

TEST(QuitTimelineTest, AQuickQuitOrNoQuitSaysNothing) {
  auto now = std::chrono::steady_clock::time_point{};
  QuitTimeline timeline(500ms, [&] { return now; });
  EXPECT_EQ(timeline.slowQuitLine(), std::nullopt);
  timeline.start();
  now += 500ms;
  timeline.step("everything");
  // A total equal to the 500 ms limit still counts as quick; at 501 ms the line appears.
  EXPECT_EQ(timeline.slowQuitLine(), std::nullopt);
  now += 1ms;
  timeline.step("a little more");
  EXPECT_TRUE(timeline.slowQuitLine().has_value());
}

}  // namespace
}  // namespace pellowynd
