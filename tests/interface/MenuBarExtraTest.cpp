/*
 * Checks the tray icon and its menu through the callbacks they are given. Each test builds its own
 * MenuContentView from lambdas that record, count or ignore calls; the MenuBarExtra tests then
 * pass that view on, with a further callback for opening the window. Menu items are triggered in
 * code rather than clicked, and the timed test runs the Qt event loop for short spans.
 */
#include "interface/MenuBarExtra.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QImage>

#include "interface/MenuBarIconImage.h"
#include "interface/MenuContentView.h"
#include "support/QtEventLoop.h"

namespace pellowynd {
namespace {

TEST(MenuContentViewTest, OffersOpenTovrelThenSettingsAndQuit) {
  QStringList opened;
  int quits = 0;
  MenuContentView view([&](const QString& id) { opened << id; }, [&] { ++quits; });
  // Every item, separators included: the menu has three items and nothing between them.
  QStringList titles;
  for (QAction* action : view.menu().actions())
    titles << (action->isSeparator() ? QStringLiteral("<separator>") : action->text());
  ASSERT_EQ(titles, (QStringList{QStringLiteral("Open Tovrel\u2026"), QStringLiteral("Settings\u2026"),
                                 QStringLiteral("Quit")}));
  // No shortcuts: a tray menu is reached with the pointer.
  for (QAction* action : view.menu().actions()) EXPECT_TRUE(action->shortcut().isEmpty());

  // A title that matches no item triggers nothing, so a renamed item shows up in the expectations
  // on opened and quits.
  const auto trigger = [&](const QString& title) {
    for (QAction* action : view.menu().actions())
      if (action->text() == title) action->trigger();
  };
  trigger(QStringLiteral("Open Tovrel\u2026"));
  trigger(QStringLiteral("Open Tovrel\u2026"));
  trigger(QStringLiteral("Settings\u2026"));
  EXPECT_EQ(opened, (QStringList{"management", "management", "settings"}));
  EXPECT_EQ(quits, 0);
  trigger(QStringLiteral("Quit"));
  EXPECT_EQ(quits, 1);
}

TEST(MenuBarExtraTest, WithoutTheIconResourceTheLabelIsTheDrawnSymbol) {
  // This test program has no resource root beside it, so "MenuBarIcon" cannot be found.
  ASSERT_FALSE(menuBarIconImage().has_value());
  const QIcon label = MenuBarExtra::label();
  ASSERT_FALSE(label.isNull());
  const QImage drawn = label.pixmap(18, 18).toImage();
  EXPECT_EQ(drawn, MenuBarExtra::fallbackSymbol().pixmap(18, 18).toImage());
  // Something is drawn, and the corners stay clear.
  int opaque = 0;
  // Counts every pixel with non-zero alpha, however faint, so antialiased edges count too.
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) opaque += qAlpha(drawn.pixel(x, y)) > 0;
  EXPECT_GT(opaque, 60);
  EXPECT_EQ(qAlpha(drawn.pixel(0, 0)), 0);

  // The view is declared before the extra, which uses its menu as context menu, so it is destroyed
  // after it.
  MenuContentView view([](const QString&) {}, [] {});
  MenuBarExtra extra(view, [] {});
  EXPECT_EQ(extra.trayIcon().toolTip(), "Pellowynd");
  EXPECT_EQ(extra.trayIcon().contextMenu(), &view.menu());
}

TEST(MenuBarExtraTest, WithoutATrayHostTheWindowOpensOnceAfterTheGracePeriod) {
  // The offscreen platform has no tray.
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  int shown = 0;
  MenuContentView view([](const QString&) {}, [] {});
  MenuBarExtra extra(
      view, [&] { ++shown; }, std::chrono::milliseconds(200));
  extra.show();
  // Halfway through the 200 ms grace period, nothing may have opened yet.
  testing::runEventsFor(100);
  EXPECT_EQ(shown, 0);
  EXPECT_TRUE(testing::runEventsUntil([&] { return shown == 1; }, 2000));
  // Twice the grace period again, so a repeating timer would raise the count to 2 or more.
  testing::runEventsFor(400);
  EXPECT_EQ(shown, 1);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // Widgets and pixmaps need a living QApplication, so it is created before the tests run and
  // outlasts them.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
