#pragma once

#include "core/settings/TovrelSettings.h"
#include "core/support/Geometry.h"

namespace pellowynd {

// The size a reaction image is shown at: scaled down to fit both maxima, never scaled up; the
// zero size for an image without pixels.
Size reactionDisplaySize(const TovrelSettings& settings, const Size& pixelSize);

// Where the reaction panel goes for a window and the screen chosen for it: the saved position
// (a fraction of the window's free room) or the anchor with its offsets, then kept inside the
// screen; a panel larger than the screen sits at the screen's minimum edge. The drag of the
// panel starts from the same frame.
Rect reactionPanelFrame(const TovrelSettings& settings, const Rect& windowFrame, const Rect& screenFrame,
                        const Size& pixelSize);

}  // namespace pellowynd
