#include <xcb/xinput.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "core/panels/PersistentCharacterPanelController.h"
#include "platform/qt/NonActivatingCharacterPanel.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/X11CompositorWatch.h"
#include "platform/qt/X11PanelDesktop.h"
#include "platform/x11/X11InputMonitor.h"
#include "platform/x11/X11Session.h"
#include "support/RecordingLogger.h"
#include "support/XvfbServer.h"

namespace pellowynd {
namespace {

using testing::activate;
using testing::activeWindow;
using testing::near;
using testing::run;
using testing::screenPixel;
using testing::screenShot;
using testing::solidSequence;
using testing::spinFor;
using testing::spinUntil;
using testing::WindowBelow;
using testing::XvfbServer;

XvfbServer* server = nullptr;

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kGreen(0, 255, 0);
const QColor kYellow(255, 255, 0);
const QColor kMagenta(255, 0, 255);

// A clear part of the panel shows the window below, also without a compositor (none runs
// here): the panel is shaped to its picture then.
const QColor kClear(0, 0, 0, 0);
bool matches(const QColor& seen, const QColor& expected) {
  return near(seen, expected == kClear ? kBlue : expected);
}

// A still picture of 80 by 40 pixels in four upright stripes: red, green, yellow, magenta.
AnimatedImageSequence stripedArtwork() {
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = 80;
  bitmap->height = 40;
  const std::uint32_t stripes[] = {0xFFFF0000, 0xFF00FF00, 0xFFFFFF00, 0xFFFF00FF};
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 80; ++x) bitmap->pixels.push_back(stripes[x / 20]);
  }
  AnimatedImageSequence sequence;
  sequence.frames.push_back(bitmap);
  sequence.frameDurations.push_back(0.1);
  sequence.size = {80, 40};
  return sequence;
}

// What a left-button monitor adds to the session's root selection: the pointer's every move.
constexpr std::uint32_t kDragEvents =
    XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_RAW_MOTION;

// The XInput2 events the session has selected on the root window, as the X server holds them.
std::uint32_t selectedRawEvents(X11Session& session) {
  xcb_connection_t* c = session.connection();
  auto* reply =
      xcb_input_xi_get_selected_events_reply(c, xcb_input_xi_get_selected_events(c, session.root()), nullptr);
  session.afterReply();
  std::uint32_t bits = 0;
  if (!reply) return bits;
  for (auto it = xcb_input_xi_get_selected_events_masks_iterator(reply); it.rem;
       xcb_input_event_mask_next(&it)) {
    if (it.data->deviceid == XCB_INPUT_DEVICE_ALL_MASTER && it.data->mask_len > 0) {
      bits |= xcb_input_event_mask_mask(it.data)[0];
    }
  }
  std::free(reply);
  return bits;
}

class CharacterPanelOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    PELLOWYND_REQUIRE_X(*server);
    below = std::make_unique<WindowBelow>();
    below->show();
    ASSERT_TRUE(activate(*below)) << "the window manager never focused the window";
    ASSERT_TRUE(spinUntil([&] { return near(screenPixel(150, 150), kBlue); }, 10000));
    session = std::make_unique<X11Session>(logger);
    ASSERT_TRUE(session->isConnected());
    input = std::make_unique<X11InputMonitor>(*session);
    panel = std::make_unique<NonActivatingCharacterPanel>(clock);
    controller = std::make_unique<PersistentCharacterPanelController>(*panel, *input, queue);
    controller->onHoverChanged = [this](bool h) { hovers.push_back(h); };
    controller->onDrag = [this](const PointerSample& s) { drags.push_back(s); };
    controller->installInteractionView();
    // Out of the panels' way. xdotool's --sync waits some 15 s for a move that is not needed.
    const double top = QGuiApplication::primaryScreen()->geometry().height();
    if (session->pointerLocation() != Point{10, top - 10}) run("xdotool mousemove --sync 10 10");
  }

  void TearDown() override {
    controller.reset();
    panel.reset();
    input.reset();
    session.reset();
    below.reset();
  }

  // A global monitor counting the desktop's mouse presses in `globalPresses` while it lives.
  std::unique_ptr<InputMonitorSource::Token> countGlobalPresses() {
    return input->addGlobalMonitor([this](const InputEvent& e) {
      if (e.kind == InputEvent::Kind::mouseDown) ++globalPresses;
    });
  }
  int globalPresses = 0;

  // Shows a red 64-point sticker at Qt (300, 200) and puts the pointer over it.
  void hoverRedSticker(const PersistentCharacterSettings& value) {
    ASSERT_TRUE(controller->show(solidSequence(64, 64, {0xFFFF0000}, 0.1), value, frameAt(300, 200, 64, 64)));
    ASSERT_TRUE(spinUntil([] { return near(screenPixel(332, 232), kRed); }));
    run("xdotool mousemove --sync 332 232");
    ASSERT_TRUE(spinUntil([&] { return hovers == std::vector<bool>{true}; })) << "no hover reported";
  }

  // The y-up frame of a panel whose Qt top-left corner is (x, y).
  static Rect frameAt(int x, int y, int width, int height) {
    const double top = QGuiApplication::primaryScreen()->geometry().height();
    return {{static_cast<double>(x), top - y - height},
            {static_cast<double>(width), static_cast<double>(height)}};
  }

  static PersistentCharacterSettings settings(double opacity,
                                              CharacterLayout layout = CharacterLayout::sticker,
                                              bool flipped = false) {
    auto value = PersistentCharacterSettings::defaultValue();
    value.opacity = opacity;
    value.hoverOpacity = 0.08;
    value.hoverFadeEnabled = true;
    value.layout = layout;
    value.flipped = flipped;
    return value;
  }

  testing::RecordingLogger logger;
  SystemClock clock;
  QtMainQueue queue;
  std::unique_ptr<WindowBelow> below;
  std::unique_ptr<X11Session> session;
  std::unique_ptr<X11InputMonitor> input;
  std::unique_ptr<NonActivatingCharacterPanel> panel;
  std::unique_ptr<PersistentCharacterPanelController> controller;
  std::vector<bool> hovers;
  std::vector<PointerSample> drags;
};

