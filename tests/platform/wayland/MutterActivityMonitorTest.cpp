// Global activity on a GNOME Shell Wayland session: keys injected through Mutter's remote
// desktop interface, seen by no X11 client, reach the monitor through Mutter's idle monitor.
#include "platform/wayland/MutterActivityMonitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <thread>

#include "PrivateSessionBus.h"
#include "NoX11Input.h"
#include "e2e/WaylandSession.h"
#include "support/QtEventLoop.h"

namespace pellowynd {
namespace {

using namespace std::chrono_literals;
using testing::runEventsFor;
using testing::runEventsUntil;
using testing::WaylandSession;

// One remote-desktop session of Mutter's: every call from the same connection.
class RemoteKeyboard {
 public:
  // Opens the session and starts it. If CreateSession fails, path_ stays empty and started()
  // returns false, which the test checks before it sends a key. The calls block, so Mutter has
  // answered each by the time the constructor returns.
  explicit RemoteKeyboard(QDBusConnection bus) : bus_(std::move(bus)) {
    const QDBusReply<QDBusObjectPath> session = bus_.call(QDBusMessage::createMethodCall(
        "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop", "org.gnome.Mutter.RemoteDesktop",
        "CreateSession"));
    if (!session.isValid()) return;
    path_ = session.value().path();
    started_ = call("Start", {});
    // The first key of a session is lost: a Shift goes first.
    key(42);
    std::this_thread::sleep_for(300ms);
  }

  bool started() const { return started_; }
  // Sends a press, then a release of the same code, so no key stays held down between the steps of
  // a test. The results are not reported: a caller sees only whether activity follows.
  void key(uint code) {
    call("NotifyKeyboardKeycode", {code, true});
    call("NotifyKeyboardKeycode", {code, false});
  }

 private:
  // True for a normal reply. An error reply, such as one for an unknown object path, gives false
  // instead of an exception.
  bool call(const QString& method, const QVariantList& arguments) {
    auto message = QDBusMessage::createMethodCall("org.gnome.Mutter.RemoteDesktop", path_,
                                                  "org.gnome.Mutter.RemoteDesktop.Session", method);
    message.setArguments(arguments);
    return bus_.call(message).type() == QDBusMessage::ReplyMessage;
  }

  QDBusConnection bus_;
  QString path_;
  bool started_ = false;
};

TEST(MutterActivityMonitorTest, InjectedKeysOnAWaylandSessionAreActivity) {
  WaylandSession session(WaylandSession::Compositor::gnomeShell);
  PELLOWYND_REQUIRE_SESSION(session);
  auto bus = QDBusConnection::connectToBus(QString::fromStdString(session.busAddress()), "mutter-activity");
  ASSERT_TRUE(bus.isConnected());
  testing::NoX11Input pointer;
  MutterActivityMonitor monitor(bus, pointer);
  int presses = 0;
  double last = 0;
  auto token = monitor.addGlobalMonitor([&](const InputEvent& event) {
    ++presses;
    last = event.timestamp;
  });
  ASSERT_NE(token, nullptr);
  // Lets activity left over from the session's start arrive first, so that it falls into the
  // baseline and is not taken for the injected key.
  runEventsFor(500);
  const int before = presses;

  RemoteKeyboard keyboard(bus);
  ASSERT_TRUE(keyboard.started());
  keyboard.key(30);
  ASSERT_TRUE(runEventsUntil([&] { return presses > before; }, 5000)) << "no activity from an injected key";
  // On Linux steady_clock counts from boot, the same base as the uptime expected in the event. The
  // margin of 5 seconds matches the longest wait above; a wall-clock stamp would be far outside
  // it.
  const double uptime = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  EXPECT_NEAR(last, uptime, 5.0) << "not stamped with system uptime";

  // The watch is armed again: the next key is activity too.
  runEventsFor(500);
  const int afterFirst = presses;
  keyboard.key(31);
  EXPECT_TRUE(runEventsUntil([&] { return presses > afterFirst; }, 5000)) << "the watch was not armed again";

  // Without a monitor, keys reach nobody.
  token.reset();
  // Reports already on their way when the token went are let through before the baseline is read.
  runEventsFor(300);
  const int afterDrop = presses;
  keyboard.key(32);
  // Silence can only be shown by waiting: a full second of events passes before the count is
  // compared.
  runEventsFor(1000);
  EXPECT_EQ(presses, afterDrop);
  QDBusConnection::disconnectFromBus("mutter-activity");
}

// A bus with nothing but the daemon on it has no idle monitor to watch, so the caller must get a
// null token and not one that stays silent.
TEST(MutterActivityMonitorTest, WithoutTheIdleMonitorNoMonitorIsInstalled) {
  testing::PrivateSessionBus bus;
  if (!bus.available()) {
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "dbus-daemon could not start";
    GTEST_SKIP() << "no dbus-daemon";
  }
  auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), "no-mutter");
  testing::NoX11Input pointer;
  MutterActivityMonitor monitor(connection, pointer);
  EXPECT_EQ(monitor.addGlobalMonitor([](const InputEvent&) {}), nullptr);
  QDBusConnection::disconnectFromBus("no-mutter");
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // Qt's event loop needs the application object, and D-Bus signals are delivered through that
  // loop.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
