#pragma once

#include <optional>
#include <vector>

#include "core/support/Geometry.h"
#include "core/placement/NormalizedPosition.h"
#include "core/characters/PersistentCharacterSettings.h"
#include "core/settings/TovrelSettings.h"

namespace pellowynd {

// Pure placement of the two panels beside the tracked window. Every rectangle is in the global
// y-up space; screen frames are visible frames.

// The reaction panel's origin at the settings' anchor inside frame, offsets moving it inwards
// from the anchored edges (a centred axis ignores its offset). Nothing is clamped.
Point overlayOrigin(const TovrelSettings& settings, const Rect& frame, const Size& size);

// The saved position of a reaction panel at origin: fractions of the free room in frame.
NormalizedPosition normalizedPosition(const Point& origin, const Size& size, const Rect& frame);

// The screen sharing the largest area with the window; the earlier one wins ties, so a window
// on no screen gets the first. None without screens.
std::optional<Rect> bestScreenFrame(const Rect& window, const std::vector<Rect>& screens);

// The character panel's frame: a sticker placed and scaled inside the window, or wallpaper
// filling it; clipped to the visible frame. The zero rectangle when there is nothing to show.
Rect characterPanelFrame(const PersistentCharacterSettings& settings, const Rect& windowFrame,
                         const Size& imageSize, const Rect& visibleFrame);

// The sticker's normalised position (each 0...1) for a dragged origin.
Point normalizedCharacterPosition(const Point& origin, const Size& size, const Rect& windowFrame);

}  // namespace pellowynd
