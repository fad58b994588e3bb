/*
 * Runs the panel controller against a fake window, a fake pointer and a hand-driven queue, so each
 * hover, drag or timer step happens when the test asks for it. Input arrives on two paths: the
 * gesture view stored in the window, and the left-button monitor, which takes over while the faded
 * panel ignores mouse events. Results are read back from the window's recorded state, from the
 * hover and drag logs, and from the counts of live monitors and timers. Calls to the button
 * monitor only queue work, so a test must run the queue before checking them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/panels/PersistentCharacterPanelController.h"
#include "support/ManualMainQueue.h"

namespace pellowynd {
namespace {

using testing::ManualClock;
using testing::ManualMainQueue;

// The window as the controller leaves it, with a log of content rebuilds.
class FakeWindow final : public CharacterPanelWindow {
 public:
  // Keeps just the frame count, flip and layout of each call. The length of the log is what tells
  // a content rebuild from an update that merely moved or restyled the panel.
  void setContent(const AnimatedImageSequence& sequence, bool flipped, CharacterLayout layout) override {
    contents.push_back({sequence.frames.size(), flipped, layout});
  }
  // A plain pointer that the window does not own. The controller swaps it when it rebuilds the
  // content and sets it to null when it is destroyed, so tests read it afresh for each event.
  void setInteractionView(TovrelPanelGestures* v) override { view = v; }
  // Rejects origins a million points or more from zero on either axis. NaN is rejected as well,
  // because a comparison with NaN is false. The size is not looked at here.
  bool canPlace(const Rect& f) const override {
    return std::fabs(f.minX()) < 1e6 && std::fabs(f.minY()) < 1e6;
  }
  void setFrame(const Rect& f) override { frame = f; }
  // Answers from the frame unless a test has set other pixels, which lets the placed window differ
  // from the frame that was asked for.
  bool coversPoint(Point p) const override { return covered.value_or(frame).contains(p); }
  void setAlpha(double a) override { alpha = a; }
  // Logs the target and leaves alpha as it is, so animated and immediate changes can be checked
  // apart.
  void animateAlpha(double a) override { animatedTo.push_back(a); }
  void setIgnoresMouseEvents(bool i) override { ignores = i; }
  // Counts calls as well as setting visibility, because a needless second call would not show in
  // the flag alone.
  void orderFront() override {
    visible = true;
    ++orderedFront;
  }
  void orderOut() override { visible = false; }
  bool isVisible() const override { return visible; }
  PanelWindowNumber windowNumber() override { return 77; }

  struct Content {
    std::size_t frames;
    bool flipped;
    CharacterLayout layout;
  };
  std::vector<Content> contents;
  TovrelPanelGestures* view = nullptr;
  Rect frame;
  std::optional<Rect> covered;  // the pixels the window system really gave, when not the frame
  double alpha = 1;
  std::vector<double> animatedTo;
  bool ignores = false;
  bool visible = false;
  int orderedFront = 0;
};

// A pointer the test moves, with a left-button monitor it fires by hand.
class FakePointer final : public GlobalPointerSource {
 public:
  // Counts the monitors alive.
  class FakeToken final : public Token {
   public:
    // The count is held by reference, so the pointer must outlive its tokens. A count that returns
    // to zero proves that the controller released its monitor.
    explicit FakeToken(int& count) : count_(count) { ++count_; }
    ~FakeToken() override { --count_; }

   private:
    int& count_;
  };

  // The attempt is counted before the refusal, so a refused installation still shows in installs.
  // The handler stays stored after its token is gone; press() therefore checks the live count
  // first.
  std::unique_ptr<Token> addLeftButtonMonitor(std::function<void(const LeftButtonEvent&)> h) override {
    ++installs;
    if (refuse) return nullptr;
    handler = std::move(h);
    return std::make_unique<FakeToken>(monitors);
  }
  std::optional<Point> pointerLocation() override { return location; }
  // Returning null is how this fake says that the desktop reports no motion, which leaves the
  // controller to poll.
  std::unique_ptr<Token> addPointerMotionMonitor(std::function<void()> h) override {
    if (!reportsMotion) return nullptr;
    motionHandler = std::move(h);
    return std::make_unique<FakeToken>(motionMonitors);
  }

  // The pointer moved by a device: the motion monitor hears it.
  void moveTo(Point to) {
    // The location changes before the handler runs, so a handler that asks for it gets the new
    // one. Assigning location directly, without this method, stands for a warp that no motion
    // monitor hears.
    location = to;
    if (motionMonitors > 0) motionHandler();
  }

  // A failed ASSERT here returns from this helper only; the calling test goes on with its failure
  // recorded. The handler just queues a job, so callers follow up with runPending() or advance().
  void press(LeftButtonEvent::Type type, double timestamp = 1.0) {
    ASSERT_GT(monitors, 0) << "no monitor installed";
    handler({type, timestamp});
  }

  std::optional<Point> location = Point{0, 0};
  std::function<void(const LeftButtonEvent&)> handler;
  std::function<void()> motionHandler;
  bool reportsMotion = false;  // the desktop reports pointer motion
  int motionMonitors = 0;
  int monitors = 0;
  int installs = 0;
  bool refuse = false;
};

// Each frame is a 2 x 2 bitmap with four pixels, matching the sequence size, and gets its own
// duration, so the two lists stay equally long. Tests vary the frame count to recognise the
// artwork in the window's log.
AnimatedImageSequence artwork(std::size_t frames = 2) {
  AnimatedImageSequence sequence;
  for (std::size_t i = 0; i < frames; ++i) {
    sequence.frames.push_back(
        std::make_shared<Bitmap>(Bitmap{2, 2, std::vector<std::uint32_t>(4, 0xFF00FF00)}));
    sequence.frameDurations.push_back(0.1);
  }
  sequence.size = {2, 2};
  return sequence;
}

// Covers x from 100 to 300 and y from 100 to 400. kInside lies well within it, and kOutside is
// short of the minimum on both axes.
const Rect kFrame{{100, 100}, {200, 300}};
const Point kInside{150, 200};
const Point kOutside{50, 50};

// With the defaults the hover opacity is below the resting one, so entering the panel fades it to
// 0.08 and turns click-through on. Pass false for fade when a test needs the panel to keep taking
// input through its view.
PersistentCharacterSettings faded(double opacity = 0.42, double hoverOpacity = 0.08, bool fade = true) {
  auto settings = PersistentCharacterSettings::defaultValue();
  settings.opacity = opacity;
  settings.hoverOpacity = hoverOpacity;
  settings.hoverFadeEnabled = fade;
  return settings;
}

class CharacterPanel : public ::testing::Test {
 protected:
  // Installing the view here gives the window a view before any test body runs; enter()
  // dereferences it without a check.
  CharacterPanel() {
    controller.onHoverChanged = [this](bool h) { hovers.push_back(h); };
    controller.onDrag = [this](const PointerSample& s) { drags.push_back(s); };
    controller.installInteractionView();
  }

  // The pointer enters the shown panel through its own view, as the window reports it.
  void enter() {
    // The location is set before the crossing is reported, so that a following exit check finds
    // the pointer over the panel instead of ending the hover at once.
    pointer.location = kInside;
    window.view->pointerEntered();
  }

  // Members are destroyed in reverse order, so the controller goes before the window, pointer and
  // queue it was built with. Its tokens then still have live counters to decrease. Keep it
  // declared after those three.
  ManualClock clock;
  ManualMainQueue queue{clock};
  FakeWindow window;
  FakePointer pointer;
  PersistentCharacterPanelController controller{window, pointer, queue};
  std::vector<bool> hovers;
  std::vector<PointerSample> drags;
};

TEST_F(CharacterPanel, HoverFadesAndLetsClicksThroughOnlyWhenTheFadeLowersTheAlpha) {
  struct Case {
    std::string name;
    double opacity, hoverOpacity;
    bool fade;
    double hoverAlpha;
    bool clickThrough;
  };
  const Case cases[] = {
      {"fade on, lower hover opacity", 0.42, 0.08, true, 0.08, true},
      {"hover opacity equal to opacity", 0.42, 0.42, true, 0.42, false},
      {"hover opacity above opacity", 0.3, 0.6, true, 0.3, false},
      {"fade off", 0.42, 0.08, false, 0.42, false},
      {"opacity above 1 is clamped", 1.7, 0.5, true, 0.5, true},
      {"opacity below 0 is clamped, never faded", -0.3, -0.1, true, 0.0, false},
  };
  // All cases share one controller, so each pass ends with hide() and clears the hover log before
  // entering. Otherwise a leftover hover would leak into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(controller.show(artwork(), faded(c.opacity, c.hoverOpacity, c.fade), kFrame));
    const double restingAlpha = std::clamp(c.opacity, 0.0, 1.0);
    EXPECT_DOUBLE_EQ(window.alpha, restingAlpha);
    EXPECT_FALSE(window.ignores);

    hovers.clear();
    enter();
    EXPECT_DOUBLE_EQ(window.alpha, c.hoverAlpha);
    EXPECT_EQ(window.ignores, c.clickThrough);
    EXPECT_EQ(controller.isClickThroughTracking(), c.clickThrough);
    // The button monitor and the exit timer exist only for click-through, where the view no longer
    // gets the input. A panel that still takes input needs neither.
    EXPECT_EQ(pointer.monitors, c.clickThrough ? 1 : 0);
    EXPECT_EQ(queue.activeTimers(), c.clickThrough ? 1u : 0u);
    EXPECT_EQ(hovers, std::vector<bool>{true});

    // Leaving: a click-through panel notices through its exit check, within 0.05 s; one that
    // takes input hears it from its own view.
    pointer.location = kOutside;
    if (c.clickThrough) {
      window.view->pointerExited();  // the X server's crossing report is not the exit
      EXPECT_TRUE(controller.isHovering());
      queue.advance(0.05);
    } else {
      window.view->pointerExited();
    }
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    EXPECT_DOUBLE_EQ(window.alpha, restingAlpha);
    EXPECT_FALSE(window.ignores);
    EXPECT_EQ(pointer.monitors, 0);
    EXPECT_EQ(queue.activeTimers(), 0u);
    controller.hide();
  }
}

TEST_F(CharacterPanel, TheExitCheckWaitsWhileThePointerStaysOverThePanel) {
  ASSERT_TRUE(controller.show(artwork(), faded(), kFrame));
  enter();
  // Twenty check periods of 0.05 s pass here, and none may end the hover while the pointer rests
  // inside.
  queue.advance(1.0);
  EXPECT_TRUE(controller.isHovering());
  EXPECT_DOUBLE_EQ(window.alpha, 0.08);
  // The edge of the frame: its maximum x lies outside, its minimum inside.
  pointer.location = Point{kFrame.minX(), kFrame.minY()};
  queue.advance(0.05);
  EXPECT_TRUE(controller.isHovering());
  pointer.location = Point{kFrame.maxX(), kFrame.minY()};
  queue.advance(0.05);
  EXPECT_FALSE(controller.isHovering());
}

// The hit test must ask the window, not the stored frame. The pointer at x = 100 is left of the
// frame's 100.4 but on the covered pixels, so both the hover and a press must count as over the
// panel. At x = 99 it is off both, and the next check ends the hover.
TEST_F(CharacterPanel, ThePlacedWindowDecidesWhetherThePointerIsOverIt) {
  // A fractional frame becomes whole pixels: x = 100 lies on the window, not in the frame.
  ASSERT_TRUE(controller.show(artwork(), faded(), Rect{{100.4, 100.4}, {200, 300}}));
  window.covered = Rect{{100, 100}, {200, 300}};
  enter();
  pointer.location = Point{100, 300};
  queue.advance(0.2);
  EXPECT_TRUE(controller.isHovering());
  pointer.press(LeftButtonEvent::Type::down);
  // The press takes effect only when its queued job runs; without this line no drag would have
  // started yet.
  queue.runPending();
  EXPECT_TRUE(controller.isClickThroughDragging());
  pointer.press(LeftButtonEvent::Type::up);
  queue.runPending();
  EXPECT_FALSE(controller.isClickThroughDragging());
  EXPECT_TRUE(controller.isHovering());
  EXPECT_EQ(hovers, std::vector<bool>{true});
  pointer.location = Point{99, 300};
  queue.advance(0.05);
  EXPECT_FALSE(controller.isHovering());
}

TEST_F(CharacterPanel, AnUnknownPointerLocationEndsNoHover) {
  ASSERT_TRUE(controller.show(artwork(), faded(), kFrame));
  enter();
  // A missing location is not evidence of leaving. Ten check periods pass without a position, and
  // the hover must hold, or a failed query would make the panel flicker.
  pointer.location.reset();
  queue.advance(0.5);
  EXPECT_TRUE(controller.isHovering());
}

// The panel moves by the difference between successive pointer positions. From (150, 200) to (160,
// 205) adds (10, 5), and on to (170, 215) adds (10, 10), which takes the origin from (100, 100) to
// (120, 115). The press and the release give no sample of their own.
TEST_F(CharacterPanel, ClickThroughDragMovesThePanelAndReportsOnlyMovedSamples) {
  struct Case {
    std::string name;
    Point release;
    bool stillHovering;
  };
  const Case cases[] = {{"released over the panel keeps the hover", {170, 215}, true},
                        {"released outside ends the hover", {900, 900}, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    drags.clear();
    hovers.clear();
    ASSERT_TRUE(controller.show(artwork(), faded(), kFrame));
    enter();
    pointer.location = Point{150, 200};
    pointer.press(LeftButtonEvent::Type::down);
    queue.runPending();
    EXPECT_TRUE(controller.isClickThroughDragging());

    pointer.location = Point{160, 205};
    pointer.press(LeftButtonEvent::Type::dragged, 2.0);
    queue.runPending();
    // The job reads the pointer when it runs, not when the event came.
    pointer.press(LeftButtonEvent::Type::dragged, 2.1);
    // Moved after the event but before the job runs. The sample therefore carries the event's
    // time, 2.1, with this later position, and its previous location is that of the last sample,
    // not of the press.
    pointer.location = Point{170, 215};
    queue.runPending();

    ASSERT_EQ(drags.size(), 2u);
    EXPECT_EQ(drags[0], (PointerSample{2.0, {160, 205}, Point{150, 200}, PointerSample::Phase::moved}));
    EXPECT_EQ(drags[1], (PointerSample{2.1, {170, 215}, Point{160, 205}, PointerSample::Phase::moved}));
    EXPECT_EQ(window.frame.origin, (Point{120, 115}));
    EXPECT_EQ(controller.frame().origin, (Point{120, 115}));

    // While dragging, the exit check never ends the hover, even outside the frame.
    pointer.location = Point{900, 900};
    // Four check periods pass with the pointer far away. No dragged event is sent, so no sample is
    // added and the panel stays where it is.
    queue.advance(0.2);
    EXPECT_TRUE(controller.isHovering());

    pointer.location = c.release;
    pointer.press(LeftButtonEvent::Type::up, 3.0);
    queue.runPending();
    EXPECT_FALSE(controller.isClickThroughDragging());
    EXPECT_EQ(drags.size(), 2u);  // no ended sample
    // The release re-evaluates the hover against the moved panel, now x 120 to 320 and y 115 to
    // 415. (170, 215) is on it, so fading and the monitor stay; (900, 900) is not, so both end
    // without waiting for a timer.
    EXPECT_EQ(controller.isHovering(), c.stillHovering);
    EXPECT_EQ(window.ignores, c.stillHovering);
    EXPECT_EQ(pointer.monitors, c.stillHovering ? 1 : 0);
    EXPECT_EQ(hovers, (c.stillHovering ? std::vector<bool>{true} : std::vector<bool>{true, false}));
    controller.hide();
  }
}

// No time is advanced after entering, so the exit check has not yet ended the hover and the button
// monitor is still alive to hear the press. The drag and release that follow must also be ignored,
// since no drag began.
TEST_F(CharacterPanel, APressOutsideTheFadedPanelStartsNoDrag) {
  ASSERT_TRUE(controller.show(artwork(), faded(), kFrame));
  enter();
  pointer.location = kOutside;
  pointer.press(LeftButtonEvent::Type::down);
  queue.runPending();
  EXPECT_FALSE(controller.isClickThroughDragging());
  pointer.press(LeftButtonEvent::Type::dragged);
  pointer.press(LeftButtonEvent::Type::up);
  queue.runPending();
  EXPECT_TRUE(drags.empty());
  EXPECT_EQ(window.frame, kFrame);
}

// Click-through does not depend on the button monitor. Without one the panel cannot be dragged
// while faded, but it still fades, ignores the mouse and recovers through its timer. Without that
// timer it would ignore the mouse for good.
TEST_F(CharacterPanel, WithoutAMonitorTheExitCheckStillEndsTheHover) {
  pointer.refuse = true;
  ASSERT_TRUE(controller.show(artwork(), faded(), kFrame));
  enter();
  EXPECT_TRUE(window.ignores);
  EXPECT_FALSE(controller.hasClickThroughMonitor());
  queue.advance(0.05);
  EXPECT_EQ(pointer.installs, 1);  // a refused monitor is not retried on every tick
  pointer.location = kOutside;
  queue.advance(0.05);
  EXPECT_FALSE(controller.isHovering());
  EXPECT_FALSE(window.ignores);
}

TEST_F(CharacterPanel, WithoutMotionReportsThePointerIsPolledEveryFiftyMilliseconds) {
  ASSERT_TRUE(controller.show(artwork(), faded(), kFrame));
  enter();
  EXPECT_FALSE(controller.followsPointerMotion());
  queue.advance(1.0);
  // One second divided into periods of 0.05 s gives 20 checks.
  EXPECT_EQ(controller.hoverExitCheckCount(), 20);
  EXPECT_TRUE(controller.isHovering());
}

// Where the desktop reports motion, a pointer resting on the faded panel costs one check a
// second; a move, or the panel placed anew, is checked 0.05 s later; a pointer that left without
// motion (a warp) is caught by the slow check.
TEST_F(CharacterPanel, WithMotionReportsTheExitCheckFollowsThePointer) {
  pointer.reportsMotion = true;
  ASSERT_TRUE(controller.show(artwork(), faded(), kFrame));
  enter();
  ASSERT_TRUE(controller.followsPointerMotion());
  EXPECT_EQ(pointer.motionMonitors, 1);
  EXPECT_EQ(pointer.monitors, 1);  // the drag monitor as before

  // At rest over the panel, placed again where it is four times a second (as the coordinator's
  // interaction tick does).
  for (int tick = 0; tick < 40; ++tick) {
    queue.advance(0.25);
    EXPECT_TRUE(controller.update(faded(), kFrame));
  }
  EXPECT_EQ(controller.hoverExitCheckCount(), 10);
  EXPECT_TRUE(controller.isHovering());

  // Many moves over the panel within 0.05 s: one check.
  int checks = controller.hoverExitCheckCount();
  // The five positions run from x = 150 to 154, all on the panel. The first move schedules a check
  // and the others share it.
  for (int step = 0; step < 5; ++step) pointer.moveTo({kInside.x + step, kInside.y});
  queue.advance(0.05);
  EXPECT_EQ(controller.hoverExitCheckCount(), checks + 1);
  EXPECT_TRUE(controller.isHovering());
  controller.hide();

  // Each case gives a way for pointer and panel to part, with the longest time the controller may
  // take to notice.
  struct Case {
    std::string name;
    std::function<void()> leave;
    double noticedWithin;
  };
  const Case cases[] = {
      {"moved out", [&] { pointer.moveTo(kOutside); }, 0.05},
      {"warped out", [&] { pointer.location = kOutside; }, 1.0},
      {"the panel placed away from the pointer", [&] { controller.update(faded(), {{500, 500}, {200, 300}}); },
       0.05},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(controller.show(artwork(), faded(), kFrame));
    hovers.clear();
    enter();
    ASSERT_TRUE(window.ignores);
    queue.advance(0.5);  // the slow check's phase: half a second to go
    c.leave();
    // Just short of 0.05 s, so even the quick check has not run and the hover must still stand.
    queue.advance(0.04);
    EXPECT_TRUE(controller.isHovering());
    // Completes the allowed time. The extra nanosecond keeps floating-point rounding from leaving
    // a timer due at exactly 0.05 s just beyond the end of the step.
    queue.advance(c.noticedWithin - 0.04 + 1e-9);
    EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
    EXPECT_FALSE(window.ignores);
    EXPECT_DOUBLE_EQ(window.alpha, 0.42);
    // Nothing of the tracking is left.
    EXPECT_EQ(pointer.motionMonitors, 0);
    EXPECT_EQ(pointer.monitors, 0);
    EXPECT_EQ(queue.activeTimers(), 0u);
    checks = controller.hoverExitCheckCount();
    // With the motion monitor gone, this move reaches no handler. The unchanged check count after
    // another second shows that no timer was left running either.
    pointer.moveTo(kInside);
    queue.advance(1.0);
    EXPECT_EQ(controller.hoverExitCheckCount(), checks);
    controller.hide();
  }
}

// With the fade off the panel takes input, so the drag goes through the view, whose second
// argument is the screen position. Moving 5 points right starts the drag, and the release adds (2,
// -2), taking the origin from (100, 100) to (107, 98). Unlike a click-through drag, the release is
// reported as an ended sample and moves the panel too.
TEST_F(CharacterPanel, DragThroughTheViewMovesThePanelForMovedAndEndedSamples) {
  ASSERT_TRUE(controller.show(artwork(), faded(0.42, 0.08, false), kFrame));
  enter();
  window.view->mouseDown({50, 50}, {150, 200}, 1.0);
  window.view->mouseDragged({55, 50}, {155, 200}, 1.1);
  window.view->mouseUp({57, 50}, {157, 198}, 1.2);
  ASSERT_EQ(drags.size(), 2u);
  EXPECT_EQ(drags[0].phase, PointerSample::Phase::moved);
  EXPECT_EQ(drags[1].phase, PointerSample::Phase::ended);
  EXPECT_EQ(window.frame.origin, (Point{107, 98}));
}

// Sends a quick double click and later a single one. The gesture view can recognise both, but the
// character panel must neither hide nor report a drag.
TEST_F(CharacterPanel, ClicksOnTheCharacterCallNothing) {
  ASSERT_TRUE(controller.show(artwork(), faded(0.42, 0.08, false), kFrame));
  window.view->mouseDown({5, 5}, {105, 105}, 1.0);
  window.view->mouseUp({5, 5}, {105, 105}, 1.05);
  window.view->mouseDown({5, 5}, {105, 105}, 1.1);
  window.view->mouseUp({5, 5}, {105, 105}, 1.15);
  window.view->mouseDown({5, 5}, {105, 105}, 3.0);
  window.view->mouseUp({5, 5}, {105, 105}, 3.05);
  // Gives a single click that is waiting for a possible second one the time to come due, so a late
  // reaction would be seen.
  queue.advance(2.0);
  EXPECT_TRUE(drags.empty());
  EXPECT_TRUE(hovers.empty());
  EXPECT_TRUE(window.visible);
}

TEST_F(CharacterPanel, ShowUpdateAndHide) {
  // Before any show, update hides and reports the panel as not visible.
  window.visible = true;
  // Visibility was forced on just before, so the false flag afterwards shows that update() really
  // hid the window.
  EXPECT_FALSE(controller.update(faded(), kFrame));
  EXPECT_FALSE(window.visible);

  // An unusable frame hides instead and stores nothing.
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Covers zero width, negative height, infinite and NaN origins, and infinite width. The last one
  // is finite and has a proper size; it fails because the window's canPlace() refuses an origin of
  // 5e6.
  for (const Rect& bad : {Rect{{0, 0}, {0, 10}}, Rect{{0, 0}, {10, -1}}, Rect{{inf, 0}, {10, 10}},
                          Rect{{0, nan}, {10, 10}}, Rect{{0, 0}, {inf, 10}}, Rect{{5e6, 0}, {10, 10}}}) {
    EXPECT_FALSE(controller.show(artwork(), faded(), bad));
    EXPECT_FALSE(window.visible);
    EXPECT_FALSE(controller.sequence().has_value());
  }
  EXPECT_TRUE(window.contents.empty());

  auto settings = faded();
  ASSERT_TRUE(controller.show(artwork(3), settings, kFrame));
  EXPECT_TRUE(window.visible);
  ASSERT_EQ(window.contents.size(), 1u);
  EXPECT_EQ(window.contents[0].frames, 3u);
  EXPECT_EQ(window.frame, kFrame);

  // A new layout alone changes nothing on screen; a new flip rebuilds the content.
  settings.layout = CharacterLayout::wallpaper;
  EXPECT_TRUE(controller.update(settings, kFrame));
  EXPECT_EQ(window.contents.size(), 1u);
  settings.flipped = true;
  TovrelPanelGestures* viewBefore = window.view;
  EXPECT_TRUE(controller.update(settings, Rect{{10, 10}, {50, 50}}));
  ASSERT_EQ(window.contents.size(), 2u);
  EXPECT_TRUE(window.contents[1].flipped);
  // The layout set by the earlier update had no effect on screen then, but it was stored and comes
  // along with this rebuild.
  EXPECT_EQ(window.contents[1].layout, CharacterLayout::wallpaper);
  EXPECT_NE(window.view, viewBefore);  // a fresh interaction view with the new content
  EXPECT_EQ(window.frame, (Rect{{10, 10}, {50, 50}}));
  EXPECT_EQ(window.orderedFront, 1);

  // An unusable frame on update hides; a later update reframes but does not order front.
  EXPECT_FALSE(controller.update(settings, Rect{}));
  EXPECT_FALSE(window.visible);
  // The frame is applied although the result is false: the return value tells whether the panel is
  // visible, and after a hide only another show() brings it back.
  EXPECT_FALSE(controller.update(settings, kFrame));
  EXPECT_EQ(window.frame, kFrame);
  EXPECT_EQ(window.orderedFront, 1);
  EXPECT_EQ(controller.windowNumber(), 77u);
}

TEST_F(CharacterPanel, HideWhileHoveringEndsTheHoverSilentlyAndStopsTracking) {
  ASSERT_TRUE(controller.show(artwork(), faded(), kFrame));
  enter();
  ASSERT_TRUE(window.ignores);
  // Drops the report of entering, so that an empty log afterwards means hide() sent no closing
  // report.
  hovers.clear();
  controller.hide();
  EXPECT_TRUE(hovers.empty());
  EXPECT_FALSE(controller.isHovering());
  EXPECT_FALSE(window.ignores);
  EXPECT_FALSE(window.visible);
  // Hiding resets the alpha to 1, not to the resting 0.42, so no fade is left on the window.
  EXPECT_DOUBLE_EQ(window.alpha, 1.0);
  EXPECT_EQ(pointer.monitors, 0);
  EXPECT_EQ(queue.activeTimers(), 0u);

  // The crossings that taking the panel away under the pointer brings are no hover.
  window.view->pointerEntered();
  window.view->pointerExited();
  EXPECT_TRUE(hovers.empty());
  EXPECT_FALSE(controller.isHovering());
  EXPECT_FALSE(window.ignores);
  EXPECT_DOUBLE_EQ(window.alpha, 1.0);
  EXPECT_EQ(queue.activeTimers(), 0u);
}

// Out-of-range targets are clamped to 0 and 1, and NaN becomes 0, so the window is never handed a
// value it cannot show. This works without a prior show().
TEST_F(CharacterPanel, AlphaAnimationIsClamped) {
  controller.animateAlpha(1.5);
  controller.animateAlpha(-0.2);
  controller.animateAlpha(std::numeric_limits<double>::quiet_NaN());
  controller.animateAlpha(0.3);
  EXPECT_EQ(window.animatedTo, (std::vector<double>{1.0, 0.0, 0.0, 0.3}));
}

TEST_F(CharacterPanel, NothingRunsOnceTheControllerIsGone) {
  // A second controller on the same window and pointer, held by pointer so the test can destroy it
  // midway. Its view replaces the fixture's in the window.
  auto owned = std::make_unique<PersistentCharacterPanelController>(window, pointer, queue);
  int reports = 0;
  owned->onHoverChanged = [&](bool) { ++reports; };
  owned->onDrag = [&](const PointerSample&) { ++reports; };
  owned->installInteractionView();
  ASSERT_TRUE(owned->show(artwork(), faded(), kFrame));
  pointer.location = kInside;
  window.view->pointerEntered();
  ASSERT_EQ(reports, 1);
  // A copy of the handler, used to queue a press whose job is still waiting when the controller is
  // destroyed. That job and the exit timer must then do nothing; touching the controller would be
  // a use after free.
  auto handler = pointer.handler;
  handler({LeftButtonEvent::Type::down, 1.0});  // queued before the controller goes
  owned.reset();
  EXPECT_EQ(pointer.monitors, 0);
  EXPECT_EQ(window.view, nullptr);
  pointer.location = kOutside;
  queue.advance(1.0);
  // The single report is the entry. Destroying the controller during a hover sends no closing
  // report.
  EXPECT_EQ(reports, 1);
}

}  // namespace
}  // namespace pellowynd
