#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
#include <QRectF>
#include <cstring>
#include <memory>
#include <string>

#include "core/placement/PlacementGeometry.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/TovrelPanelController.h"
#include "platform/qt/VisibleScreenFrames.h"
#include "platform/x11/X11AccessibilityClient.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11TestDesktop.h"
#include "signals/CodexWindowTracker.h"
#include "support/RecordingLogger.h"
#include "support/XorgServer.h"

// One monitor layout per run of this program (--layout=NAME): an Xorg server whose screen is
// divided into RandR monitors, openbox managing real windows, and Qt (optionally scaled).
namespace pellowynd {
namespace {

using testing::spinUntil;
using Monitor = testing::XorgServer::Monitor;

struct Layout {
  std::string name;
  std::vector<Monitor> monitors;    // device pixels
  std::vector<double> scales;       // each monitor's device-pixel ratio
  const char* scaleFactors;         // QT_SCREEN_SCALE_FACTORS, or none
  std::vector<Rect> visibleFrames;  // what the placement code must see, primary first
  std::vector<QRect> windows;       // client windows to track, device pixels
};

const std::vector<Layout> kLayouts = {
    // A taller monitor right of the primary: its lower 120 pixels lie below the primary's bottom.
    {"tallerRight",
     {{"P", 0, 0, 1920, 1080, true}, {"R", 1920, 0, 1280, 1200, false}},
     {1, 1},
     nullptr,
     {{{0, 0}, {1920, 1080}}, {{1920, -120}, {1280, 1200}}},
     {{200, 150, 640, 480}, {2100, 700, 640, 400}}},
    // A monitor left of the primary: the root's origin is 1280 pixels left of the primary's.
    {"left",
     {{"L", 0, 0, 1280, 1024, false}, {"P", 1280, 0, 1920, 1080, true}},
     {1, 1},
     nullptr,
     {{{0, 0}, {1920, 1080}}, {{-1280, 56}, {1280, 1024}}},
     {{1480, 150, 640, 480}, {100, 500, 640, 400}}},
    // The first layout with QT_SCREEN_SCALE_FACTORS=2, which scales Qt's first screen (the
    // primary) to 200 %: every screen keeps its corner, the primary's extent halves.
    {"scaled",
     {{"P", 0, 0, 1920, 1080, true}, {"R", 1920, 0, 1280, 1200, false}},
     {2, 1},
     "2",
     {{{0, 0}, {960, 540}}, {{1920, -660}, {1280, 1200}}},
     {{200, 150, 640, 480}, {2100, 700, 640, 400}}},
};

const Layout* layout = nullptr;
testing::XorgServer* server = nullptr;

// The expected conversion, worked out from the layout's own numbers.
std::size_t monitorAt(double x, double y) {
  for (std::size_t i = 0; i < layout->monitors.size(); ++i) {
    const auto& m = layout->monitors[i];
    if (x >= m.x && x < m.x + m.width && y >= m.y && y < m.y + m.height) return i;
  }
  return 0;
}
std::size_t primary() {
  for (std::size_t i = 0; i < layout->monitors.size(); ++i) {
    if (layout->monitors[i].primary) return i;
  }
  return 0;
}
double primaryBottom() {
  const auto& p = layout->monitors[primary()];
  return p.y + p.height / layout->scales[primary()];
}
Rect expectedFrame(const QRectF& device) {
  const std::size_t i = monitorAt(device.center().x(), device.center().y());
  const auto& m = layout->monitors[i];
  const double s = layout->scales[i];
  const double left = m.x + (device.x() - m.x) / s;
  const double top = m.y + (device.y() - m.y) / s;
  return {{left - layout->monitors[primary()].x, primaryBottom() - top - device.height() / s},
          {device.width() / s, device.height() / s}};
}
struct DevicePixel {
  QPoint pixel;
  double scale = 1;
};
DevicePixel expectedDevicePixel(Point point) {
  const double x = point.x + layout->monitors[primary()].x;
  const double y = primaryBottom() - point.y;
  for (std::size_t i = 0; i < layout->monitors.size(); ++i) {
    const auto& m = layout->monitors[i];
    const double s = layout->scales[i];
    if (x >= m.x && x < m.x + m.width / s && y >= m.y && y < m.y + m.height / s)
      return {QPoint(static_cast<int>(m.x + (x - m.x) * s), static_cast<int>(m.y + (y - m.y) * s)), s};
  }
  return {{-1, -1}, 1};
}

// The window manager's frame of a client, as the server has it (device pixels).
std::optional<QRectF> deviceFrameOf(testing::X11TestDesktop& desktop, xcb_window_t client) {
  const auto frame = desktop.managerFrame(client);
  if (!frame) return std::nullopt;
  return QRectF(frame->x, frame->y, frame->width, frame->height);
}

QImage screenshot() {
  const auto file = server->home() / "screen.png";
  if (server->runToEnd("import -window root " + file.string()) != 0) return {};
  return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb pixel, QColor colour) {
  return std::abs(qRed(pixel) - colour.red()) < 8 && std::abs(qGreen(pixel) - colour.green()) < 8 &&
         std::abs(qBlue(pixel) - colour.blue()) < 8;
}

// The left half opaque red, the right half clear (no compositor runs: the panel is shaped).
AnimatedImageSequence halfRedSquare(int side) {
  AnimatedImageSequence sequence;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = bitmap->height = side;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) bitmap->pixels.push_back(x < side / 2 ? 0xFFFF0000 : 0);
  }
  sequence.frames.push_back(bitmap);
  sequence.frameDurations.push_back(1);
  sequence.size = {static_cast<double>(side), static_cast<double>(side)};
  return sequence;
}

