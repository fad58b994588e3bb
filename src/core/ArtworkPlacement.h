#pragma once

#include <optional>

#include "core/CharacterKinds.h"
#include "core/Geometry.h"

namespace pellowynd {

// How a picture is scaled into a panel: `fit` keeps it whole inside (letterboxed), `fill`
// covers the panel and lets the panel's edges crop it. Both keep the aspect ratio and centre.
enum class ArtworkScaling { fit, fill };

// A sticker fits its panel; a wallpaper fills it.
ArtworkScaling artworkScaling(CharacterLayout layout);

// Where a picture of `image` pixels is drawn in a panel of `bounds` (panel-local, origin at a
// corner). Empty when either size has no area or is not finite.
Rect artworkRect(Size image, Size bounds, ArtworkScaling scaling);

// Which point of the picture shows at `viewPoint` of the panel (panel-local, same corner as
// the picture's own origin), with the whole drawing mirrored about the panel's vertical centre
// line when `mirrored`. None where no picture is drawn (letterbox bars, empty sizes).
std::optional<Point> artworkImagePoint(Size image, Size bounds, ArtworkScaling scaling, bool mirrored,
                                       Point viewPoint);

}  // namespace pellowynd