TEST_F(CharacterPanelOnX11, TheFadedStickerLetsAClickThroughWhileTheGlobalMonitorSeesIt) {
  int globalPresses = 0;
  const auto activity = input->addGlobalMonitor([&](const InputEvent& e) {
    if (e.kind == InputEvent::Kind::mouseDown) ++globalPresses;
  });
  ASSERT_NE(activity, nullptr);

  ASSERT_TRUE(
      controller->show(solidSequence(64, 64, {0xFFFF0000}, 0.1), settings(0.42), frameAt(300, 200, 64, 64)));
  ASSERT_TRUE(spinUntil([] { return near(screenPixel(332, 232), kRed); }));
  EXPECT_FALSE(panel->window().ignoresMouseEvents());
  EXPECT_NEAR(panel->window().windowOpacity(), 0.42, 0.01);

  // Over the sticker: it fades at once and lets clicks through.
  run("xdotool mousemove --sync 332 232");
  ASSERT_TRUE(spinUntil([&] { return controller->isClickThrough(); })) << "no hover reported";
  EXPECT_EQ(hovers, std::vector<bool>{true});
  EXPECT_TRUE(panel->window().ignoresMouseEvents());
  EXPECT_NEAR(panel->window().windowOpacity(), 0.08, 0.01);
  EXPECT_TRUE(controller->hasClickThroughMonitor());
  EXPECT_EQ(selectedRawEvents(*session) & kDragEvents, kDragEvents);

  run("xdotool click 1");
  EXPECT_TRUE(spinUntil([&] { return below->presses == 1; })) << "the click did not reach the window below";
  EXPECT_TRUE(spinUntil([&] { return globalPresses == 1; })) << "the global monitor missed the press";
  spinFor(200);
  EXPECT_TRUE(drags.empty());  // a click without a move drags nothing
  EXPECT_FALSE(controller->isClickThroughDragging());
  EXPECT_TRUE(controller->isHovering());  // released over the sticker: still hovering
  EXPECT_EQ(activeWindow(), below->winId());

  // Pressing over the faded sticker and moving drags it, while the press still goes below.
  run("xdotool mousedown 1");
  ASSERT_TRUE(spinUntil([&] { return controller->isClickThroughDragging(); }));
  // Relative moves go through the input devices as a hand's would; an absolute move warps.
  for (int step = 1; step <= 10; ++step) {
    run("xdotool mousemove_relative --sync 3 1");
    spinFor(20);
  }
  ASSERT_TRUE(spinUntil([&] { return controller->frame().origin.x == 330; }))
      << "the sticker did not follow: at x " << controller->frame().origin.x << " after " << drags.size()
      << " samples";
  run("xdotool mouseup 1");
  ASSERT_TRUE(spinUntil([&] { return !controller->isClickThroughDragging(); }));
  EXPECT_EQ(below->presses, 2);
  ASSERT_FALSE(drags.empty());
  for (const auto& sample : drags) EXPECT_EQ(sample.phase, PointerSample::Phase::moved);
  const double top = QGuiApplication::primaryScreen()->geometry().height();
  EXPECT_EQ(controller->frame().origin, (Point{330, top - 200 - 64 - 10}));
  EXPECT_TRUE(spinUntil([&] { return panel->window().geometry().topLeft() == QPoint(330, 210); }));

  // Leaving: the exit check restores the opacity and mouse input.
  run("xdotool mousemove --sync 10 10");
  ASSERT_TRUE(spinUntil([&] { return !controller->isHovering(); }));
  EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
  EXPECT_FALSE(panel->window().ignoresMouseEvents());
  EXPECT_NEAR(panel->window().windowOpacity(), 0.42, 0.01);
  EXPECT_FALSE(controller->hasClickThroughMonitor());
  // The pointer's moves no longer wake the process; the activity monitor keeps its presses.
  EXPECT_EQ(selectedRawEvents(*session) & kDragEvents, 0u);
  EXPECT_NE(selectedRawEvents(*session) & XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS, 0u);
  EXPECT_EQ(activeWindow(), below->winId());

  // The crossings seen while it let clicks through do not keep it from fading again.
  run("xdotool mousemove --sync 362 242");
  EXPECT_TRUE(spinUntil([&] { return controller->isClickThrough(); })) << "no hover after coming back";
  EXPECT_EQ(hovers, (std::vector<bool>{true, false, true}));
}

// A pointer resting on the faded sticker is checked about once a second, not 20 times; a
// device's move out ends the hover, and so does a warp (xdotool's absolute move), later.
TEST_F(CharacterPanelOnX11, ThePointerRestingOnTheFadedStickerIsNotPolled) {
  ASSERT_NO_FATAL_FAILURE(hoverRedSticker(settings(0.42)));
  ASSERT_TRUE(controller->isClickThrough());
  ASSERT_TRUE(controller->followsPointerMotion());
  const auto over = session->pointerLocation();
  int checks = controller->hoverExitCheckCount();
  spinFor(2000);
  EXPECT_LE(controller->hoverExitCheckCount() - checks, 3) << "the resting pointer was polled";
  EXPECT_TRUE(controller->isHovering());
  EXPECT_EQ(session->pointerLocation(), over);

  // A device's move within the sticker is checked and keeps the hover.
  checks = controller->hoverExitCheckCount();
  run("xdotool mousemove_relative --sync 5 5");
  EXPECT_TRUE(spinUntil([&] { return controller->hoverExitCheckCount() > checks; }));
  spinFor(200);
  EXPECT_TRUE(controller->isClickThrough());
  EXPECT_EQ(hovers, std::vector<bool>{true});

  // A device's move out ends it.
  run("xdotool mousemove_relative --sync 100 0");
  ASSERT_TRUE(spinUntil([&] { return !controller->isHovering(); }));
  EXPECT_EQ(hovers, (std::vector<bool>{true, false}));
  EXPECT_FALSE(panel->window().ignoresMouseEvents());
  EXPECT_NEAR(panel->window().windowOpacity(), 0.42, 0.01);
  EXPECT_EQ(selectedRawEvents(*session) & kDragEvents, 0u);

  // A warp out, which raw motion does not report.
  run("xdotool mousemove --sync 340 240");
  ASSERT_TRUE(spinUntil([&] { return controller->isClickThrough(); }));
  run("xdotool mousemove --sync 10 10");
  EXPECT_TRUE(spinUntil([&] { return !controller->isHovering(); }, 3000));
  EXPECT_EQ(hovers, (std::vector<bool>{true, false, true, false}));
}

