// Global activity on a KWin Wayland session through ext-idle-notify: pointer motion injected
// with KWin's fake input (a test-only permission), which no X11 client sees.
#include "platform/wayland/WaylandIdleNotifier.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>

#include "NoX11Input.h"
#include "e2e/FakePointer.h"
#include "e2e/WaylandSession.h"
#include "support/QtEventLoop.h"

namespace pellowynd {
namespace {

using testing::runEventsFor;
using testing::runEventsUntil;
using testing::WaylandSession;

using testing::FakePointer;

TEST(WaylandIdleNotifierTest, InjectedInputOnKWinIsActivity) {
  WaylandSession session(WaylandSession::Compositor::kwin);
  PELLOWYND_REQUIRE_SESSION(session);
  ::setenv("XDG_RUNTIME_DIR", session.runtimeDir().c_str(), 1);
  ::setenv("WAYLAND_DISPLAY", "wayland-0", 1);
  testing::NoX11Input pointer;
  WaylandIdleNotifier notifier(pointer);
  ASSERT_TRUE(notifier.available()) << "KWin offers no ext-idle-notify";
  FakePointer fake;
  ASSERT_TRUE(fake.available()) << "KWin offers no fake input";

  int presses = 0;
  auto token = notifier.addGlobalMonitor([&](const InputEvent&) { ++presses; });
  ASSERT_NE(token, nullptr);
  // Idle for longer than the notification's timeout, then a move: one report.
  runEventsFor(4 * WaylandIdleNotifier::kTimeoutMilliseconds);
  const int before = presses;
  fake.move();
  ASSERT_TRUE(runEventsUntil([&] { return presses > before; }, 5000)) << "no activity from injected motion";
  runEventsFor(4 * WaylandIdleNotifier::kTimeoutMilliseconds);
  const int afterFirst = presses;
  fake.move();
  EXPECT_TRUE(runEventsUntil([&] { return presses > afterFirst; }, 5000)) << "a later input was not reported";

  // Without a monitor, input reaches nobody.
  token.reset();
  runEventsFor(4 * WaylandIdleNotifier::kTimeoutMilliseconds);
  const int afterDrop = presses;
  fake.move();
  runEventsFor(1000);
  EXPECT_EQ(presses, afterDrop);
}

TEST(WaylandIdleNotifierTest, WithoutACompositorNoMonitorIsInstalled) {
  ::setenv("WAYLAND_DISPLAY", "pellowynd-no-such-display", 1);
  testing::NoX11Input pointer;
  WaylandIdleNotifier notifier(pointer);
  EXPECT_FALSE(notifier.available());
  EXPECT_EQ(notifier.addGlobalMonitor([](const InputEvent&) {}), nullptr);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
