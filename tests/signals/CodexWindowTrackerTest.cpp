/*
 * Drives the window tracker by hand against a fake accessibility service and a manually run queue,
 * and checks the frame, minimised state and authorization it publishes. A test changes the fake's
 * windows, focus or trust, and the tracker learns of it either through updateObservation or
 * through a fired event. Fired events only queue a refresh, so the queue has to be run before new
 * values can be read. The fake also records its calls, live observers and registrations, which
 * shows when the tracker does no work or leaves something attached.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "signals/CodexWindowTracker.h"
#include "support/FakeDesktop.h"
#include "support/ManualMainQueue.h"

namespace pellowynd {
namespace {

using testing::FakeAccessibility;
using Status = AccessibilityAuthorizationStatus;

class TrackerTest : public ::testing::Test {
 protected:
  // Declaration order matters: the tracker holds on to the fake and the queue, so both come before
  // it and are destroyed after it. The token comes last, so it goes before the counter its
  // callback increments.
  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  FakeAccessibility ax;
  CodexWindowTracker tracker{ax, queue, [] { return 1080.0; }};
  int announcements = 0;
  std::shared_ptr<void> token = tracker.objectWillChange().subscribe([this] { ++announcements; });

  void addWindow(std::uint64_t id, Point position, Size size, double minimized = 0) {
    ax.windows[id] = {position, size, minimized};
  }
  void focus(std::uint64_t id) { ax.focused = FakeAccessibility::window(id); }
  // Starts tracking from a blank state. Without the stop, a tracker that is already observing
  // would treat updateObservation as a periodic check and read no window values; stop also clears
  // the pid, so setPid has to follow it.
  void track(std::int32_t pid) {
    tracker.stop();
    tracker.setPid(pid);
    tracker.updateObservation();
  }
};

TEST_F(TrackerTest, WithoutPidNothingHappens) {
  tracker.updateObservation();
  EXPECT_EQ(announcements, 0);
  // Zero calls means that without a pid not even the trust check is made.
  EXPECT_EQ(ax.calls, 0);
  EXPECT_EQ(tracker.authorizationStatus(), Status::unknown);
  EXPECT_TRUE(tracker.isMinimized());
}

TEST_F(TrackerTest, UntrustedThreeChecksPublishOnceAndNeverPrompt) {
  ax.trusted = false;
  tracker.setPid(42);
  for (int i = 0; i < 3; ++i) tracker.updateObservation();
  EXPECT_EQ(announcements, 3);  // frame none, minimised, denied: once
  EXPECT_EQ(tracker.authorizationStatus(), Status::denied);
  EXPECT_EQ(tracker.focusedWindowFrame(), std::nullopt);
  EXPECT_TRUE(tracker.isMinimized());
  EXPECT_FALSE(ax.lastPrompt);
}

TEST_F(TrackerTest, FrameIsConvertedToTheYUpSpace) {
  addWindow(7, {100, 50}, {800, 600});
  focus(7);
  tracker.setPid(42);
  tracker.updateObservation();
  EXPECT_EQ(tracker.authorizationStatus(), Status::authorized);
  // The y axis is flipped against the 1080 height and the origin becomes the bottom edge: 1080 -
  // 50 - 600 = 430.
  EXPECT_EQ(tracker.focusedWindowFrame(), (Rect{{100, 430}, {800, 600}}));
  EXPECT_FALSE(tracker.isMinimized());
  EXPECT_EQ(ax.liveObservers, 1);
  EXPECT_EQ(ax.registered.size(), 4u);  // the four window notifications on window 7

  // Trusted and tracking: the periodic check touches nothing and publishes nothing.
  const int calls = ax.calls;
  const int seen = announcements;
  tracker.updateObservation();
  EXPECT_EQ(ax.calls, calls + 1);  // only the trust check
  EXPECT_EQ(announcements, seen);
}

// Bad geometry costs only the frame, while a minimised value that can't be read as a number counts
// as minimised. Neither affects authorization.
TEST_F(TrackerTest, UnusableWindowValuesGiveNoFrame) {
  struct Case {
    const char* name;
    FakeAccessibility::Window window;
    bool minimized;
  };
  const Case cases[] = {
      {"zero width", {Point{1, 2}, Size{0, 600}, 0.0}, false},
      {"zero height", {Point{1, 2}, Size{800, 0}, 0.0}, false},
      {"no position", {std::nullopt, Size{800, 600}, 0.0}, false},
      {"no size", {Point{1, 2}, std::nullopt, 0.0}, false},
      {"position of the wrong kind", {Size{1, 2}, Size{800, 600}, 0.0}, false},
      {"size of the wrong kind", {Point{1, 2}, Point{800, 600}, 0.0}, false},
      {"unreadable minimised", {Point{1, 2}, Size{800, 600}, std::nullopt}, true},
      {"minimised not a number", {Point{1, 2}, Size{800, 600}, Point{0, 0}}, true},
      {"minimised", {Point{1, 2}, Size{800, 600}, 1.0}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ax.windows[7] = c.window;
    focus(7);
    track(42);
    EXPECT_EQ(tracker.focusedWindowFrame(), std::nullopt);
    EXPECT_EQ(tracker.isMinimized(), c.minimized);
    EXPECT_EQ(tracker.authorizationStatus(), Status::authorized);
  }
}

TEST_F(TrackerTest, EventsRefreshOnALaterTurnAndFocusChangesMoveTheRegistrations) {
  addWindow(7, {100, 50}, {800, 600});
  addWindow(8, {0, 0}, {400, 300});
  focus(7);
  track(42);

  ax.windows[7].position = Point{200, 80};
  ax.fire(AccessibilityEvent::windowMoved);
  EXPECT_EQ(tracker.focusedWindowFrame(), (Rect{{100, 430}, {800, 600}}));  // not inline
  // The refresh runs here and reads the moved window: 1080 - 80 - 600 = 400.
  queue.runPending();
  EXPECT_EQ(tracker.focusedWindowFrame(), (Rect{{200, 400}, {800, 600}}));
  EXPECT_TRUE(ax.registered.contains({7, AccessibilityEvent::windowMoved}));

  ax.windows[7].minimized = 1.0;
  ax.fire(AccessibilityEvent::windowMiniaturized);
  queue.runPending();
  EXPECT_TRUE(tracker.isMinimized());
  EXPECT_EQ(tracker.focusedWindowFrame(), std::nullopt);
  ax.windows[7].minimized = 0.0;
  ax.fire(AccessibilityEvent::windowDeminiaturized);
  queue.runPending();
  EXPECT_EQ(tracker.focusedWindowFrame(), (Rect{{200, 400}, {800, 600}}));

  focus(8);
  ax.fire(AccessibilityEvent::focusedWindowChanged);
  queue.runPending();
  EXPECT_EQ(tracker.focusedWindowFrame(), (Rect{{0, 780}, {400, 300}}));
  EXPECT_FALSE(ax.registered.contains({7, AccessibilityEvent::windowMoved}));
  // Still four, not eight: window 7's registrations were removed when window 8's were added.
  EXPECT_EQ(ax.registered.size(), 4u);

  ax.focused.reset();  // the app has no focused window
  ax.fire(AccessibilityEvent::focusedWindowChanged);
  queue.runPending();
  EXPECT_EQ(tracker.focusedWindowFrame(), std::nullopt);
  EXPECT_TRUE(tracker.isMinimized());
  EXPECT_TRUE(ax.registered.empty());
}

TEST_F(TrackerTest, PermissionWithdrawnAndGrantedAgain) {
  addWindow(7, {100, 50}, {800, 600});
  focus(7);
  track(42);
  ax.trusted = false;
  tracker.updateObservation();
  EXPECT_EQ(tracker.authorizationStatus(), Status::denied);
  EXPECT_EQ(tracker.focusedWindowFrame(), std::nullopt);
  EXPECT_EQ(ax.liveObservers, 0);  // observer detached before its context went

  ax.trusted = true;
  // The pid survived the denial, so a periodic check alone resumes tracking once trust returns.
  tracker.updateObservation();
  EXPECT_EQ(tracker.authorizationStatus(), Status::authorized);
  EXPECT_EQ(tracker.focusedWindowFrame(), (Rect{{100, 430}, {800, 600}}));
  EXPECT_EQ(ax.liveObservers, 1);
}

// The first frame is read even though no observer could be created, and the failure is not
// announced again by later checks.
TEST_F(TrackerTest, FailedObserverKeepsTheFirstFrameAndLaterChecksDoNothing) {
  ax.observerFails = true;
  addWindow(7, {100, 50}, {800, 600});
  focus(7);
  track(42);
  EXPECT_EQ(tracker.authorizationStatus(), Status::authorized);
  EXPECT_EQ(tracker.focusedWindowFrame(), (Rect{{100, 430}, {800, 600}}));
  const int seen = announcements;
  tracker.updateObservation();
  EXPECT_EQ(announcements, seen);
}

TEST_F(TrackerTest, StopForgetsEverythingAndQueuedRefreshesAfterDestructionDoNothing) {
  addWindow(7, {100, 50}, {800, 600});
  focus(7);
  track(42);
  tracker.stop();
  EXPECT_EQ(tracker.authorizationStatus(), Status::unknown);
  EXPECT_EQ(tracker.focusedWindowFrame(), std::nullopt);
  EXPECT_TRUE(tracker.isMinimized());
  EXPECT_EQ(tracker.pid(), std::nullopt);
  EXPECT_EQ(ax.liveObservers, 0);

  // This queue outlives the short-lived tracker, so the refresh queued by the event is still
  // waiting when its tracker is gone.
  testing::ManualMainQueue other{clock};
  {
    CodexWindowTracker shortLived{ax, other, [] { return 1080.0; }};
    shortLived.setPid(1);
    shortLived.updateObservation();
    ax.fire(AccessibilityEvent::windowMoved);
  }
  EXPECT_EQ(ax.liveObservers, 0);
  // The queued task still runs and is counted, but must not touch the destroyed tracker.
  EXPECT_EQ(other.runPending(), 1);
}

}  // namespace
}  // namespace pellowynd
