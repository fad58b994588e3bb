/*
 * Works out the panel's rectangle in three steps: scale the image, place that size against the
 * window, then clamp the origin to the screen. The clamp moves the panel but never resizes it.
 */
#include "core/coordinator/ReactionPanelFrame.h"

#include <algorithm>

#include "core/placement/PlacementGeometry.h"

namespace pellowynd {

Size reactionDisplaySize(const TovrelSettings& settings, const Size& pixelSize) {
  const double w = pixelSize.width;
  const double h = pixelSize.height;
  if (!(w > 0) || !(h > 0)) return {};
  // An 800 x 400 image with both maxima at 320 gets k = min(0.4, 1, 0.8) = 0.4 and shows at 320 x
  // 160.
  const double k = std::min({settings.maximumWidth / w, 1.0, settings.maximumHeight / h});
  return {w * k, h * k};
}

Rect reactionPanelFrame(const TovrelSettings& settings, const Rect& windowFrame, const Rect& screenFrame,
                        const Size& pixelSize) {
  const Size size = reactionDisplaySize(settings, pixelSize);
  Point origin;
  if (settings.customPosition) {
    // A window smaller than the panel has zero free room, so the origin falls on its minimum edge.
    origin = {
        windowFrame.minX() + std::max(windowFrame.width() - size.width, 0.0) * settings.customPosition->x(),
        windowFrame.minY() +
            std::max(windowFrame.height() - size.height, 0.0) * settings.customPosition->y()};
  } else {
    origin = overlayOrigin(settings, windowFrame, size);
  }
  const double x = std::min(std::max(origin.x, screenFrame.minX()),
                            std::max(screenFrame.maxX() - size.width, screenFrame.minX()));
  const double y = std::min(std::max(origin.y, screenFrame.minY()),
                            std::max(screenFrame.maxY() - size.height, screenFrame.minY()));
  return {{x, y}, size};
}

}  // namespace pellowynd
