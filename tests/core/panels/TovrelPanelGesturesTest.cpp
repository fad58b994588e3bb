/*
 * Feeds scripted mouse steps to the gesture recogniser and compares the callbacks it makes,
 * written out as text, with an expected list. A press becomes either a drag or a click, and a
 * click is held back until no second one can follow. That delay runs on a manual queue, so a
 * script must contain enough waiting time for a pending click to appear.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "core/panels/TovrelPanelGestures.h"
#include "support/ManualMainQueue.h"

namespace pellowynd {
namespace {

using testing::ManualClock;
using testing::ManualMainQueue;

// A scripted pointer: each step is a press, a drag step or a release at a window position
// (the screen position is the window position moved by (1000, 500)), or time passing.
struct Step {
  // For a wait, x holds the seconds to pass and y is unused.
  enum Kind { down, drag, up, wait } kind;
  double x = 0;
  double y = 0;
};

// The previous location is printed only when the sample has one, which separates clicks from
// drags. The stream's default six significant digits hide the tiny rounding error of sums such as
// 13.9 + 1000, so the texts can be compared exactly.
std::string describe(const char* name, const PointerSample& s) {
  std::ostringstream out;
  out << name << "(" << s.cursorLocation.x << "," << s.cursorLocation.y;
  if (s.previousCursorLocation)
    out << " from " << s.previousCursorLocation->x << "," << s.previousCursorLocation->y;
  out << (s.phase == PointerSample::Phase::ended ? " ended" : "") << ")";
  return out.str();
}

// Collects all callbacks in one list, so their order is checked as well as their content. The
// callbacks capture this, so a recorder must stay where it was built.
class Recorder {
 public:
  Recorder() {
    gestures.onDrag = [this](const PointerSample& s) { events.push_back(describe("drag", s)); };
    gestures.onClick = [this](const PointerSample& s) {
      events.push_back(describe("click", s));
      // When the click was delivered, as opposed to the time carried in its sample. The two differ
      // by the double-click interval.
      clickTimes.push_back(clock.uptime());
      clickTimestamps.push_back(s.timestamp);
    };
    gestures.onDismiss = [this] { events.push_back("dismiss"); };
    gestures.onHoverChanged = [this](bool inside) { events.push_back(inside ? "enter" : "exit"); };
  }

  void run(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      const Point window{step.x, step.y};
      const Point screen{step.x + 1000, step.y + 500};
      switch (step.kind) {
        case Step::down:
          // Time stands still between steps that are not waits, so neighbouring presses and
          // releases carry the same timestamp.
          gestures.mouseDown(window, screen, clock.uptime());
          break;
        case Step::drag:
          gestures.mouseDragged(window, screen, clock.uptime());
          break;
        case Step::up:
          gestures.mouseUp(window, screen, clock.uptime());
          break;
        case Step::wait:
          queue.advance(step.x);
          break;
      }
    }
  }

  ManualClock clock;
  ManualMainQueue queue{clock};
  TovrelPanelGestures gestures{queue, {.doubleClickInterval = 0.4, .doubleClickDistance = 5}};
  std::vector<std::string> events;
  std::vector<double> clickTimes;
  std::vector<double> clickTimestamps;
};

TEST(TovrelPanelGestures, ClicksDoubleClicksAndDrags) {
  using S = Step;
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::string> events;
  };
  // The drag threshold is 4 points from the press. Steps to x = 12 stay silent; at x = 14 the
  // first sample starts from the press point, so no movement is lost. A move of (2.9, 2.9) is
  // about 4.1 points long and counts, though neither axis reaches 4. In the triple click the third
  // press is 1 point and 0.1 s away, within the limits of 5 points and 0.4 s, so it dismisses
  // again. A drag's release never serves as the first half of a double click.
  const Case cases[] = {
      {"a press that moves 3.9 points is a click",
       {{S::down, 10, 10}, {S::drag, 13.9, 10}, {S::up, 13.9, 10}, {S::wait, 1}},
       {"click(1013.9,510)"}},
      {"a press that moves 4.0 points is a drag from the press point",
       {{S::down, 10, 10},
        {S::drag, 12, 10},
        {S::drag, 14, 10},
        {S::drag, 20, 10},
        {S::up, 21, 10},
        {S::wait, 1}},
       {"drag(1014,510 from 1010,510)", "drag(1020,510 from 1014,510)",
        "drag(1021,510 from 1020,510 ended)"}},
      {"the threshold is a straight-line distance",
       {{S::down, 0, 0}, {S::drag, 2.9, 2.9}, {S::up, 2.9, 2.9}, {S::wait, 1}},
       {"drag(1002.9,502.9 from 1000,500)", "drag(1002.9,502.9 from 1002.9,502.9 ended)"}},
      {"a double click dismisses once and never clicks",
       {{S::down, 5, 5}, {S::up, 5, 5}, {S::wait, 0.1}, {S::down, 5, 5}, {S::up, 5, 5}, {S::wait, 1}},
       {"dismiss"}},
      {"a triple click dismisses on the second and third release",
       {{S::down, 5, 5},
        {S::up, 5, 5},
        {S::wait, 0.1},
        {S::down, 5, 5},
        {S::up, 5, 5},
        {S::wait, 0.1},
        {S::down, 6, 5},
        {S::up, 6, 5},
        {S::wait, 1}},
       {"dismiss", "dismiss"}},
      {"two clicks further apart than the interval are two single clicks",
       {{S::down, 5, 5}, {S::up, 5, 5}, {S::wait, 0.5}, {S::down, 5, 5}, {S::up, 5, 5}, {S::wait, 1}},
       {"click(1005,505)", "click(1005,505)"}},
      {"a second click far away is a new single click; the first still fires",
       {{S::down, 5, 5}, {S::up, 5, 5}, {S::wait, 0.1}, {S::down, 50, 5}, {S::up, 50, 5}, {S::wait, 1}},
       {"click(1005,505)", "click(1050,505)"}},
      {"a mouse up without a mouse down reports nothing",
       {{S::up, 5, 5}, {S::drag, 30, 30}, {S::up, 30, 30}, {S::wait, 1}},
       {}},
      {"a press without a seen release is replaced by the next press",
       {{S::down, 0, 0}, {S::down, 40, 40}, {S::drag, 42, 40}, {S::up, 42, 40}, {S::wait, 1}},
       {"click(1042,540)"}},
      {"a drag then a quick click at the drag's end is a single click",
       {{S::down, 0, 0}, {S::drag, 10, 0}, {S::up, 10, 0}, {S::down, 10, 0}, {S::up, 10, 0}, {S::wait, 1}},
       {"drag(1010,500 from 1000,500)", "drag(1010,500 from 1010,500 ended)", "click(1010,500)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh recorder for each case, so no pending click or earlier release affects the next one.
    Recorder r;
    r.run(c.steps);
    EXPECT_EQ(r.events, c.events);
    // After a release, or a stray one without a press, no press state may remain, or the next
    // press would start from an old point.
    EXPECT_FALSE(r.gestures.gesture().start);
    EXPECT_FALSE(r.gestures.previousCursorLocation());
  }
}

// The interval counts from the release, not from the press 0.05 s earlier. After 0.39 s there is
// still silence; the next 0.02 s pass the 0.4 s mark and the click is delivered.
TEST(TovrelPanelGestures, ASingleClickIsReportedOneDoubleClickIntervalAfterItsRelease) {
  Recorder r;
  r.run({{Step::down, 1, 1}, {Step::wait, 0.05}, {Step::up, 1, 1}});
  const double released = r.clock.uptime();
  EXPECT_TRUE(r.gestures.hasPendingSingleClick());
  r.run({{Step::wait, 0.39}});
  EXPECT_TRUE(r.events.empty());
  r.run({{Step::wait, 0.02}});
  ASSERT_EQ(r.events, std::vector<std::string>{"click(1001,501)"});
  // The queue sets the clock to a timer's due time while running it, so the delay reads 0.4 s and
  // not the 0.41 s waited in all.
  EXPECT_NEAR(r.clickTimes.front() - released, 0.4, 1e-9);
  EXPECT_EQ(r.clickTimestamps.front(), released);  // the sample carries the release's time
  EXPECT_FALSE(r.gestures.hasPendingSingleClick());
  EXPECT_EQ(r.queue.activeTimers(), 0u);
}

TEST(TovrelPanelGestures, FollowsTheDesktopsDoubleClickIntervalWhenItChanges) {
  Recorder r;
  r.gestures.setClickSettings({.doubleClickInterval = 1.0, .doubleClickDistance = 5});
  // The gap of 0.7 s lies between the old interval of 0.4 s and the new one of 1.0 s. With the old
  // value this script would give two clicks instead of a dismissal.
  r.run({{Step::down, 1, 1},
         {Step::up, 1, 1},
         {Step::wait, 0.7},
         {Step::down, 1, 1},
         {Step::up, 1, 1},
         {Step::wait, 2}});
  EXPECT_EQ(r.events, std::vector<std::string>{"dismiss"});
}

TEST(TovrelPanelGestures, APendingClickOfADestroyedViewDoesNothing) {
  ManualClock clock;
  ManualMainQueue queue{clock};
  int clicks = 0;
  {
    // The inner scope destroys the recogniser while its click is still waiting, but the queue and
    // the counter live on. Advancing the queue then shows that the waiting click no longer reaches
    // the callback.
    TovrelPanelGestures gestures{queue, {}};
    gestures.onClick = [&clicks](const PointerSample&) { ++clicks; };
    gestures.mouseDown({1, 1}, {1, 1}, clock.uptime());
    gestures.mouseUp({1, 1}, {1, 1}, clock.uptime());
  }
  queue.advance(5);
  EXPECT_EQ(clicks, 0);
}

// Enter and exit are reported at once, without a press or any waiting time.
TEST(TovrelPanelGestures, HoverIsPassedOn) {
  Recorder r;
  r.gestures.pointerEntered();
  r.gestures.pointerExited();
  EXPECT_EQ(r.events, (std::vector<std::string>{"enter", "exit"}));
}

}  // namespace
}  // namespace pellowynd
