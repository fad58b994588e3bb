// The real management window on a test desktop (Xvfb with openbox): it opens from the tray
// menu's "Open Tovrel…", each of the six sections is chosen with a real click from the X server,
// and each is saved as a picture of the screen. PELLOWYND_SCREENSHOT_DIR names the folder of the pictures
// (scripts/screenshots sets it); otherwise they go to the test's temporary folder.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <chrono>
#include <memory>
#include <set>

#include "interface/ManagementWindowHarness.h"
#include "interface/MenuContentView.h"
#include "interface/ScreenshotState.h"
#include "interface/TovrelArtwork.h"
#include "interface/WindowTestDesktop.h"
#include "platform/linux/ReleaseDiagnostics.h"
#include "platform/wayland/GnomeExtensionStatus.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace pellowynd {
namespace {

using testing::ManagementWindowHarness;
using testing::XvfbServer;

XvfbServer* server = nullptr;

// A real click of the X server's pointer at a point of the screen.
void clickAt(const QPoint& point) {
  ASSERT_EQ(server->runToEnd("xdotool mousemove " + std::to_string(point.x()) + " " +
                             std::to_string(point.y()) + " click 1"),
            0);
}

// The picture of the window as the X server shows it.
QImage screenPicture(QQuickWindow* window) {
  QScreen* screen = window->screen();
  const QRect frame = window->geometry();
  return screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
}

// How many distinct colours a coarse grid of the picture holds: a blank or one-colour window
// gives one or two.
size_t colourCount(const QImage& image) {
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) colours.insert(image.pixel(x, y));
  }
  return colours.size();
}

QString pictureFolder(const testing::TempDir& temp) {
  const QByteArray folder = qgetenv("PELLOWYND_SCREENSHOT_DIR");
  const QString path =
      folder.isEmpty() ? QString::fromStdString(temp.path().string()) : QString::fromLocal8Bit(folder);
  QDir().mkpath(path);
  return path;
}