// The coordinator places the panel again four times a second, mostly where it already is.
TEST_F(CharacterPanelOnX11, PlacingThePanelWhereItIsDoesNotRepaintIt) {
  const auto value = settings(1.0);
  ASSERT_TRUE(controller->show(solidSequence(64, 64, {0xFFFF0000}, 0.1), value, frameAt(300, 200, 64, 64)));
  ASSERT_TRUE(spinUntil([] { return near(screenPixel(332, 232), kRed); }));
  spinFor(300);
  const int paints = panel->window().paintCount();
  for (int tick = 0; tick < 8; ++tick) {
    EXPECT_TRUE(controller->update(value, frameAt(300, 200, 64, 64)));
    spinFor(50);
  }
  EXPECT_EQ(panel->window().paintCount(), paints);

  // Moved, and moved and grown: it shows in its new place.
  EXPECT_TRUE(controller->update(value, frameAt(340, 220, 64, 64)));
  EXPECT_TRUE(spinUntil([] { return near(screenPixel(400, 280), kRed) && near(screenPixel(320, 230), kBlue); }));
  EXPECT_TRUE(controller->update(value, frameAt(340, 220, 96, 96)));
  EXPECT_TRUE(spinUntil([] { return near(screenPixel(430, 310), kRed); }));
  EXPECT_GT(panel->window().paintCount(), paints);
}

TEST_F(CharacterPanelOnX11, ALeftButtonMonitorReportsDragsOnlyOfAPressItSaw) {
  int presses = 0;
  const auto activity = input->addGlobalMonitor([&](const InputEvent& e) {
    if (e.kind == InputEvent::Kind::mouseDown) ++presses;
  });
  ASSERT_NE(activity, nullptr);
  // A click seen by the activity monitor alone, whose release nobody selected.
  run("xdotool mousemove --sync 200 150 click 1");
  ASSERT_TRUE(spinUntil([&] { return presses == 1; }));

  std::vector<LeftButtonEvent::Type> seen;
  const auto monitor = input->addLeftButtonMonitor([&](const LeftButtonEvent& e) { seen.push_back(e.type); });
  ASSERT_NE(monitor, nullptr);
  for (int step = 0; step < 5; ++step) run("xdotool mousemove_relative --sync 3 1");
  spinFor(300);
  EXPECT_TRUE(seen.empty()) << seen.size() << " events for moves with the button up";

  run("xdotool mousedown 1");
  for (int step = 0; step < 5; ++step) run("xdotool mousemove_relative --sync 3 1");
  run("xdotool mouseup 1");
  ASSERT_TRUE(spinUntil([&] { return !seen.empty() && seen.back() == LeftButtonEvent::Type::up; }));
  EXPECT_EQ(seen.front(), LeftButtonEvent::Type::down);
  EXPECT_GE(std::count(seen.begin(), seen.end(), LeftButtonEvent::Type::dragged), 1);
}

TEST_F(CharacterPanelOnX11, AMonitorDroppedInsideItsOwnHandlerReleasesTheSelection) {
  std::unique_ptr<GlobalPointerSource::Token> monitor;
  int calls = 0;
  monitor = input->addLeftButtonMonitor([&](const LeftButtonEvent&) {
    ++calls;
    monitor.reset();
  });
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(selectedRawEvents(*session) & kDragEvents, kDragEvents);
  run("xdotool mousemove --sync 200 150 click 1");
  ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
  spinFor(200);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(selectedRawEvents(*session), 0u);
}