TEST(MonitorLayout, ScreensAreVisibleFramesInTheOneSpacePrimaryFirst) {
  PELLOWYND_REQUIRE_X(*server);
  EXPECT_EQ(visibleScreenFrames(), layout->visibleFrames);
}

// On every monitor: the tracked frame is the window manager's real frame converted, the
// pointer is where xdotool put it, and a reaction panel placed at the anchor of the tracked
// frame lands inside the window on the screen.
TEST(MonitorLayout, TrackedFramePointerAndPanelMeetOnEveryMonitor) {
  PELLOWYND_REQUIRE_X(*server);
  testing::RecordingLogger logger;
  QtMainQueue queue;
  SystemClock clock;
  X11Session session(logger);
  ASSERT_TRUE(spinUntil([&] { return session.ewmhSupported(); }, 20000)) << "openbox did not announce EWMH";
  X11AccessibilityClient client(session);
  testing::X11TestDesktop desktop;
  TovrelPanelController panel(queue, clock);

  std::int32_t pid = 5000;
  for (const QRect& place : layout->windows) {
    SCOPED_TRACE("window at " + std::to_string(place.x()) + "," + std::to_string(place.y()));
    const auto window = desktop.createWindow(
        {++pid, "codex", "com.openai.codex", {}, place.x(), place.y(), place.width(), place.height(), true},
        false);
    // A map request made while openbox is still starting can go unanswered: map again until
    // it frames the window.
    bool managed = false;
    for (int attempt = 0; attempt < 6 && !managed; ++attempt) {
      xcb_unmap_window(desktop.connection(), window);
      xcb_map_window(desktop.connection(), window);
      desktop.flush();
      managed = spinUntil([&] { return deviceFrameOf(desktop, window).has_value(); }, 1000 << attempt);
    }
    ASSERT_TRUE(managed) << "openbox never framed the window";
    CodexWindowTracker tracker(client, queue, [&] { return session.desktopTop(); });
    tracker.setPid(pid);
    tracker.updateObservation();
    std::optional<Rect> expected;
    const bool tracked = spinUntil([&] {
      const auto device = deviceFrameOf(desktop, window);
      expected = device ? std::optional(expectedFrame(*device)) : std::nullopt;
      return expected && tracker.focusedWindowFrame() == expected;
    });
    const auto published = tracker.focusedWindowFrame().value_or(Rect{});
    ASSERT_TRUE(tracked) << "published " << published.minX() << "," << published.minY() << " "
                         << published.width() << "x" << published.height() << ", expected "
                         << (expected ? expected->minX() : -1) << "," << (expected ? expected->minY() : -1)
                         << " " << (expected ? expected->width() : -1) << "x"
                         << (expected ? expected->height() : -1);

    const QPoint inside = place.center();
    ASSERT_EQ(server->runToEnd("xdotool mousemove " + std::to_string(inside.x()) + " " +
                               std::to_string(inside.y())),
              0);
    const auto pointer = session.pointerLocation();
    ASSERT_TRUE(pointer);
    const Rect pixel = expectedFrame(QRectF(inside, QSizeF(1, 1)));
    EXPECT_EQ(*pointer, (Point{pixel.minX(), pixel.maxY()}));
    ASSERT_EQ(server->runToEnd("xdotool mousemove 0 0"), 0);

    // Shown at the first window; moved, still showing, to the next one (which may be on a
    // screen of another scale).
    const Size size{64, 64};
    const Point origin = overlayOrigin(TovrelSettings{}, *tracker.focusedWindowFrame(), size);
    if (panel.panel().isVisible()) {
      ASSERT_TRUE(panel.update({.opacity = 1}, {origin, size}));
    } else {
      ASSERT_TRUE(panel.show({.id = "red", .fileURL = "/red.gif"}, halfRedSquare(64), {.opacity = 1},
                             {origin, size}));
    }
    const auto [centre, scale] = expectedDevicePixel({origin.x + 32, origin.y + 32});
    ASSERT_TRUE(place.contains(centre)) << "the anchor is not inside the window";
    QImage shot;
    const int side = static_cast<int>(64 * scale);
    const QPoint corner = centre - QPoint(side / 2, side / 2);
    const QPoint red = corner + QPoint(side / 4, side / 2);
    const QPoint clear = corner + QPoint(3 * side / 4, side / 2);
    const bool landed = spinUntil([&] {
      shot = screenshot();
      return !shot.isNull() && near(shot.pixel(red), Qt::red) && near(shot.pixel(clear), Qt::white);
    });
    shot.save(QString::fromStdString((server->home() / ("panel-" + layout->name + ".png")).string()));
    if (const char* keep = std::getenv("PELLOWYND_KEEP_SCREENSHOTS")) {
      shot.save(QString::fromStdString(std::string(keep) + "/panel-" + layout->name + "-" +
                                       std::to_string(pid) + ".png"));
    }
    EXPECT_TRUE(landed) << "no panel at the anchor's pixels around " << centre.x() << "," << centre.y();
    // The panel is as large as it should be: the red half's corners are red, the clear half
    // and just beyond the panel show the window's white.
    EXPECT_TRUE(near(shot.pixel(corner + QPoint(1, 1)), Qt::red));
    EXPECT_TRUE(near(shot.pixel(corner + QPoint(side / 2 - 2, side - 2)), Qt::red));
    EXPECT_TRUE(near(shot.pixel(corner + QPoint(side / 2 + 2, side / 2)), Qt::white));
    EXPECT_TRUE(near(shot.pixel(corner + QPoint(-3, side / 2)), Qt::white));
    EXPECT_TRUE(near(shot.pixel(corner + QPoint(side / 4, side + 2)), Qt::white));
    desktop.destroyWindow(window);
  }
}

