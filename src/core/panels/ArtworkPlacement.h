#pragma once

#include "core/characters/CharacterKinds.h"
#include "core/support/Geometry.h"

namespace pellowynd {

// How a picture is scaled into a panel: `fit` keeps it whole inside (letterboxed), `fill`
// covers the panel and lets the panel's edges crop it. Both keep the aspect ratio and centre.
enum class ArtworkScaling { fit, fill };

// A sticker fits its panel; a wallpaper fills it.
ArtworkScaling artworkScaling(CharacterLayout layout);

// Where a picture of `image` pixels is drawn in a panel of `bounds` (panel-local, origin at a
// corner). Empty when either size has no area or is not finite. The rectangle is centred, so
// mirroring the drawing about the panel's vertical centre line (a flipped character) leaves it
// where it is and turns only its content round.
Rect artworkRect(Size image, Size bounds, ArtworkScaling scaling);

}  // namespace pellowynd
