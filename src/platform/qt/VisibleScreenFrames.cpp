/*
 * Takes the primary screen's available rectangle first, then walks Qt's full screen list and skips
 * the primary by pointer so that it is not listed twice, converting each with fromQtGlobal.
 */
#include "platform/qt/VisibleScreenFrames.h"

#include <QGuiApplication>
#include <QScreen>

#include "platform/qt/QtScreenCoordinates.h"

namespace pellowynd {

std::vector<Rect> visibleScreenFrames() {
  std::vector<Rect> frames;
  const QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) return frames;
  frames.push_back(fromQtGlobal(QRectF(primary->availableGeometry())));
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (screen != primary) frames.push_back(fromQtGlobal(QRectF(screen->availableGeometry())));
  }
  return frames;
}

}  // namespace pellowynd
