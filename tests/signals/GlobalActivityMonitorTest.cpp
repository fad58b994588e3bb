/*
 * Presses buttons and keys on a fake input source and checks which activity samples a monitor
 * hands to its callback. A press queues a job on the manual main queue and runPending delivers the
 * sample, so tests run the queue before they look at samples. The fixture's frontmost flag answers
 * the monitor's question whether a supported app is in front.
 */
#include <gtest/gtest.h>

#include "signals/GlobalActivityMonitor.h"
#include "support/FakeDesktop.h"
#include "support/ManualMainQueue.h"

namespace pellowynd {
namespace {

using Type = ActivitySample::EventType;

class MonitorTest : public ::testing::Test {
 protected:
  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  testing::FakeInput input;
  bool frontmost = true;
  std::vector<ActivitySample> samples;
  std::unique_ptr<GlobalActivityMonitor> monitor = std::make_unique<GlobalActivityMonitor>(
      input, queue, [this](const ActivitySample& s) { samples.push_back(s); }, [this] { return frontmost; });
};

TEST_F(MonitorTest, PressesBecomeSamplesAfterTheHandlerReturns) {
  monitor->start();
  ASSERT_TRUE(monitor->isInstalled());
  input.press({InputEvent::Kind::mouseDown, 12.5});
  // Moved before the queue runs, yet the first sample must hold {10, 20}: the position is taken at
  // the press.
  input.pointer = Point{3, 4};
  input.press({InputEvent::Kind::keyDown, 13.0});
  EXPECT_TRUE(samples.empty());
  queue.runPending();
  ASSERT_EQ(samples.size(), 2u);
  EXPECT_EQ(samples[0], (ActivitySample{Type::mouseDown, 12.5, Point{10, 20}}));
  EXPECT_EQ(samples[1], (ActivitySample{Type::keyDown, 13.0, std::nullopt}));
}

TEST_F(MonitorTest, NothingWhileNoSupportedAppIsFrontmost) {
  monitor->start();
  frontmost = false;
  input.press({InputEvent::Kind::mouseDown, 1});
  input.press({InputEvent::Kind::keyDown, 2});
  queue.runPending();
  EXPECT_TRUE(samples.empty());
}

TEST_F(MonitorTest, StartAndStopAreIdempotent) {
  monitor->start();
  monitor->start();
  EXPECT_EQ(input.installs, 1);
  monitor->stop();
  monitor->stop();
  EXPECT_FALSE(monitor->isInstalled());
  EXPECT_FALSE(input.installed());
  monitor->start();
  EXPECT_EQ(input.installs, 2);
}

TEST_F(MonitorTest, RefusedMonitorStaysNotInstalled) {
  input.refuse = true;
  monitor->start();
  EXPECT_FALSE(monitor->isInstalled());
}

TEST_F(MonitorTest, QueuedSampleOfADroppedMonitorIsNotDelivered) {
  monitor->start();
  input.press({InputEvent::Kind::keyDown, 1});
  monitor->stop();
  monitor.reset();
  // One job still runs although the monitor is destroyed, so the job must not depend on the
  // monitor being alive.
  EXPECT_EQ(queue.runPending(), 1);
  EXPECT_TRUE(samples.empty());
}

}  // namespace
}  // namespace pellowynd
