#pragma once

#include <QByteArray>
#include <QtGlobal>
#include <cmath>
#include <string>

#include "support/TempDir.h"

namespace pellowynd::testing {

// The offscreen window tests' screen: a desktop of `width` x `height` logical pixels at the
// scale the run asks for (QT_SCALE_FACTOR; ctest runs each window test at 1 and at 2), instead
// of the offscreen platform's 800 x 600. Call before the application object is made; `folder`
// holds the platform's screen description and must outlive the application.
inline void useOffscreenDesktop(const TempDir& folder, int width, int height) {
  if (qgetenv("QT_QPA_PLATFORM") != "offscreen") return;
  bool ok = false;
  double scale = qEnvironmentVariable("QT_SCALE_FACTOR").toDouble(&ok);
  if (!ok || !(scale > 0)) scale = 1;
  const auto config = folder.write(
      "offscreen-screens.json",
      "{\"screens\":[{\"name\":\"desktop\",\"x\":0,\"y\":0,\"width\":" + std::to_string(std::lround(width * scale)) +
          ",\"height\":" + std::to_string(std::lround(height * scale)) +
          ",\"logicalDpi\":96,\"logicalBaseDpi\":96}]}");
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QByteArray::fromStdString(config.string()));
}

}  // namespace pellowynd::testing
