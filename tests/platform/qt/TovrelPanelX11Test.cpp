#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyleHints>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/qt/NonActivatingCharacterPanel.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/TovrelPanelController.h"
#include "platform/qt/X11CompositorWatch.h"
#include "platform/qt/X11PanelDesktop.h"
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

class PanelOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    PELLOWYND_REQUIRE_X(*server);
    below = std::make_unique<WindowBelow>();
    below->show();
    ASSERT_TRUE(activate(*below)) << "the window manager never focused the window";
    ASSERT_TRUE(spinUntil([&] { return near(screenPixel(150, 150), QColor(0, 0, 255)); }, 10000));
    clock = std::make_unique<SystemClock>();
    queue = std::make_unique<QtMainQueue>();
    controller = std::make_unique<TovrelPanelController>(*queue, *clock);
  }

  // The y-up frame of a panel whose Qt top-left corner is (x, y).
  static Rect frameAt(int x, int y, int size) {
    const double height = QGuiApplication::primaryScreen()->geometry().height();
    return {{static_cast<double>(x), height - y - size},
            {static_cast<double>(size), static_cast<double>(size)}};
  }

  std::unique_ptr<WindowBelow> below;
  std::unique_ptr<SystemClock> clock;
  std::unique_ptr<QtMainQueue> queue;
  std::unique_ptr<TovrelPanelController> controller;
  TovrelAsset asset{.id = "cat", .fileURL = "/lib/cat.gif"};
};

TEST_F(PanelOnX11, ShowsThePlayingFrameWhereAskedWithoutTakingFocus) {
  // Red then green, 0.3 s each, 64 points square, over the blue window.
  const auto sequence = solidSequence(64, 64, {0xFFFF0000, 0xFF00FF00}, 0.3);
  const TovrelPanelSettings settings{.dragEnabled = true, .hoverFadeEnabled = true, .opacity = 1.0};
  ASSERT_TRUE(controller->show(asset, sequence, settings, frameAt(300, 200, 64)));
  EXPECT_TRUE(spinUntil([] { return near(screenPixel(332, 232), QColor(255, 0, 0)); }));
  EXPECT_TRUE(spinUntil([] { return near(screenPixel(332, 232), QColor(0, 255, 0)); }));  // it plays
  EXPECT_TRUE(near(screenPixel(250, 232), QColor(0, 0, 255)));  // beside it: the window
  spinFor(300);
  EXPECT_EQ(activeWindow(), below->winId());
  EXPECT_EQ(QGuiApplication::focusWindow(), below->windowHandle());

  // A letterboxed frame: a wide picture in a square panel leaves the top and bottom clear.
  const auto wide = solidSequence(64, 16, {0xFFFF0000}, 0.1);
  ASSERT_TRUE(controller->show(asset, wide, settings, frameAt(400, 200, 64)));
  EXPECT_TRUE(spinUntil([] {
    return near(screenPixel(432, 232), QColor(255, 0, 0)) &&
           !near(screenPixel(432, 204), QColor(255, 0, 0)) && !near(screenPixel(432, 260), QColor(255, 0, 0));
  }));

  controller->hide();
  EXPECT_TRUE(spinUntil([] { return near(screenPixel(432, 232), QColor(0, 0, 255)); }));
}

TEST_F(PanelOnX11, AClickGoesThroughAnIgnoringPanelAndIsTakenByAnAcceptingOne) {
  const auto sequence = solidSequence(64, 64, {0xFFFF0000}, 0.1);
  int clicks = 0;
  controller->onClick = [&](const PointerSample&) { ++clicks; };
  controller->installPanelView();
  const TovrelPanelSettings ignoring{.dragEnabled = false, .hoverFadeEnabled = false, .opacity = 1.0};
  ASSERT_TRUE(controller->show(asset, sequence, ignoring, frameAt(300, 200, 64)));
  ASSERT_TRUE(spinUntil([] { return near(screenPixel(332, 232), QColor(255, 0, 0)); }));

  run("xdotool mousemove --sync 332 232 click 1");
  EXPECT_TRUE(spinUntil([&] { return below->presses == 1; })) << "the click did not reach the window below";
  EXPECT_EQ(clicks, 0);

  spinFor(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);  // not a double click
  const TovrelPanelSettings accepting{.dragEnabled = true, .hoverFadeEnabled = false, .opacity = 1.0};
  ASSERT_TRUE(controller->update(accepting, frameAt(300, 200, 64)));
  spinFor(100);
  run("xdotool mousemove --sync 333 233 click 1");
  EXPECT_TRUE(spinUntil([&] { return clicks == 1; })) << "the panel did not report the click";
  spinFor(200);
  EXPECT_EQ(below->presses, 1);
  EXPECT_EQ(activeWindow(), below->winId());  // clicking the panel does not focus it
}