TEST_F(CharacterPanelOnX11, HidingUnderThePointerEndsTheHoverSilently) {
  for (const bool fade : {true, false}) {
    SCOPED_TRACE(fade ? "faded, click-through" : "unfaded");
    hovers.clear();
    auto value = settings(0.42);
    value.hoverFadeEnabled = fade;
    ASSERT_NO_FATAL_FAILURE(hoverRedSticker(value));
    ASSERT_EQ(controller->isClickThrough(), fade);

    controller->hide();
    // The crossing events of the unmapping (and of the input region coming back) are no hover.
    spinFor(500);
    EXPECT_EQ(hovers, std::vector<bool>{true});
    EXPECT_FALSE(controller->isHovering());
    EXPECT_FALSE(controller->isClickThroughTracking());
    EXPECT_FALSE(controller->hasClickThroughMonitor());
    EXPECT_DOUBLE_EQ(panel->window().windowOpacity(), 1.0);
    run("xdotool mousemove --sync 10 10");
  }
}

TEST_F(CharacterPanelOnX11, TheFadeHoldsOnEveryEdgePixelOfThePanel) {
  ASSERT_TRUE(
      controller->show(solidSequence(64, 64, {0xFFFF0000}, 0.1), settings(0.42), frameAt(300, 200, 64, 64)));
  ASSERT_TRUE(spinUntil([] { return near(screenPixel(332, 232), kRed); }));
  for (const QPoint edge : {QPoint(300, 232), QPoint(363, 232), QPoint(332, 200), QPoint(332, 263)}) {
    SCOPED_TRACE(std::to_string(edge.x()) + ", " + std::to_string(edge.y()));
    hovers.clear();
    run("xdotool mousemove --sync " + std::to_string(edge.x()) + " " + std::to_string(edge.y()));
    ASSERT_TRUE(spinUntil([&] { return controller->isClickThrough(); })) << "no hover";
    spinFor(300);
    EXPECT_EQ(hovers, std::vector<bool>{true});
    EXPECT_TRUE(controller->isClickThrough());
    run("xdotool mousemove --sync 10 10");
    ASSERT_TRUE(spinUntil([&] { return !controller->isHovering(); }));
  }
}

TEST_F(CharacterPanelOnX11, ClicksOnTheUnfadedCharacterTakeNoFocusAndCallNothing) {
  const auto activity = countGlobalPresses();
  ASSERT_NE(activity, nullptr);
  auto unfaded = settings(0.42);
  unfaded.hoverFadeEnabled = false;
  ASSERT_NO_FATAL_FAILURE(hoverRedSticker(unfaded));
  EXPECT_FALSE(controller->isClickThrough());
  EXPECT_NEAR(panel->window().windowOpacity(), 0.42, 0.01);
  run("xdotool click 1");
  run("xdotool click --repeat 2 --delay 80 1");
  spinFor(1000);
  EXPECT_EQ(below->presses, 0);  // the panel took the clicks
  EXPECT_TRUE(drags.empty());
  EXPECT_EQ(hovers, std::vector<bool>{true});
  EXPECT_EQ(activeWindow(), below->winId());
  // Presses on our own panel are no activity on the desktop.
  EXPECT_EQ(globalPresses, 0);

  // Without the fade the panel's own view reports the exit.
  run("xdotool mousemove --sync 10 10");
  EXPECT_TRUE(spinUntil([&] { return hovers == std::vector<bool>{true, false}; }));
  EXPECT_EQ(activeWindow(), below->winId());

  // A press beside it is.
  run("xdotool mousemove --sync 250 150 click 1");
  EXPECT_TRUE(spinUntil([&] { return globalPresses == 1; })) << "the global monitor missed the press";
  EXPECT_EQ(below->presses, 1);
}

