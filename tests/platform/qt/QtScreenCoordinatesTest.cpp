#include <gtest/gtest.h>

#include <QGuiApplication>
#include <memory>

#include "platform/qt/QtScreenCoordinates.h"
#include "platform/qt/VisibleScreenFrames.h"
#include "support/TempDir.h"

// Two screens on Qt's offscreen platform: the primary "P" at (0, 0), 1920 x 1080 device pixels
// scaled to 200 % (960 x 540 logical), and a taller "R" right of it at device (1920, 0),
// 1280 x 1200, unscaled. The core's origin is P's bottom-left: logical (0, 540).
namespace pellowynd {

[[maybe_unused]] static void PrintTo(const Point& p, std::ostream* out) {
  *out << "(" << p.x << ", " << p.y << ")";
}
[[maybe_unused]] static void PrintTo(const Rect& r, std::ostream* out) {
  *out << "(" << r.minX() << ", " << r.minY() << ", " << r.width() << " x " << r.height() << ")";
}

namespace {

constexpr const char* kScreens = R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": false,
  "screens": [
    {"name": "P", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
    {"name": "R", "x": 1920, "y": 0, "width": 1280, "height": 1200, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";

TEST(QtScreenCoordinates, DevicePointsGoThroughTheScreenHoldingThemOrTheNearest) {
  const struct {
    const char* what;
    QPointF device;
    Point expected;
  } cases[] = {
      {"on the scaled primary", {200, 100}, {100, 490}},
      {"on the unscaled screen, below the primary's bottom", {2000, 1100}, {2000, -560}},
      {"below the primary, on no screen: the nearest is the primary", {500, 1150}, {250, -35}},
      {"right of the right screen: the nearest is it", {3300, 100}, {3300, 440}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fromDevicePixels(c.device), c.expected);
  }
}

TEST(QtScreenCoordinates, AFrameGoesThroughTheScreenHoldingItsCentre) {
  // Mostly on the primary, its right edge on R: converted as the primary converts it.
  EXPECT_EQ(fromDevicePixels(QRectF(1800, 100, 200, 100)), (Rect{{900, 440}, {100, 50}}));
  EXPECT_EQ(fromDevicePixels(QRectF(2000, 300, 400, 300)), (Rect{{2000, -60}, {400, 300}}));
  EXPECT_EQ(primaryScreenTop(), 540);
}

TEST(QtScreenCoordinates, VisibleFramesPrimaryFirstAndPanelsBackToQt) {
  EXPECT_EQ(visibleScreenFrames(), (std::vector<Rect>{{{0, 0}, {960, 540}}, {{1920, -660}, {1280, 1200}}}));
  // A panel frame of the core's space lands at Qt's logical position, whichever screen.
  EXPECT_EQ(toQtGlobal({{100, 490}, {10, 10}}), QRect(100, 40, 10, 10));
  EXPECT_EQ(toQtGlobal({{2000, -560}, {64, 64}}), QRect(2000, 1036, 64, 64));
  EXPECT_EQ(fromQtGlobal(QPointF(100, 50)), (Point{100, 490}));
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const pellowynd::testing::TempDir folder;
  const auto configuration = folder.write("screens.json", pellowynd::kScreens);
  qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + configuration.string()).c_str());
  qputenv("QT_SCREEN_SCALE_FACTORS", "2;1");
  QGuiApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