TEST_F(PanelOnX11, HoverAndDragWithTheRealPointer) {
  const auto sequence = solidSequence(64, 64, {0xFFFF0000}, 0.1);
  std::vector<bool> hovers;
  std::vector<PointerSample> drags;
  int clicks = 0;
  controller->onHoverChanged = [&](bool inside) { hovers.push_back(inside); };
  controller->onDrag = [&](const PointerSample& s) { drags.push_back(s); };
  controller->onClick = [&](const PointerSample&) { ++clicks; };
  controller->installPanelView();
  const TovrelPanelSettings settings{.dragEnabled = true, .hoverFadeEnabled = true, .opacity = 1.0};
  run("xdotool mousemove --sync 10 10");
  ASSERT_TRUE(controller->show(asset, sequence, settings, frameAt(300, 200, 64)));
  ASSERT_TRUE(spinUntil([] { return near(screenPixel(332, 232), QColor(255, 0, 0)); }));

  run("xdotool mousemove --sync 320 220");
  EXPECT_TRUE(spinUntil([&] { return hovers == std::vector<bool>{true}; }));

  // Press, move 30 points right and 10 down in small steps, release.
  run("xdotool mousedown 1");
  for (int step = 1; step <= 10; ++step) {
    run("xdotool mousemove --sync " + std::to_string(320 + 3 * step) + " " + std::to_string(220 + step));
    spinFor(20);
  }
  run("xdotool mouseup 1");
  ASSERT_TRUE(spinUntil([&] { return !drags.empty() && drags.back().phase == PointerSample::Phase::ended; }));
  spinFor(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200);
  EXPECT_EQ(clicks, 0);  // a drag is never a click
  // The first sample starts at the press; the panel moved with the pointer (y up: 10 down is -10).
  ASSERT_TRUE(drags.front().previousCursorLocation);
  const double height = QGuiApplication::primaryScreen()->geometry().height();
  EXPECT_EQ(*drags.front().previousCursorLocation, (Point{320, height - 220}));
  EXPECT_EQ(drags.back().cursorLocation, (Point{350, height - 230}));
  EXPECT_EQ(controller->frame().origin, (Point{330, height - 200 - 64 - 10}));
  EXPECT_TRUE(spinUntil([&] { return controller->panel().geometry().topLeft() == QPoint(330, 210); }));

  run("xdotool mousemove --sync 10 10");
  EXPECT_TRUE(spinUntil([&] { return hovers == std::vector<bool>{true, false}; }));
  EXPECT_EQ(activeWindow(), below->winId());
}

TEST_F(PanelOnX11, OrdersItselfDirectlyAboveAnotherPanel) {
  // A second panel in the character panel's place, shown later and so on top.
  TovrelPanelController other(*queue, *clock);
  const TovrelPanelSettings settings{.dragEnabled = true, .hoverFadeEnabled = true, .opacity = 1.0};
  ASSERT_TRUE(
      controller->show(asset, solidSequence(64, 64, {0xFFFF0000}, 0.1), settings, frameAt(300, 200, 64)));
  ASSERT_TRUE(spinUntil([] { return near(screenPixel(332, 232), QColor(255, 0, 0)); }));
  ASSERT_TRUE(other.show(asset, solidSequence(64, 64, {0xFF00FF00}, 0.1), settings, frameAt(300, 200, 64)));
  ASSERT_TRUE(spinUntil([] { return near(screenPixel(332, 232), QColor(0, 255, 0)); }));

  controller->orderAbove(other.windowNumber());
  EXPECT_TRUE(spinUntil([] { return near(screenPixel(332, 232), QColor(255, 0, 0)); }));
}

TEST_F(PanelOnX11, StaysOnScreenOnEveryDesktop) {
  if (std::atoi(run("xdotool get_num_desktops").c_str()) < 2) run("xdotool set_num_desktops 2");
  ASSERT_GE(std::atoi(run("xdotool get_num_desktops").c_str()), 2);
  const TovrelPanelSettings settings{.dragEnabled = true, .hoverFadeEnabled = true, .opacity = 1.0};
  ASSERT_TRUE(
      controller->show(asset, solidSequence(64, 64, {0xFFFF0000}, 0.1), settings, frameAt(300, 200, 64)));
  ASSERT_TRUE(spinUntil([] { return near(screenPixel(332, 232), QColor(255, 0, 0)); }));

  run("xdotool set_desktop 1");
  // The ordinary window leaves with its desktop; the panel stays.
  EXPECT_TRUE(spinUntil([] { return !near(screenPixel(150, 150), QColor(0, 0, 255)); }));
  EXPECT_TRUE(near(screenPixel(332, 232), QColor(255, 0, 0)));
  run("xdotool set_desktop 0");
  EXPECT_TRUE(spinUntil([] { return near(screenPixel(150, 150), QColor(0, 0, 255)); }));
}