TEST(ManagementWindowOnDesktop, ShowsEachSectionAfterARealClick) {
  PELLOWYND_REQUIRE_X(*server);
  testing::TempDir temp;
  // This build's own version and build number, as the application shows them.
  ManagementWindowHarness harness(/*updatesEnabled=*/true, currentReleaseDiagnostics());
  testing::fillForScreenshots(harness.state);

  // The tray menu's first item opens the window; nothing of it exists before.
  QStringList opened;
  MenuContentView menu(
      [&](const QString& identifier) {
        opened << identifier;
        if (identifier == "management") harness.controller.open();
      },
      [] {});
  EXPECT_FALSE(harness.controller.isCreated());
  menu.menu().popup(QPoint(300, 200));
  ASSERT_TRUE(testing::runEventsUntil([&] { return menu.menu().isVisible(); }, 5000));
  harness.settle(300);
  QAction* openItem = menu.menu().actions().value(0);
  ASSERT_NE(openItem, nullptr);
  EXPECT_EQ(openItem->text(), QString::fromUtf8("Open Tovrel\u2026"));
  // The X server's pointer works in device pixels.
  const QPoint item =
      menu.menu().mapToGlobal(menu.menu().actionGeometry(openItem).center()) * menu.menu().devicePixelRatioF();
  clickAt(item);
  ASSERT_TRUE(testing::runEventsUntil([&] { return harness.controller.window() != nullptr; }, 10000));
  EXPECT_EQ(opened, QStringList{"management"});
  QQuickWindow* window = harness.controller.window();
  ASSERT_TRUE(testing::runEventsUntil([&] { return window->isExposed(); }, 10000));
  window->requestActivate();
  harness.settle(500);
  EXPECT_GE(window->width(), 940);
  EXPECT_GE(window->height(), 620);

  const QString folder = pictureFolder(temp);
  // Pictures at another scale than 1 carry it in their names.
  const double ratio = window->devicePixelRatio();
  const QString scale = ratio == 1 ? QString() : QString("@%1x").arg(ratio);
  const std::pair<QString, QString> sections[] = {
      {"Overview", "Tovrel overview"}, {"Character", "Character"},       {"Reactions", "Reactions"},
      {"Placement", "Placement"},      {"Integrations", "Integrations"}, {"Updates", "Updates"}};
  std::set<qint64> pictures;
  for (const auto& [section, heading] : sections) {
    SCOPED_TRACE(section.toStdString());
    QQuickItem* button = harness.find("sidebar_" + section);
    ASSERT_NE(button, nullptr);
    // A real click from the X server, at the button's place on the screen.
    const QPoint onScreen =
        window->mapToGlobal(button->mapToScene(QPointF(40, button->height() / 2)).toPoint()) * ratio;
    clickAt(onScreen);
    ASSERT_TRUE(testing::runEventsUntil(
        [&] {
          QQuickItem* title = harness.find("sectionTitle");
          return title && title->property("text").toString() == heading;
        },
        5000));
    harness.settle(300);
    // The title changes before the new section reaches the screen; on a slow machine (the
    // sanitizer build under load) the picture is taken again until it is no earlier one.
    QImage picture;
    qint64 hash = 0;
    testing::runEventsUntil(
        [&] {
          picture = screenPicture(window);
          hash = static_cast<qint64>(
              qHash(QByteArray(reinterpret_cast<const char*>(picture.constBits()), picture.sizeInBytes())));
          return !picture.isNull() && !pictures.contains(hash);
        },
        5000);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(colourCount(picture), 50u);
    pictures.insert(hash);
    const QString file = folder + "/management-" + section.toLower() + scale + ".png";
    ASSERT_TRUE(picture.save(file)) << file.toStdString();
  }
  // Six different pictures: the detail really changed each time.
  EXPECT_EQ(pictures.size(), 6u);

  // The Anchor list of the Placement section, opened with a real click, over the sliders.
  clickAt(window->mapToGlobal(harness.find("sidebar_Placement")->mapToScene(QPointF(40, 10)).toPoint()) * ratio);
  ASSERT_TRUE(testing::runEventsUntil([&] { return harness.find("anchorPicker") != nullptr; }, 5000));
  harness.settle(300);
  QQuickItem* anchor = harness.find("anchorPicker");
  clickAt(window->mapToGlobal(anchor->mapToScene(QPointF(anchor->width() / 2, anchor->height() / 2)).toPoint()) *
          ratio);
  QObject* list = anchor->property("popup").value<QObject*>();
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(testing::runEventsUntil([&] { return list->property("opened").toBool(); }, 5000));
  harness.settle(500);
  ASSERT_TRUE(screenPicture(window).save(folder + "/management-placement-anchor" + scale + ".png"));
  QMetaObject::invokeMethod(list, "close");
  harness.settle(300);

  // Closing releases the window and the program goes on; opening again shows a new one on the
  // section last selected.
  window->close();
  harness.settle(200);
  EXPECT_FALSE(harness.controller.isCreated());
  harness.controller.open();
  window = harness.controller.window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(testing::runEventsUntil([&] { return window->isExposed(); }, 5000));
  EXPECT_EQ(harness.find("sectionTitle")->property("text").toString(), QString("Placement"));
  // The wallpaper let go with the closed window is read again.
  EXPECT_TRUE(harness.controller.hasWallpaper());
}

