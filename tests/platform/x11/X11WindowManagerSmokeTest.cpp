/*
 * Checks Codex window tracking end to end against a real window manager running on an Xvfb server.
 * A test client opens a window that claims to be Codex, the window manager puts its frame around
 * it, and the X session feeds the changes to the application observer and the window tracker.
 * Server, window manager and tracker do not move in step, so each action is followed by a wait on
 * the state it should lead to. The window manager has to be ready before the window is mapped.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdlib>

#include "platform/qt/QtMainQueue.h"
#include "platform/x11/X11AccessibilityClient.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11TestDesktop.h"
#include "platform/x11/X11WorkspaceSource.h"
#include "signals/CodexApplicationObserver.h"
#include "signals/CodexWindowTracker.h"
#include "support/RecordingLogger.h"
#include "support/XvfbServer.h"

namespace pellowynd {
namespace {

using testing::spinUntil;

// The outer frame as the server sees it, y flipped.
std::optional<Rect> frameOf(testing::X11TestDesktop& desktop, xcb_window_t client, double top) {
  const auto frame = desktop.managerFrame(client);
  if (!frame) return std::nullopt;
  // X counts y downwards from the top, while Rect has its origin at the bottom left. With top
  // 1080, a frame at y 150 and 480 high gets the origin y 1080 - 150 - 480 = 450.
  return Rect{{frame->x, top - frame->y - frame->height}, {frame->width, frame->height}};
}

std::string describe(const std::optional<Rect>& r) {
  if (!r) return "none";
  return std::to_string(r->minX()) + "," + std::to_string(r->minY()) + " " + std::to_string(r->width()) +
         "x" + std::to_string(r->height());
}

// The same real desktop under each window manager: openbox, and icewm, which frames windows
// differently.
class X11WindowManager : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(RealWindowManagers, X11WindowManager,
                         ::testing::Values("openbox --sm-disable", "icewm"), [](const auto& info) {
                           // Test names may hold only letters, digits and underscores, so the
                           // command is cut down to its program name: 7 letters for "openbox", 5
                           // for "icewm".
                           return std::string(info.param).substr(0, info.param[0] == 'o' ? 7 : 5);
                         });

TEST_P(X11WindowManager, ReparentedWindowIsTrackedWithItsFrame) {
  testing::XvfbServer xvfb;
  PELLOWYND_REQUIRE_X(xvfb);
  xvfb.spawn(GetParam());
  testing::RecordingLogger logger;
  QtMainQueue queue;
  X11Session session(logger);
  ASSERT_TRUE(session.isConnected());
  ASSERT_TRUE(spinUntil([&] { return session.ewmhSupported(); }, 20000)) << "no EWMH window manager";

  X11WorkspaceSource source(session);
  CodexApplicationObserver observer(source, queue);
  // Started before the window exists, so Codex can only become known through later events, not
  // through the refresh done at start.
  observer.start();
  X11AccessibilityClient client(session);
  CodexWindowTracker tracker(client, queue, [&] { return session.desktopTop(); });

  testing::X11TestDesktop desktop;
  // A window manager names itself before it redirects map requests: wait for the redirection.
  ASSERT_TRUE(spinUntil(
      [&] {
        auto* c = desktop.connection();
        // The reply is null on failure and otherwise belongs to the caller, hence the null check
        // and the free. Only one client at a time may hold the redirect mask on the root, so
        // seeing it there means a window manager has taken over.
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, desktop.root()), nullptr);
        const bool redirected = a && (a->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
        std::free(a);
        return redirected;
      },
      20000));
  const auto window =
      desktop.createWindow({4242, "codex", "com.openai.codex", {}, 200, 150, 640, 480}, false);
  // A map request made while the window manager is still starting can go unanswered: map again
  // until it manages the window, waiting longer each time so that a merely slow (loaded)
  // manager is not interrupted in the middle of managing it.
  bool managed = false;
  for (int attempt = 0; attempt < 6 && !managed; ++attempt) {
    // Mapping a window that is already mapped does nothing, so it is unmapped first to make every
    // attempt a new map request.
    xcb_unmap_window(desktop.connection(), window);
    xcb_map_window(desktop.connection(), window);
    desktop.flush();
    // The limit doubles with each attempt: 2000, 4000, 8000 and so on up to 64000 for the sixth.
    managed = spinUntil([&] { return observer.isFrontmost(); }, 2000 << attempt);
  }
  ASSERT_TRUE(managed);
  EXPECT_EQ(observer.activeApplication(), TovrelDesktopApplication::codex);

  tracker.setPid(4242);
  tracker.updateObservation();
  ASSERT_EQ(tracker.authorizationStatus(), AccessibilityAuthorizationStatus::authorized);
  const auto framed = [&] {
    const auto expected = frameOf(desktop, window, 1080);
    // Without the check on expected, two absent frames would compare equal and the wait would end
    // before there is any frame.
    return expected && tracker.focusedWindowFrame() == expected;
  };
  ASSERT_TRUE(spinUntil(framed)) << "the published frame never matched the window manager's frame: "
                                 << describe(tracker.focusedWindowFrame()) << " instead of "
                                 << describe(frameOf(desktop, window, 1080));
  EXPECT_GT(tracker.focusedWindowFrame()->height(), 480);  // the title bar counts

  ASSERT_EQ(testing::run("xdotool windowmove " + std::to_string(window) + " 420 260"), 0);
  ASSERT_TRUE(spinUntil([&] { return framed() && tracker.focusedWindowFrame()->minX() != 200; }));
  ASSERT_EQ(testing::run("xdotool windowsize " + std::to_string(window) + " 500 300"), 0);
  // The old frame satisfies framed() until the resize arrives. A frame is at least as wide as its
  // 640 wide client, so a smaller width proves that the new size was published. framed() comes
  // first because it also guarantees a frame to dereference.
  ASSERT_TRUE(spinUntil([&] { return framed() && tracker.focusedWindowFrame()->width() < 640; }));

  ASSERT_EQ(testing::run("xdotool windowminimize " + std::to_string(window)), 0);
  EXPECT_TRUE(spinUntil([&] { return tracker.isMinimized() && !tracker.focusedWindowFrame(); }));
  ASSERT_EQ(testing::run("xdotool windowactivate " + std::to_string(window)), 0);
  EXPECT_TRUE(spinUntil([&] { return !tracker.isMinimized() && framed(); }));

  // The test client stays connected, so losing the window alone has to end the running state.
  desktop.destroyWindow(window);
  EXPECT_TRUE(spinUntil([&] { return !observer.isRunning(); }));
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // The Qt application object has to exist before any test uses the Qt main queue, and it outlives
  // the whole run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
