#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <memory>

#include "interface/TovrelArtwork.h"
#include "support/XvfbServer.h"

namespace pellowynd::testing {

// Runs the window tests of one program on a private test desktop: Xvfb of the given size with
// openbox managing its windows, pictures in one locale, and the window artwork from the source
// tree, as an installed program finds it in its own. `server` points at the desktop meanwhile.
inline int runWindowTestsOnDesktop(int argc, char** argv, int width, int height, XvfbServer*& server) {
  ::testing::InitGoogleTest(&argc, argv);
  XvfbServer xvfb(width, height);
  server = &xvfb;
  std::unique_ptr<QApplication> app;
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  TovrelArtwork::setResourceRoot(QStringLiteral(PELLOWYND_SOURCE_DIR "/resources"));
  if (xvfb.available()) {
    xvfb.spawn("openbox --sm-disable");
    // Openbox takes a moment to manage windows; a window mapped before then simply is not framed.
    xvfb.runToEnd(
        "for i in $(seq 1 100); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && "
        "break; sleep 0.05; done");
    app = std::make_unique<QApplication>(argc, argv);
  }
  const int result = RUN_ALL_TESTS();
  server = nullptr;
  return result;
}

}  // namespace pellowynd::testing