// The Integrations section on a Wayland session of GNOME Shell where our extension does not
// run: the card says why and what to do, in the words the program gives it, and where the
// extension can be enabled from here its button does it with a real click.
TEST(ManagementWindowOnDesktop, TheIntegrationsCardSaysWhyWindowsCannotBeFollowed) {
  PELLOWYND_REQUIRE_X(*server);
  testing::TempDir temp;
  ManagementWindowHarness harness(/*updatesEnabled=*/false, currentReleaseDiagnostics());
  testing::fillForScreenshots(harness.state);
  int taken = 0;
  harness.state.onDesktopIntegrationAction = [&] { ++taken; };
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  window->requestActivate();
  const double ratio = window->devicePixelRatio();
  const QString scale = ratio == 1 ? QString() : QString("@%1x").arg(ratio);
  const auto centreOf = [&](QQuickItem* item) {
    return window->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint()) * ratio;
  };
  clickAt(centreOf(harness.find("sidebar_Integrations")));
  ASSERT_TRUE(testing::runEventsUntil(
      [&] { return harness.find("sectionTitle") && harness.find("sectionTitle")->property("text") == "Integrations"; },
      5000));

  using State = GnomeExtensionStatus::State;
  const struct {
    const char* name;
    State state;
    const char* words;  // a part of the text that must show
  } cases[] = {
      {"missing", State::notEnabled, "cannot be followed until the Pellowynd GNOME Shell extension is enabled"},
      {"disabled", State::disabled, "cannot be followed until the Pellowynd GNOME Shell extension is enabled"},
      {"next-login", State::unknownToShell, "It works from your next login"},
      {"enabled-now", State::enabledNow, "from Pellowynd's next start"},
  };
  const QString folder = pictureFolder(temp);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    harness.state.setDesktopIntegrationStatusText(GnomeExtensionStatus::statusText(c.state));
    harness.state.setDesktopIntegrationAction(GnomeExtensionStatus::actionText(c.state));
    harness.settle(300);
    QQuickItem* card = harness.find("desktopIntegrationCard");
    QQuickItem* text = harness.find("desktopIntegrationStatusText");
    // (Only shown items are found.)
    ASSERT_TRUE(card && text);
    EXPECT_EQ(text->property("text").toString().toStdString(), *GnomeExtensionStatus::statusText(c.state));
    EXPECT_TRUE(text->property("text").toString().contains(QString::fromUtf8(c.words)));
    // The whole text is laid out inside the card, wrapped, not cut.
    EXPECT_GT(text->property("lineCount").toInt(), 1);
    EXPECT_LE(text->mapRectToItem(card, QRectF(0, 0, text->width(), text->height())).bottom(), card->height());
    EXPECT_EQ(harness.find("desktopIntegrationActionButton") != nullptr, c.state == State::disabled);
    const QImage picture = screenPicture(window);
    // Drawn on the screen: text on the card, not an empty box.
    const QRectF cardInScene = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
    EXPECT_GT(colourCount(picture.copy(QRectF(cardInScene.topLeft() * ratio, cardInScene.size() * ratio).toRect())), 20u);
    ASSERT_TRUE(picture.save(folder + "/management-integrations-" + c.name + scale + ".png"));
  }

  // The offer, taken with a real click on its button.
  harness.state.setDesktopIntegrationStatusText(GnomeExtensionStatus::statusText(State::disabled));
  harness.state.setDesktopIntegrationAction(GnomeExtensionStatus::actionText(State::disabled));
  harness.settle(300);
  QQuickItem* button = harness.find("desktopIntegrationActionButton");
  ASSERT_NE(button, nullptr);
  EXPECT_EQ(button->property("text").toString(), QString("Enable the Extension"));
  clickAt(centreOf(button));
  EXPECT_TRUE(testing::runEventsUntil([&] { return taken == 1; }, 5000));
  // Where everything works the card is gone.
  harness.state.setDesktopIntegrationStatusText(GnomeExtensionStatus::statusText(State::enabled));
  harness.state.setDesktopIntegrationAction(GnomeExtensionStatus::actionText(State::enabled));
  harness.settle(100);
  EXPECT_EQ(harness.find("desktopIntegrationCard"), nullptr);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // The same desktop in logical pixels at every scale: at 2x the screen has twice the pixels.
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1;
  return pellowynd::testing::runWindowTestsOnDesktop(argc, argv, int(1280 * scale), int(800 * scale), pellowynd::server);
}