// Under a compositor the pointer's window is still the panel (the compositor's overlay takes no
// input), so presses on it are no activity there either.
TEST_F(CharacterPanelOnX11, PressesOnTheStickerAreNoActivityUnderACompositorToo) {
  X11CompositorWatch& watch = X11CompositorWatch::instance();
  const pid_t picom = server->spawn("picom --shadow --backend xrender");
  ASSERT_TRUE(spinUntil([&] { return watch.isCompositing(); }, 20000)) << "picom did not start";
  const auto activity = countGlobalPresses();
  ASSERT_NE(activity, nullptr);
  auto unfaded = settings(1.0);
  unfaded.hoverFadeEnabled = false;
  ASSERT_NO_FATAL_FAILURE(hoverRedSticker(unfaded));
  run("xdotool click 1");
  spinFor(1000);
  EXPECT_EQ(globalPresses, 0);
  run("xdotool mousemove --sync 250 150 click 1");
  EXPECT_TRUE(spinUntil([&] { return globalPresses == 1; })) << "the global monitor missed the press";
  controller->hide();
  server->stop(picom);
  EXPECT_TRUE(spinUntil([&] { return !watch.isCompositing(); }, 10000));
}

TEST_F(CharacterPanelOnX11, StickerFitsWallpaperFillsAndFlipMirrors) {
  // A 100-point square panel at Qt (300, 200); the artwork is twice as wide as high.
  const Rect frame = frameAt(300, 200, 100, 100);
  const auto art = stripedArtwork();
  const auto shows = [](std::initializer_list<std::pair<QPoint, QColor>> expected) {
    QImage shot;
    const bool matched = spinUntil([&] {
      shot = screenShot();
      for (const auto& [point, colour] : expected) {
        if (!matches(shot.pixelColor(point), colour)) return false;
      }
      return true;
    });
    for (const auto& [point, colour] : expected) {
      if (!matches(shot.pixelColor(point), colour)) {
        ADD_FAILURE() << "at (" << point.x() << ", " << point.y() << ") "
                      << shot.pixelColor(point).name().toStdString() << " instead of "
                      << colour.name().toStdString();
      }
    }
    return matched;
  };

  // Sticker: the whole picture, 100 by 50, in 25-point stripes, clear bars above and below.
  ASSERT_TRUE(controller->show(art, settings(1.0), frame));
  EXPECT_TRUE(shows({{{312, 250}, kRed},
                     {{337, 250}, kGreen},
                     {{362, 250}, kYellow},
                     {{387, 250}, kMagenta},
                     {{350, 210}, kClear},
                     {{350, 290}, kClear}}));

  // A new layout alone through update changes nothing on screen.
  EXPECT_TRUE(controller->update(settings(1.0, CharacterLayout::wallpaper), frame));
  spinFor(200);
  EXPECT_TRUE(shows({{{312, 250}, kRed}, {{350, 210}, kClear}}));

  // Flipping through update mirrors it.
  EXPECT_TRUE(controller->update(settings(1.0, CharacterLayout::sticker, true), frame));
  EXPECT_TRUE(shows({{{312, 250}, kMagenta},
                     {{337, 250}, kYellow},
                     {{362, 250}, kGreen},
                     {{387, 250}, kRed},
                     {{350, 210}, kClear}}));

  // Wallpaper: 200 by 100, centred and cropped to the panel: the two middle stripes fill it.
  ASSERT_TRUE(controller->show(art, settings(1.0, CharacterLayout::wallpaper), frame));
  EXPECT_TRUE(
      shows({{{310, 210}, kGreen}, {{340, 290}, kGreen}, {{360, 210}, kYellow}, {{390, 290}, kYellow}}));

  ASSERT_TRUE(controller->show(art, settings(1.0, CharacterLayout::wallpaper, true), frame));
  EXPECT_TRUE(shows({{{310, 210}, kYellow}, {{390, 290}, kGreen}}));

  controller->hide();
  EXPECT_TRUE(shows({{{350, 250}, kBlue}}));
}

}  // namespace

}  // namespace pellowynd

int main(int argc, char** argv) {
  return pellowynd::testing::runOnDesktop(argc, argv, pellowynd::server);
}