// The left half red, the right half clear.
AnimatedImageSequence halfClear() {
  auto sequence = solidSequence(64, 64, {0xFFFF0000}, 0.1);
  auto bitmap = std::make_shared<Bitmap>(*sequence.frames[0]);
  for (int y = 0; y < 64; ++y) {
    for (int x = 32; x < 64; ++x) bitmap->pixels[static_cast<std::size_t>(y * 64 + x)] = 0;
  }
  sequence.frames[0] = bitmap;
  return sequence;
}

// Without a compositor the shape follows the playing frame: red on the left, then green on the
// right, each time with the window below showing through the other half.
TEST_F(PanelOnX11, TheShapeFollowsThePlayingFrame) {
  auto sequence = halfClear();
  auto right = std::make_shared<Bitmap>(*sequence.frames[0]);
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x)
      right->pixels[static_cast<std::size_t>(y * 64 + x)] = x < 32 ? 0 : 0xFF00FF00;
  }
  sequence.frames.push_back(right);
  sequence.frameDurations = {0.4, 0.4};
  const TovrelPanelSettings settings{.dragEnabled = true, .hoverFadeEnabled = true, .opacity = 1.0};
  ASSERT_TRUE(controller->show(asset, sequence, settings, frameAt(300, 200, 64)));
  const auto shows = [](QColor left, QColor right) {
    return spinUntil([&] { return near(screenPixel(316, 232), left) && near(screenPixel(348, 232), right); });
  };
  const QColor red(255, 0, 0), green(0, 255, 0), blue(0, 0, 255);
  EXPECT_TRUE(shows(red, blue));
  EXPECT_TRUE(shows(blue, green));
  EXPECT_TRUE(shows(red, blue));  // and again as it loops
}

// picom with the shadow lines of its sample configuration: shadows on, cast 7 pixels up and
// left, none for docks and drag-and-drop images.
constexpr const char* kPicomConfiguration = R"(backend = "xrender";
shadow = true;
shadow-radius = 7;
shadow-offset-x = -7;
shadow-offset-y = -7;
fading = false;
wintypes:
{
  tooltip = { fade = true; shadow = true; opacity = 0.75; focus = true; full-shadow = false; };
  dock = { shadow = false; clip-shadow-above = true; }
  dnd = { shadow = false; }
};
)";

TEST_F(PanelOnX11, ClearPixelsShowTheWindowBelowAndFadesWorkWithAndWithoutACompositor) {
  X11CompositorWatch& watch = X11CompositorWatch::instance();
  ASSERT_FALSE(watch.isCompositing()) << "a compositor runs on the test desktop already";
  const TovrelPanelSettings settings{.dragEnabled = true, .hoverFadeEnabled = true, .opacity = 1.0};
  ASSERT_TRUE(controller->show(asset, halfClear(), settings, frameAt(300, 200, 64)));
  const auto shows = [](QColor left, QColor right) {
    return spinUntil([&] { return near(screenPixel(316, 232), left) && near(screenPixel(348, 232), right); });
  };
  const QColor red(255, 0, 0), blue(0, 0, 255);

  // No compositor: the window is shaped to the red half, so the clear half shows the window.
  EXPECT_TRUE(shows(red, blue)) << "the clear half is " << screenPixel(348, 232).name().toStdString();
  EXPECT_TRUE(controller->panel().isShaped());
  // A fade to 0 hides the panel at its end; a fade to any other value shows it at its start.
  controller->animateAlpha(0);
  EXPECT_TRUE(shows(blue, blue));
  controller->animateAlpha(0.5);
  EXPECT_TRUE(shows(red, blue));

  // A compositor starts: the shape goes, the compositor blends the clear half and the fade,
  // and draws no shadow up and left of the panel.
  const auto configuration = server->home() / "picom.conf";
  FILE* out = std::fopen(configuration.c_str(), "w");
  ASSERT_NE(out, nullptr);
  std::fputs(kPicomConfiguration, out);
  std::fclose(out);
  const pid_t picom = server->spawn("picom --config " + configuration.string());
  ASSERT_TRUE(spinUntil([&] { return watch.isCompositing(); }, 20000)) << "picom did not start";
  EXPECT_TRUE(spinUntil([&] { return !controller->panel().isShaped(); }));
  EXPECT_TRUE(shows(QColor(128, 0, 127), blue))
      << "at opacity 0.5 the red half is " << screenPixel(316, 232).name().toStdString();
  EXPECT_TRUE(near(screenPixel(296, 220), blue)) << "a shadow left of the panel";
  EXPECT_TRUE(near(screenPixel(316, 196), blue)) << "a shadow above the panel";
  controller->animateAlpha(1);
  EXPECT_TRUE(shows(red, blue));
  if (const char* keep = std::getenv("PELLOWYND_KEEP_SCREENSHOTS"))
    screenShot().copy(250, 150, 200, 150).save(QString(keep) + "/panel-composited.png");

  // It stops: the panel is shaped again.
  server->stop(picom);
  ASSERT_TRUE(spinUntil([&] { return !watch.isCompositing(); }, 10000));
  EXPECT_TRUE(spinUntil([&] { return controller->panel().isShaped(); }));
  EXPECT_TRUE(shows(red, blue));
  if (const char* keep = std::getenv("PELLOWYND_KEEP_SCREENSHOTS"))
    screenShot().copy(250, 150, 200, 150).save(QString(keep) + "/panel-shaped.png");
}

