// The management window in place of an invisible tray icon: at most once a session, never at a
// start at login, never over a supported app that has the focus.
#include "app/TrayFallbackWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "support/TempDir.h"

namespace pellowynd {
namespace {

using namespace std::chrono_literals;

struct Desktop {
  bool tray = false;
  bool frontmost = false;
  int opened = 0;
  TrayFallbackWindow::Hooks hooks() {
    return {[this] { return tray; }, [this] { return frontmost; }, [this] { ++opened; }};
  }
};

void runEventsFor(std::chrono::milliseconds span) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < span.count()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(TrayFallbackWindowTest, OpensOnceASessionAndNeverAtLogin) {
  testing::TempDir dir;
  const auto mark = dir / "pellowynd-window-shown";
  Desktop desktop;
  {
    TrayFallbackWindow atLogin(true, mark, desktop.hooks());
    atLogin.trayHostMissing();
    EXPECT_EQ(desktop.opened, 0);
    EXPECT_FALSE(std::filesystem::exists(mark));
  }
  {
    TrayFallbackWindow first(false, mark, desktop.hooks());
    first.trayHostMissing();
    EXPECT_EQ(desktop.opened, 1);
    first.trayHostMissing();
    EXPECT_EQ(desktop.opened, 1) << "once in this process";
  }
  // The next start of the same session (the runtime folder keeps the mark) opens nothing.
  TrayFallbackWindow again(false, mark, desktop.hooks());
  again.trayHostMissing();
  EXPECT_EQ(desktop.opened, 1);

  // Without a runtime folder the mark lives in the process.
  Desktop other;
  TrayFallbackWindow unmarked(false, std::nullopt, other.hooks());
  unmarked.trayHostMissing();
  unmarked.trayHostMissing();
  EXPECT_EQ(other.opened, 1);
}

TEST(TrayFallbackWindowTest, WaitsWhileASupportedAppHasTheFocusAndGivesWayToALateTray) {
  testing::TempDir dir;
  Desktop desktop;
  desktop.frontmost = true;
  TrayFallbackWindow fallback(false, dir / "mark", desktop.hooks(), 20ms);
  fallback.trayHostMissing();
  runEventsFor(200ms);
  EXPECT_EQ(desktop.opened, 0) << "never over Codex or Claude";
  desktop.frontmost = false;
  runEventsFor(200ms);
  EXPECT_EQ(desktop.opened, 1) << "once the user left it";

  Desktop late;
  late.frontmost = true;
  TrayFallbackWindow waiting(false, dir / "other mark", late.hooks(), 20ms);
  waiting.trayHostMissing();
  runEventsFor(100ms);
  late.tray = true;  // a tray host appeared meanwhile: the icon is there
  late.frontmost = false;
  runEventsFor(200ms);
  EXPECT_EQ(late.opened, 0);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
