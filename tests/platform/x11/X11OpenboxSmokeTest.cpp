/*
 * Starts openbox on a virtual X server and follows one client window through mapping, moving,
 * resizing, minimizing, reactivation and destruction. Window changes go out through the test's own
 * X connection or xdotool, openbox acts on them, and the observer and tracker must then publish
 * matching state through the X11Session they share. Since those reactions arrive asynchronously,
 * they are polled with spinUntil, which keeps the Qt event loop running. The expected frame is
 * read from the server again at each poll.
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

// The outer frame as the server sees it: the window manager's frame window with its border,
// y flipped.
std::optional<Rect> frameOf(testing::X11TestDesktop& desktop, xcb_window_t client, double top) {
  auto* c = desktop.connection();
  auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, client), nullptr);
  if (!tree) return std::nullopt;
  const xcb_window_t frame = tree->parent;
  const bool reparented = frame != tree->root;
  std::free(tree);
  // A client that still sits directly under the root has no frame yet; returning nothing keeps a
  // polling caller waiting.
  if (!reparented) return std::nullopt;
  auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, frame), nullptr);
  if (!g) return std::nullopt;
  const double w = g->width + 2.0 * g->border_width;
  const double h = g->height + 2.0 * g->border_width;
  // The rectangle's origin is its lower edge with y upwards: with top 1080, a frame at y 150 and
  // 500 high starts at 1080 - 150 - 500 = 430.
  const Rect rect{{static_cast<double>(g->x), top - g->y - h}, {w, h}};
  std::free(g);
  return rect;
}

TEST(X11Openbox, ReparentedWindowIsTrackedWithItsFrame) {
  testing::XvfbServer xvfb;
  PELLOWYND_REQUIRE_X(xvfb);
  xvfb.spawn("openbox --sm-disable");
  testing::RecordingLogger logger;
  QtMainQueue queue;
  X11Session session(logger);
  ASSERT_TRUE(session.isConnected());
  ASSERT_TRUE(spinUntil([&] { return session.ewmhSupported(); }, 20000)) << "openbox did not announce EWMH";

  X11WorkspaceSource source(session);
  CodexApplicationObserver observer(source, queue);
  observer.start();
  X11AccessibilityClient client(session);
  CodexWindowTracker tracker(client, queue, [&] { return session.desktopTop(); });

  testing::X11TestDesktop desktop;
  // Openbox names itself before it redirects map requests: wait for the redirection.
  ASSERT_TRUE(spinUntil(
      [&] {
        auto* c = desktop.connection();
        auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, desktop.root()), nullptr);
        // The mask combines the selections of all clients, so openbox's redirection shows up on
        // this connection too. A failed reply counts as not redirected yet.
        const bool redirected = a && (a->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
        std::free(a);
        return redirected;
      },
      20000));
  const auto window =
      desktop.createWindow({4242, "codex", "com.openai.codex", {}, 200, 150, 640, 480}, false);
  // A map request made while openbox is still starting can go unanswered: map again until it
  // manages the window, waiting longer each time so that a merely slow (loaded) openbox is
  // not interrupted in the middle of managing it.
  bool managed = false;
  for (int attempt = 0; attempt < 6 && !managed; ++attempt) {
    xcb_unmap_window(desktop.connection(), window);
    xcb_map_window(desktop.connection(), window);
    desktop.flush();
    // The waits double from 2 s to 64 s over the six attempts.
    managed = spinUntil([&] { return observer.isFrontmost(); }, 2000 << attempt);
  }
  ASSERT_TRUE(managed);
  EXPECT_EQ(observer.activeApplication(), TovrelDesktopApplication::codex);

  tracker.setPid(4242);
  tracker.updateObservation();
  ASSERT_EQ(tracker.authorizationStatus(), AccessibilityAuthorizationStatus::authorized);
  // Requiring an expected frame first stops two empty optionals from passing as a match.
  const auto framed = [&] {
    const auto expected = frameOf(desktop, window, 1080);
    return expected && tracker.focusedWindowFrame() == expected;
  };
  ASSERT_TRUE(spinUntil(framed)) << "the published frame never matched the window manager's frame";
  EXPECT_GT(tracker.focusedWindowFrame()->height(), 480);  // the title bar counts

  ASSERT_EQ(testing::run("xdotool windowmove " + std::to_string(window) + " 420 260"), 0);
  // Right after the request both sides may still agree on the old frame, so the match counts only
  // once x has left the original 200.
  ASSERT_TRUE(spinUntil([&] { return framed() && tracker.focusedWindowFrame()->minX() != 200; }));
  ASSERT_EQ(testing::run("xdotool windowsize " + std::to_string(window) + " 500 300"), 0);
  // A frame around the 640-wide client cannot be narrower than 640, so a smaller width proves that
  // the resize arrived.
  ASSERT_TRUE(spinUntil([&] { return framed() && tracker.focusedWindowFrame()->width() < 640; }));

  ASSERT_EQ(testing::run("xdotool windowminimize " + std::to_string(window)), 0);
  EXPECT_TRUE(spinUntil([&] { return tracker.isMinimized() && !tracker.focusedWindowFrame(); }));
  ASSERT_EQ(testing::run("xdotool windowactivate " + std::to_string(window)), 0);
  EXPECT_TRUE(spinUntil([&] { return !tracker.isMinimized() && framed(); }));

  desktop.destroyWindow(window);
  EXPECT_TRUE(spinUntil([&] { return !observer.isRunning(); }));
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // The application object must exist before the tests run, because spinUntil and the queue depend
  // on Qt's event loop.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
