/*
 * Drives InteractionController with a hand-set clock and checks when a reaction may start, be
 * replaced or be hidden. beginPresentation fixes the start, the protected time and the deadline;
 * checkTimeout, activity samples, clicks and hide then act on that presentation. Time moves when a
 * test assigns clock, and the timeout test calls checkTimeout for a deadline to take effect.
 * Settings are handed over with beginPresentation, so tests change them before the next begin.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/interaction/InteractionController.h"

namespace pellowynd {
namespace {

using Type = ActivitySample::EventType;
constexpr int kIdle = 0, kLifecycle = 2, kGoalResult = 4;

class ControllerTest : public ::testing::Test {
 protected:
  double clock = 100;
  // The lambda reads clock through this on each call, so assigning clock moves the controller's
  // time. clock is declared first and so is already 100 when the controller is built.
  InteractionController controller{[this] { return clock; }};
  TovrelSettings settings;

  bool begin(int priority = kLifecycle, bool idle = false, double animation = 1.5) {
    return controller.beginPresentation(settings, priority, idle, animation);
  }
  // Sample times count from a fixed 100, not from the current clock. A sample can lie seconds
  // ahead of a clock that has not moved, and its own time is what decides.
  ActivitySample at(Type type, double secondsIn) { return {type, 100 + secondsIn, std::nullopt}; }
  bool visible() const { return controller.state().isVisible(); }
  InteractionState hidden(DismissalReason r) { return InteractionState::hidden(r); }
};

TEST_F(ControllerTest, ProtectionAndTimeoutFollowSettingsAndAnimationLength) {
  struct Case {
    double protectedDuration, reactionTimeout, animation;
    bool idle;
    double expectedProtected, expectedTimeout;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The protected time is the largest of 4, the setting and the animation length; the deadline is
  // the larger of that and the time-out setting. With 4, 8 and 10 both become 10 seconds.
  const Case cases[] = {
      {4, 8, 1.5, false, 4, 8},
      {4, 8, 6, false, 6, 8},
      {4, 8, 10, false, 10, 10},
      {1, 8, 0, false, 4, 8},  // at least four seconds
      {7, 8, 0, false, 7, 8},
      {4, 8, 1.5, true, 4, 12},            // idle reactions use idleTimeout
      {nan, nan, 1.5, false, 4, 8},        // normalisation gives the defaults
      {99999, 0.0, 0, false, 3600, 3600},  // clamped to 3600; the time-out never precedes protection
      {4, 8, nan, false, 4, 8},            // an animation length that is not a number is ignored
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.protectedDuration << " " << c.reactionTimeout << " " << c.animation);
    // A new controller per row, since a shared one would still show the previous reaction and
    // refuse another of equal priority.
    InteractionController fresh{[this] { return clock; }};
    settings.protectedDuration = c.protectedDuration;
    settings.reactionTimeout = c.reactionTimeout;
    ASSERT_TRUE(fresh.beginPresentation(settings, kLifecycle, c.idle, c.animation));
    EXPECT_DOUBLE_EQ(fresh.protectedUntil(), 100 + c.expectedProtected);
    EXPECT_DOUBLE_EQ(fresh.timeoutAt(), 100 + c.expectedTimeout);
    EXPECT_EQ(fresh.presentationStartedAt(), 100);
  }
}

TEST_F(ControllerTest, TimeoutHidesAtTheDeadlineAndRemainingTimeNeverGoesNegative) {
  EXPECT_EQ(controller.remainingTime(), std::nullopt);
  ASSERT_TRUE(begin());
  clock = 107.75;
  controller.checkTimeout();
  EXPECT_TRUE(visible());
  EXPECT_DOUBLE_EQ(*controller.remainingTime(), 0.25);
  clock = 108;
  controller.checkTimeout();
  EXPECT_EQ(controller.state(), hidden(DismissalReason::timeout));
  EXPECT_EQ(controller.remainingTime(), std::nullopt);

  ASSERT_TRUE(begin());
  // This reaction began at 108, so its deadline was 116, 84 seconds ago. checkTimeout has not run
  // since, and the rest is reported as 0, not -84.
  clock = 200;  // a late tick
  EXPECT_EQ(controller.remainingTime(), 0.0);
}

TEST_F(ControllerTest, ActivityDismissesOnlyAfterTheProtectedTime) {
  ASSERT_TRUE(begin());
  controller.handleActivity(at(Type::keyDown, 3));
  EXPECT_TRUE(visible());
  // Protection runs to 104, and a sample at exactly that time already dismisses.
  controller.handleActivity(at(Type::mouseDown, 4));
  EXPECT_EQ(controller.state(), hidden(DismissalReason::activity));

  settings.activityDismissalEnabled = false;
  ASSERT_TRUE(begin());
  controller.handleActivity(at(Type::keyDown, 6));
  controller.handleActivity(at(Type::activityResumed, 6));  // not an idle reaction
  EXPECT_TRUE(visible());
}

TEST_F(ControllerTest, FirstInputAfterIdleEndsAnIdleReactionAtOnce) {
  settings.activityDismissalEnabled = false;
  ASSERT_TRUE(begin(kIdle, true));
  // Half a second in is well inside the 4 protected seconds, and dismissal by activity is off;
  // neither holds this event back for an idle reaction.
  controller.handleActivity(at(Type::activityResumed, 0.5));
  EXPECT_EQ(controller.state(), hidden(DismissalReason::activityResumed));
}

TEST_F(ControllerTest, ClicksExtendTheReactionAndOpenAFocusLossGrace) {
  ASSERT_TRUE(begin());
  clock = 105;
  controller.extendForClick();
  EXPECT_DOUBLE_EQ(controller.timeoutAt(), 110);
  controller.extendForClick();
  controller.extendForClick();
  // Three clicks move the deadline from 108 to 114, 2 seconds each. The grace is instead set from
  // the time of the click, 105 + 2 = 107, and does not add up.
  EXPECT_DOUBLE_EQ(controller.timeoutAt(), 114);
  EXPECT_DOUBLE_EQ(controller.focusLossGraceUntil(), 107);
  controller.handleActivity(at(Type::codexDeactivated, 6.9));
  EXPECT_TRUE(visible());
  controller.handleActivity(at(Type::codexDeactivated, 7.0));
  EXPECT_EQ(controller.state(), hidden(DismissalReason::codexDeactivated));

  controller.extendForClick();  // hidden: nothing
  EXPECT_DOUBLE_EQ(controller.timeoutAt(), 114);
}

TEST_F(ControllerTest, PrioritiesDecideReplacement) {
  ASSERT_TRUE(begin(kGoalResult));
  const double timeout = controller.timeoutAt();
  clock = 101;
  EXPECT_FALSE(begin(kLifecycle));
  EXPECT_FALSE(begin(kGoalResult));
  EXPECT_EQ(controller.priority(), kGoalResult);
  EXPECT_DOUBLE_EQ(controller.timeoutAt(), timeout);
  EXPECT_EQ(controller.presentationStartedAt(), 100);

  controller.hide(DismissalReason::manual);
  EXPECT_EQ(controller.priority(), std::numeric_limits<int>::min());
  EXPECT_TRUE(begin(kIdle, true));  // after any dismissal any priority is accepted
  EXPECT_TRUE(begin(kLifecycle));   // a higher one replaces it
  // 101 + 8: the replacement gets its own deadline instead of keeping the idle one of 101 + 12 =
  // 113.
  EXPECT_DOUBLE_EQ(controller.timeoutAt(), 109);
}

TEST_F(ControllerTest, PausedAndPersistentModes) {
  settings.mode = TovrelMode::paused;
  EXPECT_FALSE(begin());
  EXPECT_EQ(controller.state(), hidden(DismissalReason::paused));

  settings.mode = TovrelMode::persistent;
  ASSERT_TRUE(begin());
  EXPECT_EQ(controller.remainingTime(), std::nullopt);
  clock = 1000;
  controller.checkTimeout();
  controller.handleActivity(at(Type::keyDown, 900));
  EXPECT_TRUE(visible());
  controller.handleActivity(at(Type::codexDeactivated, 900));  // focus loss applies in every mode
  EXPECT_EQ(controller.state(), hidden(DismissalReason::codexDeactivated));

  settings.mode = TovrelMode::zavi;
  ASSERT_TRUE(begin());
  settings.mode = TovrelMode::paused;
  // kGoalResult would otherwise replace the shown kLifecycle, but the paused mode outweighs
  // priority.
  EXPECT_FALSE(begin(kGoalResult));  // paused hides even a shown reaction
  EXPECT_EQ(controller.state(), hidden(DismissalReason::paused));
}

TEST_F(ControllerTest, HoverFadesOnlyWhileVisibleAndEnabled) {
  settings.opacity = 0.9;
  settings.hoverOpacity = 0.2;
  controller.updateHover(true);
  EXPECT_EQ(controller.targetAlpha(), 1.0);  // nothing shown yet
  ASSERT_TRUE(begin());
  // The hover reported while nothing was shown is not carried over; otherwise this would be 0.2.
  EXPECT_EQ(controller.targetAlpha(), 0.9);
  controller.updateHover(true);
  EXPECT_EQ(controller.targetAlpha(), 0.2);
  controller.updateHover(false);
  EXPECT_EQ(controller.targetAlpha(), 0.9);
  controller.hide(DismissalReason::manual);
  settings.hoverFadeEnabled = false;
  ASSERT_TRUE(begin());
  controller.updateHover(true);
  EXPECT_EQ(controller.targetAlpha(), 0.9);
  controller.hide(DismissalReason::manual);
  EXPECT_EQ(controller.targetAlpha(), 0.9);  // kept after the reaction ends
  EXPECT_TRUE(controller.settings().has_value());
}

}  // namespace
}  // namespace pellowynd
