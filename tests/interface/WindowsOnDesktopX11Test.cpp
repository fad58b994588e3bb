// The two windows on a test desktop (Xvfb 1600 x 1000 with openbox), run at 1x and at 2x: they
// open inside the screen's available area with their content scrolling where it does not fit,
// show their colour from the moment they are mapped, and "Next Reaction" brings the supported
// app's window to the front before it asks for the reaction.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "interface/ManagementWindowHarness.h"
#include "interface/SettingsWindowHarness.h"
#include "interface/WindowTestDesktop.h"
#include "platform/x11/X11SupportedAppWindows.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace pellowynd {
namespace {

using testing::ManagementWindowHarness;
using testing::SettingsWindowHarness;
using testing::XvfbServer;

XvfbServer* server = nullptr;

xcb_connection_t* qtConnection() {
  return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

// The window manager's frame of a window, from the server, in device pixels of the root.
QRect outerFrame(QQuickWindow* window) {
  const QMargins margins = window->frameMargins();
  const QRect inner(window->position(), window->size());
  return QRect(inner.topLeft() - QPoint(margins.left(), margins.top()), inner.size().grownBy(margins));
}

// A window on its own connection that presents itself as the Codex desktop app (its WM_CLASS),
// managed by the window manager like any other.
class FakeAppWindow {
 public:
  explicit FakeAppWindow(const char* wmClass, int length) {
    connection_ = xcb_connect(server->display().c_str(), nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 100, 100, 500, 300, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(length), wmClass);
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
  }
  ~FakeAppWindow() {
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
  }
  xcb_window_t id() const { return window_; }

 private:
  xcb_connection_t* connection_ = nullptr;
  xcb_window_t window_ = 0;
};

xcb_window_t activeWindow() {
  xcb_connection_t* c = qtConnection();
  const char name[] = "_NET_ACTIVE_WINDOW";
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, sizeof(name) - 1, name), nullptr), &std::free);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr), &std::free);
  if (!reply || xcb_get_property_value_length(reply.get()) != 4) return XCB_WINDOW_NONE;
  return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
}

// Neither window opens larger than the available area: the frame with its title bar is on the
// screen; the management window's content, larger than the window at 2x, scrolls.
TEST(WindowsOnDesktop, OpenInsideTheAvailableArea) {
  PELLOWYND_REQUIRE_X(*server);
  ManagementWindowHarness management;
  QQuickWindow* window = management.open();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(testing::runEventsUntil([&] { return window->isExposed() && !window->frameMargins().isNull(); }, 10000));
  management.settle(500);
  const QRect available = window->screen()->availableGeometry();
  EXPECT_TRUE(available.contains(outerFrame(window)))
      << "frame " << outerFrame(window).width() << "x" << outerFrame(window).height() << " in "
      << available.width() << "x" << available.height();
  QQuickItem* content = management.find("windowContent");
  ASSERT_NE(content, nullptr);
  if (window->height() < 620) {
    // The whole content is still reachable: scrolled to its end, the sidebar's privacy badge
    // shows inside the window.
    EXPECT_GT(content->property("contentHeight").toDouble(), window->height());
    content->setProperty("contentY", content->property("contentHeight").toDouble() - content->height());
    management.settle(100);
    QQuickItem* badge = management.find("privacyBadge");
    const QRectF shown = badge->mapRectToScene(QRectF(0, 0, badge->width(), badge->height()));
    EXPECT_LE(shown.bottom(), window->height() + 0.5);
    EXPECT_GE(shown.top(), 0);
  }
  // A control reached with the keyboard is scrolled into the window: "Pause", at the far edge of
  // the Overview's status card.
  QQuickItem* pause = management.find("pauseButton");
  ASSERT_NE(pause, nullptr);
  management.find("sidebar_Overview")->forceActiveFocus(Qt::TabFocusReason);
  for (int i = 0; i < 8 && window->activeFocusItem() != pause; ++i) QTest::keyClick(window, Qt::Key_Tab);
  ASSERT_EQ(window->activeFocusItem(), pause);
  management.settle(100);
  const QRectF reached = pause->mapRectToScene(QRectF(0, 0, pause->width(), pause->height()));
  EXPECT_TRUE(QRectF(0, 0, window->width(), window->height()).contains(reached))
      << reached.x() << "," << reached.y() << " in " << window->width() << "x" << window->height();
  window->close();
  management.settle(200);

  SettingsWindowHarness settings;
  QQuickWindow* form = settings.open();
  ASSERT_NE(form, nullptr);
  ASSERT_TRUE(testing::runEventsUntil([&] { return form->isExposed() && !form->frameMargins().isNull(); }, 10000));
  settings.settle(300);
  EXPECT_TRUE(available.contains(outerFrame(form)));
}

