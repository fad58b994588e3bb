/*
 * Works out the centred rectangle for a picture in a panel from one common scale, chosen by the
 * layout.
 */
#include "core/panels/ArtworkPlacement.h"

#include <algorithm>
#include <cmath>

namespace pellowynd {

namespace {
bool hasArea(Size size) {
  return std::isfinite(size.width) && std::isfinite(size.height) && size.width > 0 && size.height > 0;
}
}  // namespace

ArtworkScaling artworkScaling(CharacterLayout layout) {
  return layout == CharacterLayout::wallpaper ? ArtworkScaling::fill : ArtworkScaling::fit;
}

Rect artworkRect(Size image, Size bounds, ArtworkScaling scaling) {
  if (!hasArea(image) || !hasArea(bounds)) return {};
  const double sx = bounds.width / image.width;
  const double sy = bounds.height / image.height;
  // A 200x100 image in 100x100 bounds gives 0.5 and 1: fit draws 100x50 at (0, 25), fill draws
  // 200x100 at (-50, 0).
  const double scale = scaling == ArtworkScaling::fit ? std::min(sx, sy) : std::max(sx, sy);
  const Size drawn{image.width * scale, image.height * scale};
  return {{(bounds.width - drawn.width) / 2, (bounds.height - drawn.height) / 2}, drawn};
}

}  // namespace pellowynd
