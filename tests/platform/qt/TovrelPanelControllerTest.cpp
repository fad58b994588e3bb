/*
 * Drives the reaction panel's controller with a real Qt window and reads back the window's
 * geometry, opacity, flags and painted frames. The fixture's tests first show a short sequence of
 * plain colours in a y-up frame, because updates, fades and drags act on what show() put up. Fades
 * and frame changes advance in the event loop, so those tests spin it until a condition holds or a
 * time has passed. The coordinate conversion is also tested alone, against the height of the
 * primary screen.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <limits>

#include "platform/qt/PanelTestSupport.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/QtScreenCoordinates.h"
#include "platform/qt/TovrelPanelController.h"

namespace pellowynd {
namespace {

using testing::solidSequence;
using testing::spinFor;
using testing::spinUntil;

// NaN makes every ordered comparison false, so a plain range check can let it through; it needs
// cases of its own beside infinity.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Asked for at each use because it depends on the screen and needs a running application, so it
// cannot be a constant set before main().
double primaryHeight() {
  return QGuiApplication::primaryScreen()->geometry().height();
}

// The controller is built with the queue and the clock, so it is declared after them and destroyed
// before them.
class PanelControllerTest : public ::testing::Test {
 protected:
  SystemClock clock;
  QtMainQueue queue;
  TovrelPanelController controller{queue, clock};
  TovrelAsset asset{.id = "cat", .fileURL = "/lib/cat.gif"};
  AnimatedImageSequence sequence = solidSequence(40, 20, {0xFFFF0000, 0xFF00FF00}, 0.1);
  TovrelPanelSettings settings{.dragEnabled = true, .hoverFadeEnabled = true, .opacity = 0.8};
};

TEST_F(PanelControllerTest, IgnoresTheMouseExactlyWhenTheSettingsSaySo) {
  struct Case {
    TovrelPanelSettings settings;
    bool ignores;
  };
  // Without persistentMode the mouse is ignored only when drag and hover fade are both off. The
  // fourth case shows persistentClickThrough winning although both are on.
  const Case cases[] = {
      {{.dragEnabled = false, .hoverFadeEnabled = true}, false},
      {{.dragEnabled = false, .hoverFadeEnabled = false}, true},
      {{.dragEnabled = true, .hoverFadeEnabled = false}, false},
      {{.persistentMode = true,
        .persistentClickThrough = true,
        .dragEnabled = true,
        .hoverFadeEnabled = true},
       true},
      {{.persistentMode = true, .persistentClickThrough = false}, false},
  };
  ASSERT_TRUE(controller.show(asset, sequence, settings, {{10, 10}, {40, 20}}));
  for (const auto& c : cases) {
    // One visible panel goes through all the cases, and from the second on each flips the result.
    // In Qt, changing a shown widget's window flags can hide it, hence the visibility check.
    ASSERT_TRUE(controller.update(c.settings, {{10, 10}, {40, 20}}));
    EXPECT_EQ(controller.panel().ignoresMouseEvents(), c.ignores);
    EXPECT_TRUE(controller.panel().isVisible());  // toggling input never hides the window
  }
}

TEST_F(PanelControllerTest, PlacesTheFrameFromTheYUpSpaceAndAppliesTheOpacityAsGiven) {
  ASSERT_TRUE(controller.show(asset, sequence, settings, {{100, 50}, {40, 20}}));
  const QRect geometry = controller.panel().geometry();
  // The y-up origin is the bottom-left corner and Qt's is the top-left, so the height is
  // subtracted too: on a screen 800 high, the top is 800 - 50 - 20 = 730.
  EXPECT_EQ(geometry, QRect(100, static_cast<int>(primaryHeight()) - 50 - 20, 40, 20));
  EXPECT_DOUBLE_EQ(controller.panel().windowOpacity(), 0.8);
  EXPECT_TRUE(controller.panel().isVisible());
  EXPECT_EQ(controller.asset(), asset);
  // A widget has a window handle only once its native window exists, so show() must have created
  // it before the flags can be read.
  const QWindow* window = controller.panel().windowHandle();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->flags().testFlag(Qt::X11BypassWindowManagerHint));
  EXPECT_TRUE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
  EXPECT_TRUE(window->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
  EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
}

TEST_F(PanelControllerTest, AnimatesAlphaToTheClampedValue) {
  ASSERT_TRUE(controller.show(asset, sequence, settings, {{10, 10}, {40, 20}}));
  // Each fade starts where the last one ended, and neighbouring targets differ (1, 0, 0.35, 0, 1),
  // so none can pass without moving.
  const std::pair<double, double> cases[] = {{1.5, 1.0}, {-0.2, 0.0}, {0.35, 0.35}, {kNaN, 0.0}, {kInf, 1.0}};
  for (const auto& [requested, expected] : cases) {
    controller.animateAlpha(requested);
    // QWidget stores opacity in steps of 1/255: 0.35 becomes 89/255, about 0.349, which is still
    // within the tolerance.
    EXPECT_TRUE(spinUntil([&] { return std::abs(controller.panel().windowOpacity() - expected) < 1e-3; }))
        << requested << " ended at " << controller.panel().windowOpacity();
  }
}

TEST_F(PanelControllerTest, UnusableFramesHideThePanelAndCountAsNotVisible) {
  // In turn: no width, an infinite x, a NaN y, and a position and a width far beyond the range of
  // int.
  const Rect unusable[] = {
      {{0, 0}, {0, 20}},      {{kInf, 0}, {40, 20}}, {{0, kNaN}, {40, 20}},
      {{1e300, 0}, {40, 20}}, {{0, 0}, {1e12, 20}},
  };
  for (const auto& frame : unusable) {
    // Starting each round from a good frame makes the refused one the only reason for the hide.
    ASSERT_TRUE(controller.show(asset, sequence, settings, {{10, 10}, {40, 20}}));
    controller.animateAlpha(0.3);
    EXPECT_FALSE(controller.update(settings, frame));
    EXPECT_FALSE(controller.panel().isVisible());
    spinFor(200);  // an alpha animation cut short by the hide does not come back
    // Neither the 0.8 of the settings nor the 0.3 of the fade remains: hiding puts the opacity
    // back to 1.
    EXPECT_DOUBLE_EQ(controller.panel().windowOpacity(), 1.0);

    EXPECT_FALSE(controller.show(asset, sequence, settings, frame));
    EXPECT_FALSE(controller.panel().isVisible());
  }
}

// The frame is usable here, so only the lack of an earlier show() can make update() return false.
TEST(PanelControllerEmpty, UpdateWithoutAReactionHides) {
  SystemClock clock;
  QtMainQueue queue;
  TovrelPanelController controller{queue, clock};
  EXPECT_FALSE(controller.update({}, {{10, 10}, {40, 20}}));
  EXPECT_FALSE(controller.panel().isVisible());
}

TEST_F(PanelControllerTest, DragMovesThePanelByTheStepBeforeReporting) {
  std::vector<PointerSample> reported;
  std::vector<Rect> framesWhenReported;
  controller.onDrag = [&](const PointerSample& s) {
    reported.push_back(s);
    framesWhenReported.push_back(controller.frame());
  };
  ASSERT_TRUE(controller.show(asset, sequence, settings, {{100, 100}, {40, 20}}));
  // The step is the cursor minus its previous place, (130 - 120, 90 - 100) = (10, -10), which
  // takes the origin from (100, 100) to (110, 90). The next step adds (1, 0).
  controller.handleDrag({1.0, {130, 90}, Point{120, 100}, PointerSample::Phase::moved});
  controller.handleDrag({1.1, {131, 90}, Point{130, 90}, PointerSample::Phase::ended});
  controller.handleDrag({1.2, {500, 500}, std::nullopt, PointerSample::Phase::moved});  // no step: no move
  ASSERT_EQ(reported.size(), 3u);
  EXPECT_EQ(framesWhenReported[0], (Rect{{110, 90}, {40, 20}}));
  EXPECT_EQ(framesWhenReported[1], (Rect{{111, 90}, {40, 20}}));
  EXPECT_EQ(framesWhenReported[2], (Rect{{111, 90}, {40, 20}}));
  EXPECT_EQ(controller.panel().geometry().topLeft(),
            QPoint(111, static_cast<int>(primaryHeight()) - 90 - 20));
}

TEST_F(PanelControllerTest, PlaysFromTheFirstFrameAndRepaintsOnlyWhenTheFrameChanges) {
  // Two frames of 0.3 s: a paint at most every 0.02 s would give dozens of paints in 1.5 s.
  const auto slow = solidSequence(40, 20, {0xFFFF0000, 0xFF00FF00}, 0.3);
  ASSERT_TRUE(controller.show(asset, slow, settings, {{10, 10}, {40, 20}}));
  ASSERT_TRUE(spinUntil([&] { return controller.panel().paintedFrameIndex().has_value(); }));
  EXPECT_EQ(controller.panel().paintedFrameIndex(), 0u);
  ASSERT_TRUE(spinUntil([&] { return controller.panel().paintedFrameIndex() == 1u; }));
  ASSERT_TRUE(spinUntil([&] { return controller.panel().paintedFrameIndex() == 0u; }));
  const int paints = controller.panel().paintCount();
  // Two frame changes need about three paints in 0.6 s. The limit leaves room for repaints the
  // window system asks for, yet a paint every 0.02 s would give about 30.
  EXPECT_LE(paints, 12);
  controller.hide();
  const int paintsWhenHidden = controller.panel().paintCount();
  // Longer than two frames of 0.3 s, so playback still running would have changed the frame.
  spinFor(700);
  EXPECT_EQ(controller.panel().paintCount(), paintsWhenHidden);  // nothing while hidden
}

TEST_F(PanelControllerTest, HoldsTheLastFrameUntilTheNextIsDecodedAndPlaysThemInOrder) {
  // Three frames of 0.1 s of which only the first is decoded when the panel shows.
  const auto whole = solidSequence(40, 20, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF}, 0.1);
  AnimatedImageSequence arriving = whole;
  // Only the pictures are cut; frameDurations keeps its three entries. The feed is shared by
  // pointer, so frames appended after show() still reach the panel.
  arriving.frames.resize(1);
  arriving.feed = std::make_shared<FrameFeed>(3);
  arriving.feed->append(whole.frames[0]);
  ASSERT_TRUE(controller.show(asset, arriving, settings, {{10, 10}, {40, 20}}));
  std::vector<std::size_t> painted;
  const auto note = [&] {
    const auto index = controller.panel().paintedFrameIndex();
    // Repaints of the same frame are dropped, so paints of 0, 0, 1 are noted as {0, 1} and a
    // skipped frame would show as a gap.
    if (index && (painted.empty() || painted.back() != *index)) painted.push_back(*index);
  };
  const auto watchFor = [&](int milliseconds) {
    // The condition is never true, so the loop runs for the full time and samples the panel at
    // each check.
    spinUntil([&] {
      note();
      return false;
    }, milliseconds);
  };
  // Four frame durations: a player that followed the clock alone would have left the first frame
  // by now.
  watchFor(400);
  EXPECT_EQ(painted, std::vector<std::size_t>{0}) << "the first frame stays while the second decodes";
  arriving.feed->append(whole.frames[1]);
  watchFor(400);
  EXPECT_EQ(painted, (std::vector<std::size_t>{0, 1})) << "then the second, held in turn";
  arriving.feed->append(whole.frames[2]);
  arriving.feed->finish(std::nullopt);
  ASSERT_TRUE(spinUntil([&] {
    note();
    // Each call notes at most one frame, so the wait stops at exactly five entries: three frames
    // and two of the next round.
    return painted.size() >= 5;
  }));
  EXPECT_EQ(painted, (std::vector<std::size_t>{0, 1, 2, 0, 1})) << "every frame, in order, then the loop";
}

TEST(QtScreenCoordinates, ConvertsOnceBetweenYUpAndYDownAndGuardsTheNumbers) {
  const double height = primaryHeight();
  EXPECT_EQ(toQtGlobal({{0, 0}, {10, 10}}), QRect(0, static_cast<int>(height) - 10, 10, 10));
  EXPECT_EQ(fromQtGlobal(QPointF(5, 0)), (Point{5, height}));
  EXPECT_EQ(toQtGlobal({{0, 0}, {0.2, 0.2}})->size(), QSize(1, 1));  // thinner than a pixel: still one
  EXPECT_EQ(toQtGlobal({{kNaN, 0}, {10, 10}}), std::nullopt);
  // Beyond the largest int, 2147483647; converting such a double to int is undefined in C++, so
  // the result has to be empty instead.
  EXPECT_EQ(toQtGlobal({{3e9, 0}, {10, 10}}), std::nullopt);
  EXPECT_EQ(toQtGlobal({{0, 0}, {-1, 10}}), std::nullopt);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // Widgets need a QApplication, and it must exist before a test builds a controller or asks for
  // the primary screen.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