// Without --layout, runs this program once per layout (each needs its own server and Qt).
int runEveryLayout(int argc, char** argv) {
  int failures = 0;
  for (const auto& candidate : kLayouts) {
    std::vector<std::string> arguments(argv, argv + argc);
    arguments.push_back("--layout=" + candidate.name);
    std::vector<char*> pointers;
    for (auto& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (::getppid() != parent) ::_exit(1);
      ::execv("/proc/self/exe", pointers.data());
      ::_exit(127);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
      ++failures;
  }
  return failures == 0 ? 0 : 1;
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  using namespace pellowynd;
  for (int i = 1; i < argc; ++i) {
    for (const auto& candidate : kLayouts) {
      if (std::string(argv[i]) == "--layout=" + candidate.name) layout = &candidate;
    }
  }
  if (!layout) return runEveryLayout(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  pellowynd::testing::XorgServer xorg(layout->monitors);
  server = &xorg;
  std::unique_ptr<QApplication> app;
  if (xorg.available()) {
    xorg.spawn("openbox --sm-disable");
    qputenv("QT_QPA_PLATFORM", "xcb");
    if (layout->scaleFactors) qputenv("QT_SCREEN_SCALE_FACTORS", layout->scaleFactors);
    app = std::make_unique<QApplication>(argc, argv);
  }
  const int result = RUN_ALL_TESTS();
  app.reset();
  server = nullptr;
  return result;
}
