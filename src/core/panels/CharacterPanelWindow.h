#pragma once

#include "core/images/AnimatedImageSequence.h"
#include "core/characters/CharacterKinds.h"
#include "core/support/Geometry.h"
#include "core/panels/TovrelPanelControlling.h"
#include "core/panels/TovrelPanelGestures.h"

namespace pellowynd {

// The character panel's window as its controller drives it: the reaction panel's kind of
// floating, never-focused window, showing one animated picture. Frames are in global y-up
// coordinates. Main thread only.
class CharacterPanelWindow {
 public:
  virtual ~CharacterPanelWindow() = default;

  // New content plays from its first frame now: fitted (sticker) or filling (wallpaper) the
  // window, mirrored left to right when `flipped`.
  virtual void setContent(const AnimatedImageSequence& sequence, bool flipped, CharacterLayout layout) = 0;
  // The interaction layer that receives the window's own mouse input; not owned, may be null.
  virtual void setInteractionView(TovrelPanelGestures* view) = 0;

  // Whether the window system can take this frame (finite, with area, addressable).
  virtual bool canPlace(const Rect& frame) const = 0;
  virtual void setFrame(const Rect& frame) = 0;
  // Whether a global point where the window system puts the pointer lies on the window as it
  // is really placed: whole pixels, not the fractional frame asked for.
  virtual bool coversPoint(Point location) const = 0;

  // Sets the alpha at once, ending any fade under way.
  virtual void setAlpha(double alpha) = 0;
  // Fades to the alpha over 0.12 s.
  virtual void animateAlpha(double alpha) = 0;

  // Input transparency: an ignoring window lets every click through to the window below.
  virtual void setIgnoresMouseEvents(bool ignores) = 0;

  // On screen above ordinary windows, without taking focus.
  virtual void orderFront() = 0;
  virtual void orderOut() = 0;
  virtual bool isVisible() const = 0;
  virtual PanelWindowNumber windowNumber() = 0;
};

}  // namespace pellowynd
