// Which desktop signals a session gets: on a Wayland session whose compositor has no helper of
// ours (another compositor, or GNOME Shell without our extension) the X11 sources serve the
// XWayland clients, and the Integrations status says what cannot be followed.
#include "platform/wayland/DesktopSignalSources.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QDBusConnection>

#include "PrivateSessionBus.h"
#include "platform/x11/X11Session.h"
#include "support/RecordingLogger.h"

namespace pellowynd {
namespace {

testing::PrivateSessionBus* bus = nullptr;

TEST(DesktopSignalSourcesTest, AnotherWaylandCompositorGetsTheX11SourcesAndAStatus) {
  ::unsetenv("WAYLAND_DISPLAY");
  if (!bus->available()) {
    if (const char* ci = std::getenv("CI"); ci && std::string(ci) == "true") FAIL() << "dbus-daemon could not start";
    GTEST_SKIP() << "no dbus-daemon";
  }
  ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  testing::RecordingLogger logger;
  X11Session x11(logger, std::string(":pellowynd-none"));
  DesktopSignalSources sources(x11, logger);
  EXPECT_EQ(sources.session().kind, DesktopSession::Kind::wayland);
  EXPECT_EQ(sources.session().compositor, DesktopSession::Compositor::other);
  EXPECT_TRUE(sources.workspace().runningApplications().empty());
  EXPECT_FALSE(sources.accessibility().isProcessTrusted(false));
  ASSERT_TRUE(sources.integrationStatusText().has_value());
  EXPECT_EQ(*sources.integrationStatusText(), "On this Wayland session only windows that run through XWayland can be followed.");
  // The log names the session and the backend in use.
  bool named = false;
  for (const auto& line : logger.lines())
    named = named || line.message == "desktop session: Wayland (other compositor); windows from the X server, activity "
                                     "from XInput2";
  EXPECT_TRUE(named);
}

TEST(DesktopSignalSourcesTest, AnX11SessionHasNoStatus) {
  ::setenv("XDG_SESSION_TYPE", "x11", 1);
  testing::RecordingLogger logger;
  X11Session x11(logger, std::string(":pellowynd-none"));
  DesktopSignalSources sources(x11, logger);
  EXPECT_EQ(sources.session().description(), "X11");
  EXPECT_FALSE(sources.integrationStatusText().has_value());
}

TEST(DesktopSessionTest, TheSessionKindComesFromTheEnvironment) {
  const struct {
    const char* type;
    const char* waylandDisplay;
    DesktopSession::Kind kind;
  } cases[] = {{"wayland", nullptr, DesktopSession::Kind::wayland},
               {"x11", "wayland-0", DesktopSession::Kind::x11},
               {"", "wayland-0", DesktopSession::Kind::wayland},
               {"", nullptr, DesktopSession::Kind::x11},
               {"tty", nullptr, DesktopSession::Kind::x11}};
  for (const auto& c : cases) {
    ::setenv("XDG_SESSION_TYPE", c.type, 1);
    if (c.waylandDisplay) {
      ::setenv("WAYLAND_DISPLAY", c.waylandDisplay, 1);
    } else {
      ::unsetenv("WAYLAND_DISPLAY");
    }
    EXPECT_EQ(DesktopSession::kindFromEnvironment(), c.kind) << c.type << " " << (c.waylandDisplay ? c.waylandDisplay : "-");
  }
  // In a Wayland session Qt's Wayland platform is replaced by xcb; another explicit choice stays.
  ::setenv("XDG_SESSION_TYPE", "wayland", 1);
  ::setenv("QT_QPA_PLATFORM", "wayland", 1);
  DesktopSession::preferX11Platform();
  EXPECT_STREQ(::getenv("QT_QPA_PLATFORM"), "xcb");
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  DesktopSession::preferX11Platform();
  EXPECT_STREQ(::getenv("QT_QPA_PLATFORM"), "offscreen");
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // The session bus is the test's own, with no compositor on it.
  pellowynd::testing::PrivateSessionBus bus;
  if (bus.available()) ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  pellowynd::bus = &bus;
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
