// The panels without a compositor on two screens of different scale (Xorg with two monitors,
// QT_SCREEN_SCALE_FACTORS "1;2", no window manager, a blue root window): the shape that stands
// in for the clear pixels always fits the window's device pixels on the screen it is on.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/qt/PanelTestSupport.h"
#include "platform/qt/TovrelPanelWindow.h"
#include "platform/qt/X11CompositorWatch.h"
#include "support/XorgServer.h"

namespace pellowynd {
namespace {

using testing::spinUntil;

testing::XorgServer* server = nullptr;

// The root window as the X server shows it, in device pixels.
QImage rootPixels() {
  const auto file = server->home() / "root.png";
  if (server->runToEnd("import -window root " + file.string()) != 0) return {};
  return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

bool near(QRgb seen, QRgb expected) {
  return std::abs(qRed(seen) - qRed(expected)) < 8 && std::abs(qGreen(seen) - qGreen(expected)) < 8 &&
         std::abs(qBlue(seen) - qBlue(expected)) < 8;
}

// A still 64 by 64 picture, red with a clear square of 16 in its top-left corner.
AnimatedImageSequence redWithClearCorner() {
  auto sequence = testing::solidSequence(64, 64, {0xFFFF0000}, 1.0);
  sequence.frameDurations = {0};
  auto bitmap = std::make_shared<Bitmap>(*sequence.frames[0]);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) bitmap->pixels[static_cast<std::size_t>(y * 64 + x)] = 0;
  sequence.frames[0] = bitmap;
  return sequence;
}

constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlue = qRgb(0, 0, 255);

class PanelOnScaledScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    PELLOWYND_REQUIRE_X(*server);
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    ASSERT_FALSE(X11CompositorWatch::instance().isCompositing());
    window = std::make_unique<TovrelPanelWindow>(clock);
    window->setSequence(redWithClearCorner());
  }

  // The picture fills the window of `logical` pixels whose top-left is at `device` on the root:
  // its far corner is red, its clear corner shows the root, and nothing is black.
  ::testing::AssertionResult showsPictureAt(QPoint device, int devicePixels) {
    QImage root;
    const auto at = [&](int x, int y) { return root.pixel(device.x() + x, device.y() + y); };
    const int last = devicePixels - 1 - devicePixels / 16;
    const bool matched = spinUntil(
        [&] {
          root = rootPixels();
          return !root.isNull() && near(at(last, last), kRed) && near(at(last, devicePixels / 2), kRed) &&
                 near(at(devicePixels / 8, devicePixels / 8), kBlue) &&
                 near(at(devicePixels / 2, last), kRed);
        },
        8000);
    if (const char* keep = std::getenv("PELLOWYND_KEEP_SCREENSHOTS"))
      root.copy(device.x() - 40, device.y() - 40, devicePixels + 80, devicePixels + 80)
          .save(QString(keep) + "/panel-scaled-" + QString::number(device.x()) + ".png");
    if (matched) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "far corner " << QColor(at(last, last)).name().toStdString() << ", clear corner "
           << QColor(at(devicePixels / 8, devicePixels / 8)).name().toStdString() << ", shaped "
           << window->isShaped();
  }

  SystemClock clock;
  std::unique_ptr<TovrelPanelWindow> window;
};

TEST_F(PanelOnScaledScreens, TheFirstShowOnTheScaledScreenIsShapedToTheWholePicture) {
  // The right screen starts at device x 1024 and doubles Qt's pixels.
  window->setGeometry(1024 + 100, 100, 64, 64);
  window->show();
  EXPECT_TRUE(showsPictureAt({1024 + 200, 200}, 128));
}

TEST_F(PanelOnScaledScreens, AStillPictureMovedToTheOtherScaleIsShapedAgain) {
  window->setGeometry(100, 100, 64, 64);
  window->show();
  ASSERT_TRUE(showsPictureAt({100, 100}, 64));
  window->setGeometry(1024 + 100, 100, 64, 64);
  EXPECT_TRUE(showsPictureAt({1024 + 200, 200}, 128));
  window->setGeometry(300, 100, 64, 64);
  EXPECT_TRUE(showsPictureAt({300, 100}, 64));
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  pellowynd::testing::XorgServer xorg({{"L", 0, 0, 1024, 768, true}, {"R", 1024, 0, 1024, 768, false}});
  pellowynd::server = &xorg;
  std::unique_ptr<QApplication> app;
  if (xorg.available()) {
    xorg.runToEnd("xsetroot -solid '#0000ff'");
    qputenv("QT_QPA_PLATFORM", "xcb");
    qputenv("QT_SCREEN_SCALE_FACTORS", "1;2");
    app = std::make_unique<QApplication>(argc, argv);
  }
  const int result = RUN_ALL_TESTS();
  app.reset();
  pellowynd::server = nullptr;
  return result;
}