// Compositors as Debian sets them up, started before the panels' windows exist: picom with its
// built-in rules (no configuration file) and shadows on, and xcompmgr with its soft shadows.
// Both panels show their clear half as the window below, their picture at their opacity over
// it, and no shadow beside them.
TEST_F(PanelOnX11, NoShadowAndTheRightTransparencyUnderPicomsBuiltInRulesAndXcompmgr) {
  X11CompositorWatch& watch = X11CompositorWatch::instance();
  ASSERT_FALSE(watch.isCompositing()) << "a compositor runs on the test desktop already";
  struct Case {
    const char* name;
    std::string command;
  };
  const auto emptyConfigurations = server->home() / "no-configuration";
  const Case cases[] = {
      // XDG_CONFIG_HOME and XDG_CONFIG_DIRS name an empty folder: no configuration file is found.
      {"picom", "env XDG_CONFIG_HOME=" + emptyConfigurations.string() +
                    " XDG_CONFIG_DIRS=" + emptyConfigurations.string() + " picom --shadow --backend xrender"},
      {"xcompmgr", "xcompmgr -c"},
  };
  const QColor blue(0, 0, 255);
  const QColor blended(107, 0, 148);  // red at 0.42 over blue
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const pid_t compositor = server->spawn(c.command);
    ASSERT_TRUE(spinUntil([&] { return watch.isCompositing(); }, 20000)) << c.name << " did not start";

    TovrelPanelController reaction(*queue, *clock);
    NonActivatingCharacterPanel character(*clock);
    const TovrelPanelSettings settings{.dragEnabled = true, .hoverFadeEnabled = true, .opacity = 0.42};
    ASSERT_TRUE(reaction.show(asset, halfClear(), settings, frameAt(300, 200, 64)));
    character.setContent(halfClear(), false, CharacterLayout::sticker);
    character.setFrame(frameAt(450, 200, 64));
    character.setAlpha(0.42);
    character.orderFront();

    for (const int left : {300, 450}) {
      SCOPED_TRACE(left);
      const auto looksRight = [&] {
        const QImage shot = screenShot();
        return near(shot.pixelColor(left + 16, 232), blended) &&
               near(shot.pixelColor(left + 48, 232), blue) && near(shot.pixelColor(left - 6, 232), blue) &&
               near(shot.pixelColor(left + 16, 194), blue) && near(shot.pixelColor(left + 70, 240), blue) &&
               near(shot.pixelColor(left + 32, 270), blue);
      };
      EXPECT_TRUE(spinUntil(looksRight, 8000))
          << "picture " << screenPixel(left + 16, 232).name().toStdString() << ", clear half "
          << screenPixel(left + 48, 232).name().toStdString() << ", left of it "
          << screenPixel(left - 6, 232).name().toStdString() << ", above it "
          << screenPixel(left + 16, 194).name().toStdString();
    }
    if (const char* keep = std::getenv("PELLOWYND_KEEP_SCREENSHOTS"))
      screenShot().copy(250, 150, 300, 150).save(QString(keep) + "/panels-" + c.name + ".png");

    reaction.hide();
    character.orderOut();
    server->stop(compositor);
    ASSERT_TRUE(spinUntil([&] { return !watch.isCompositing(); }, 10000));
  }
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  return pellowynd::testing::runOnDesktop(argc, argv, pellowynd::server);
}
