// The real settings window on a test desktop (Xvfb with openbox): it opens from the tray menu's
// "Settings…" with a real click, its library lists a custom character whose artwork previews,
// and the window is saved as a picture of the screen. PELLOWYND_SCREENSHOT_DIR names the folder
// of the pictures (scripts/screenshots sets it); otherwise they go to the test's temporary folder.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <memory>

#include "core/support/FileUrl.h"
#include "interface/MenuContentView.h"
#include "interface/ScreenshotState.h"
#include "interface/SettingsWindowHarness.h"
#include "interface/TovrelArtwork.h"
#include "interface/WindowTestDesktop.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace pellowynd {
namespace {

using testing::SettingsWindowHarness;
using testing::XvfbServer;

XvfbServer* server = nullptr;

TEST(SettingsWindowOnDesktop, OpensFromTheTrayMenuAndPreviewsTheChosenCharacter) {
  PELLOWYND_REQUIRE_X(*server);
  testing::TempDir temp;
  SettingsWindowHarness harness;
  testing::fillForScreenshots(harness.state);

  // A custom character whose artwork is a real file: a warm square with a dark ring.
  const auto artwork = temp.path() / "ember.png";
  QImage picture(480, 480, QImage::Format_ARGB32);
  picture.fill(QColor("#f6a04d"));
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 480; ++x) {
      const int dx = x - 240, dy = y - 240;
      const int r2 = dx * dx + dy * dy;
      if (r2 > 150 * 150 && r2 < 190 * 190) picture.setPixel(x, y, qRgb(60, 30, 90));
    }
  ASSERT_TRUE(picture.save(QString::fromStdString(artwork.string())));
  auto records = harness.state.characterRecords();
  records.push_back({"custom.ember", "Ember", "Custom", CharacterSource::custom, fileUrlText(artwork),
                     std::nullopt, "User supplied"});
  harness.state.setCharacterRecords(records);
  TovrelSettings settings = harness.state.settings();
  settings.character.sourceFilter = CharacterSourceFilter::all;
  settings.character.selectedID = "custom.ember";
  settings.character.enabled = true;
  harness.state.setSettings(settings);
  harness.state.resolveCharacterPreview =
      [](const CharacterRecord& record,
         CharacterLayout) -> Result<std::filesystem::path, VornCatalogFailure> {
    if (record.stickerPath) {
      if (auto path = pathFromFileUrlText(*record.stickerPath)) return *path;
    }
    return fail(VornCatalogFailure::of(VornCatalogError::disallowedURL));
  };

  QStringList opened;
  MenuContentView menu(
      [&](const QString& identifier) {
        opened << identifier;
        if (identifier == "settings") harness.controller.open();
      },
      [] {});
  menu.menu().popup(QPoint(300, 200));
  ASSERT_TRUE(testing::runEventsUntil([&] { return menu.menu().isVisible(); }, 5000));
  harness.settle(300);
  QAction* settingsItem = nullptr;
  for (QAction* action : menu.menu().actions()) {
    if (action->text() == QString::fromUtf8("Settings\u2026")) settingsItem = action;
  }
  ASSERT_NE(settingsItem, nullptr);
  // The X server's pointer works in device pixels.
  const QPoint item =
      menu.menu().mapToGlobal(menu.menu().actionGeometry(settingsItem).center()) * menu.menu().devicePixelRatioF();
  ASSERT_EQ(server->runToEnd("xdotool mousemove " + std::to_string(item.x()) + " " +
                             std::to_string(item.y()) + " click 1"),
            0);
  ASSERT_TRUE(testing::runEventsUntil([&] { return harness.controller.window() != nullptr; }, 10000));
  EXPECT_EQ(opened, QStringList{"settings"});
  QQuickWindow* window = harness.controller.window();
  ASSERT_TRUE(testing::runEventsUntil([&] { return window->isExposed(); }, 10000));
  EXPECT_EQ(window->width(), 560);

  // The preview of the chosen character appears in the 120-point pane.
  ASSERT_TRUE(testing::runEventsUntil(
      [&] {
        QQuickItem* image = harness.find("previewImage");
        return image && image->isVisible();
      },
      10000));
  harness.settle(500);
  QQuickItem* pane = harness.find("previewPane");
  ASSERT_NE(pane, nullptr);
  EXPECT_EQ(pane->width(), 120);
  const QRect frame = window->geometry();
  const QImage screen =
      window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  ASSERT_FALSE(screen.isNull());
  // The pane's centre shows the artwork's warm colour, drawn by the X server.
  const QPoint centre =
      (pane->mapToScene(QPointF(pane->width() / 2, pane->height() / 2)) * window->devicePixelRatio()).toPoint();
  const QColor shown = screen.pixelColor(centre);
  EXPECT_NEAR(shown.red(), 0xf6, 12);
  EXPECT_NEAR(shown.green(), 0xa0, 12);
  EXPECT_NEAR(shown.blue(), 0x4d, 12);

  const QByteArray folderName = qgetenv("PELLOWYND_SCREENSHOT_DIR");
  const QString folder = folderName.isEmpty() ? QString::fromStdString(temp.path().string())
                                              : QString::fromLocal8Bit(folderName);
  QDir().mkpath(folder);
  // Pictures at another scale than 1 carry it in their names.
  const QString scale = window->devicePixelRatio() == 1 ? QString() : QString("@%1x").arg(window->devicePixelRatio());
  ASSERT_TRUE(screen.save(folder + "/settings-window" + scale + ".png"));

  // The window's own chooser (where no desktop portal answers), for the import, in Pictures.
  const auto pictures = temp.path() / "Pictures";
  std::filesystem::create_directories(pictures / "Wallpapers");
  for (const char* name : {"ember.png", "lantern-fox.png", "owl.webp"})
    std::filesystem::copy_file(artwork, pictures / name, std::filesystem::copy_options::overwrite_existing);
  QQuickItem* importer = harness.find("characterImporter");
  ASSERT_NE(importer, nullptr);
  QObject* chooser = importer->property("fallback").value<QObject*>();
  ASSERT_NE(chooser, nullptr);
  QMetaObject::invokeMethod(chooser, "openAt",
                            Q_ARG(QVariant, QUrl::fromLocalFile(QString::fromStdString(pictures.string()))));
  ASSERT_TRUE(testing::runEventsUntil(
      [&] {
        QQuickItem* entry = harness.find("fallbackChooserEntry_lantern-fox.png");
        return entry && entry->isVisible();
      },
      10000));
  harness.settle(500);
  const QImage chooserPicture =
      window->screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height()).toImage();
  ASSERT_TRUE(chooserPicture.save(folder + "/settings-chooser" + scale + ".png"));
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // The same desktop in logical pixels at every scale: at 2x the screen has twice the pixels.
  const double scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR") ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble() : 1;
  return pellowynd::testing::runWindowTestsOnDesktop(argc, argv, int(1280 * scale), int(900 * scale), pellowynd::server);
}
