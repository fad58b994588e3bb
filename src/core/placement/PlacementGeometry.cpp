/*
 * Computes where the two panels go from plain rectangles and sizes, with no state kept between
 * calls. One pair of functions turns an anchor into an origin and an origin back into fractions of
 * the free room. The sticker branch and its inverse share one helper for the room, so a dragged
 * origin and the frame drawn from it agree as long as both use the same sticker size.
 */
#include "core/placement/PlacementGeometry.h"

#include <algorithm>

namespace pellowynd {
namespace {

constexpr double kStickerInset = 16;
constexpr double kStickerHeightShare = 0.48;
constexpr double kStickerMaximumHeight = 640;

// The comparison is false for NaN too, so a negative or NaN length becomes 0.
double positive(double value) {
  return value > 0 ? value : 0;
}

// Not above 0 (NaN included) gives 0, above 1 gives 1.
double unit(double value) {
  if (!(value > 0)) return 0;
  return value > 1 ? 1 : value;
}

double area(const Rect& r) {
  return r.isEmpty() ? 0 : r.width() * r.height();
}

// The room a sticker of this size can move in: 16 points in from every window edge.
Rect stickerArea(const Rect& window, const Size& size) {
  // A window 1000 wide and a sticker 300 wide leave 1000 - 300 - 32 = 668 to move in. A sticker
  // too large for the window gets no room and stays 16 points from the minimum edge.
  return {{window.minX() + kStickerInset, window.minY() + kStickerInset},
          {positive(window.width() - size.width - 2 * kStickerInset),
           positive(window.height() - size.height - 2 * kStickerInset)}};
}

}  // namespace

Point overlayOrigin(const TovrelSettings& settings, const Rect& frame, const Size& size) {
  const double left = frame.minX() + settings.horizontalOffset;
  const double centre = frame.midX() - 0.5 * size.width;
  const double right = frame.maxX() - size.width - settings.horizontalOffset;
  // With y pointing up, the top is the maximum edge: in a frame from 0 to 1000, a panel 200 high
  // with offset 20 starts at 780, and at 20 for the bottom.
  const double top = frame.maxY() - size.height - settings.verticalOffset;
  const double middle = frame.midY() - 0.5 * size.height;
  const double bottom = frame.minY() + settings.verticalOffset;
  switch (settings.anchor) {
    case OverlayAnchor::topLeft:
      return {left, top};
    case OverlayAnchor::top:
      return {centre, top};
    case OverlayAnchor::topRight:
      return {right, top};
    case OverlayAnchor::left:
      return {left, middle};
    case OverlayAnchor::right:
      return {right, middle};
    case OverlayAnchor::bottomLeft:
      return {left, bottom};
    case OverlayAnchor::bottom:
      return {centre, bottom};
    case OverlayAnchor::bottomRight:
      return {right, bottom};
  }
  // Reached only by a value outside the enumerators, which is treated as bottomRight.
  return {right, bottom};
}

NormalizedPosition normalizedPosition(const Point& origin, const Size& size, const Rect& frame) {
  // A panel as large as the frame leaves no room, and the fraction is then 0 instead of a division
  // by zero. An origin 400 in from the edge with 800 of room gives 0.5.
  const double roomX = positive(frame.width() - size.width);
  const double roomY = positive(frame.height() - size.height);
  const double x = roomX > 0 ? (origin.x - frame.minX()) / roomX : 0;
  const double y = roomY > 0 ? (origin.y - frame.minY()) / roomY : 0;
  return NormalizedPosition(x, y);
}

std::optional<Rect> bestScreenFrame(const Rect& window, const std::vector<Rect>& screens) {
  if (screens.empty()) return std::nullopt;
  const Rect* best = &screens.front();
  double bestArea = area(best->intersection(window));
  for (const auto& screen : screens) {
    const double overlap = area(screen.intersection(window));
    if (overlap > bestArea) {
      best = &screen;
      bestArea = overlap;
    }
  }
  return *best;
}

Rect characterPanelFrame(const PersistentCharacterSettings& settings, const Rect& windowFrame,
                         const Size& imageSize, const Rect& visibleFrame) {
  const Rect& w = windowFrame;
  const Size& image = imageSize;
  // Written as negated comparisons so that NaN is refused along with zero and negative sizes; the
  // divisions below rely on it.
  if (!(w.width() > 0) || !(w.height() > 0) || !(image.width > 0) || !(image.height > 0) ||
      !(visibleFrame.width() > 0) || !(visibleFrame.height() > 0)) {
    return {};
  }
  if (settings.layout == CharacterLayout::sticker) {
    // The image's own height is one of the limits, so a sticker is never enlarged. At scale 1 in a
    // window 1000 high, an image 800 high gets min(480, 640, 800) = 480.
    const double height = std::min(
        {positive(settings.scale) * kStickerHeightShare * w.height(), kStickerMaximumHeight, image.height});
    const Size size{image.width * height / image.height, height};
    const Rect room = stickerArea(w, size);
    const Point origin{room.minX() + room.width() * unit(settings.normalizedPosition.x),
                       room.minY() + room.height() * unit(settings.normalizedPosition.y)};
    return Rect{origin, size}.intersection(visibleFrame);
  }
  // The larger ratio covers the window on both axes. A 500 by 500 image in a 1000 by 500 window is
  // scaled by 2 to 1000 by 1000, and the 250 beyond the top and bottom are cut off below.
  const double s = std::max(w.width() / image.width, w.height() / image.height);
  const Size size{image.width * s, image.height * s};
  const Rect wallpaper{{w.midX() - 0.5 * size.width, w.midY() - 0.5 * size.height}, size};
  return wallpaper.intersection(w).intersection(visibleFrame);
}

Point normalizedCharacterPosition(const Point& origin, const Size& size, const Rect& windowFrame) {
  const Rect room = stickerArea(windowFrame, size);
  const double x = room.width() > 0 ? (origin.x - room.minX()) / room.width() : 0;
  const double y = room.height() > 0 ? (origin.y - room.minY()) / room.height() : 0;
  return {unit(x), unit(y)};
}

}  // namespace pellowynd