// Mapped before its first frame is drawn, the window already shows its own colour, not black.
TEST(WindowsOnDesktop, ShowsItsColourBeforeTheFirstFrame) {
  PELLOWYND_REQUIRE_X(*server);
  testing::TempDir temp;
  ManagementWindowHarness management;
  management.controller.open();
  QQuickWindow* window = management.controller.window();
  ASSERT_NE(window, nullptr);
  xcb_flush(qtConnection());
  // This process handles no event meanwhile, so Qt draws nothing: the picture is what the X
  // server shows of the window on its own.
  const std::string picture = (temp.path() / "first.png").string();
  const std::string wid = std::to_string(window->winId());
  ASSERT_EQ(server->runToEnd("for i in $(seq 1 100); do xwininfo -id " + wid +
                             " | grep -q IsViewable && break; sleep 0.05; done; sleep 0.3; import -window " + wid +
                             " " + picture),
            0);
  const QImage shot(QString::fromStdString(picture));
  ASSERT_FALSE(shot.isNull());
  const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
  const QColor expected = window->color();
  EXPECT_NEAR(middle.red(), expected.red(), 2);
  EXPECT_NEAR(middle.green(), expected.green(), 2);
  EXPECT_NEAR(middle.blue(), expected.blue(), 2);
  EXPECT_GT(middle.blue(), 0);
  management.settle(300);
}

// In reaction mode "Next Reaction" needs a supported app's window: without one it is disabled and
// says why; with one, pressing it (our window in front) brings that window to the front and asks
// for the reaction only once the app is frontmost.
TEST(WindowsOnDesktop, NextReactionBringsTheSupportedAppToTheFront) {
  PELLOWYND_REQUIRE_X(*server);
  ManagementWindowHarness harness;
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  ASSERT_TRUE(testing::runEventsUntil([&] { return window->isExposed(); }, 10000));
  harness.settle(300);
  QQuickItem* button = harness.find("nextReactionButton");
  ASSERT_NE(button, nullptr);
  QObject* action = button->property("reaction").value<QObject*>();
  ASSERT_NE(action, nullptr);
  QMetaObject::invokeMethod(action, "refresh");
  harness.settle();
  EXPECT_FALSE(button->isEnabled());
  QQuickItem* caption = harness.find("nextReactionCaption");
  ASSERT_NE(caption, nullptr);
  EXPECT_EQ(caption->property("text").toString(), QString("Open Codex or Claude to play a reaction beside it."));

  // Codex opens; our window is in front again.
  const char codexClass[] = "com.openai.codex\0com.openai.codex";
  FakeAppWindow codex(codexClass, sizeof(codexClass));
  ASSERT_TRUE(testing::runEventsUntil(
      [&] {
        auto windows = X11SupportedAppWindows::create();
        return windows && windows->topmost().has_value();
      },
      10000));
  window->requestActivate();
  ASSERT_TRUE(testing::runEventsUntil([&] { return activeWindow() == window->winId(); }, 10000));
  ASSERT_TRUE(testing::runEventsUntil([&] { return button->isEnabled(); }, 10000));
  EXPECT_FALSE(caption->isVisible());

  // The tray program's app observer, as far as this window sees it: the frontmost app follows the
  // active window.
  bool activeWhenAsked = false;
  harness.coordinator.onCall = [&](const testing::RecordingCoordinator::Call& call) {
    if (call.operation == "nextReaction") activeWhenAsked = activeWindow() == codex.id();
  };
  harness.coordinator.clear();
  // The X server's pointer works in device pixels.
  const QPoint onScreen =
      window->mapToGlobal(button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint()) *
      window->devicePixelRatio();
  ASSERT_EQ(server->runToEnd("xdotool mousemove " + std::to_string(onScreen.x()) + " " + std::to_string(onScreen.y()) +
                             " click 1"),
            0);
  ASSERT_TRUE(testing::runEventsUntil(
      [&] {
        if (activeWindow() == codex.id()) harness.state.setActiveDesktopApplication(TovrelDesktopApplication::codex);
        return !harness.coordinator.calls.empty();
      },
      10000));
  EXPECT_EQ(harness.coordinator.operations(), std::vector<std::string>{"nextReaction"});
  EXPECT_TRUE(activeWhenAsked);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  return pellowynd::testing::runWindowTestsOnDesktop(argc, argv, 1600, 1000, pellowynd::server);
}
