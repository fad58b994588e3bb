#pragma once

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <unistd.h>
#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/qt/PanelTestSupport.h"
#include "support/XvfbServer.h"

// The desktop of the panel tests on a private X server with openbox: a shell runner, the window
// manager's readiness and focus, an ordinary window below the panels and screen pixels.
namespace pellowynd::testing {

inline std::string run(const std::string& command) {
  std::string output;
  if (FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
    ::pclose(pipe);
  }
  return output;
}

inline unsigned long activeWindow() {
  return std::strtoul(run("xdotool getactivewindow 2>/dev/null").c_str(), nullptr, 10);
}

// Openbox names itself on the root window before it manages windows; it is ready once it
// redirects the root window's map requests.
inline void waitForWindowManager() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  for (int i = 0; i < 400; ++i) {
    auto* a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr);
    const bool managing = a && (a->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
    std::free(a);
    if (managing) break;
    ::usleep(50'000);
  }
  xcb_disconnect(c);
}

// Asks for the focus as a pager does (the window manager's focus-stealing rules do not apply),
// again until the window manager gives it. True once the window has it.
inline bool activate(const QWidget& window) {
  return spinUntil(
      [&] {
        if (activeWindow() == window.winId()) return true;
        run("xdotool windowactivate " + std::to_string(window.winId()) + " 2>/dev/null");
        spinFor(200);
        return false;
      },
      20000);
}

// An ordinary application window, managed and focused by the window manager, painted blue,
// counting the presses it receives.
class WindowBelow final : public QWidget {
 public:
  WindowBelow() {
    setWindowTitle("below");
    setGeometry(100, 100, 600, 400);
  }
  int presses = 0;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 0, 255)); }
  void mousePressEvent(QMouseEvent*) override { ++presses; }
};

inline QImage screenShot() {
  return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
}
inline QColor screenPixel(int x, int y) {
  return screenShot().pixelColor(x, y);
}

inline bool near(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) < 8 && std::abs(a.green() - b.green()) < 8 &&
         std::abs(a.blue() - b.blue()) < 8;
}

// The main() of a panel test program: its own X server with openbox, a QApplication on it, then
// every test; `server` points at the X server while they run.
inline int runOnDesktop(int argc, char** argv, XvfbServer*& server) {
  ::testing::InitGoogleTest(&argc, argv);
  XvfbServer xvfb(1024, 768);
  server = &xvfb;
  std::unique_ptr<QApplication> app;
  if (xvfb.available()) {
    xvfb.spawn("openbox --sm-disable");
    waitForWindowManager();
    app = std::make_unique<QApplication>(argc, argv);
  }
  const int result = RUN_ALL_TESTS();
  server = nullptr;
  return result;
}

}  // namespace pellowynd::testing
