#pragma once

#include <functional>

#include "core/images/AnimatedImageSequence.h"
#include "core/support/Geometry.h"
#include "core/characters/PersistentCharacterSettings.h"
#include "core/panels/PointerSample.h"
#include "core/panels/TovrelPanelControlling.h"

namespace pellowynd {

// The floating, never-focused character panel as the coordinator uses it. Main thread only.
// Frames are in global y-up coordinates.
class PersistentCharacterPanelControlling {
 public:
  virtual ~PersistentCharacterPanelControlling() = default;

  // Set by the coordinator once, before installInteractionView(); each holds it weakly.
  std::function<void(bool)> onHoverChanged = [](bool) {};
  std::function<void(const PointerSample&)> onDrag = [](const PointerSample&) {};

  // Lays a fresh interaction layer over the content: hover and drags, never clicks.
  virtual void installInteractionView() = 0;
  // Puts the artwork into the panel (its animation starts at frame 0), places it and brings it
  // to the front without taking focus. Returns whether the panel is now on screen: an unusable
  // frame hides it instead, stores nothing, and then it is not visible.
  virtual bool show(const AnimatedImageSequence& sequence, const PersistentCharacterSettings& settings,
                    const Rect& frame) = 0;
  // Re-places the artwork shown with new settings, restarting it only when `flipped` changed;
  // never orders a hidden panel front. Hides the panel when there is no artwork or the frame
  // is unusable. Returns whether the panel is on screen.
  virtual bool update(const PersistentCharacterSettings& settings, const Rect& frame) = 0;
  // Takes the panel off screen, ends any hover without reporting it, and sets alpha 1.
  virtual void hide() = 0;
  // Fades the panel's alpha to `alpha` (clamped) over 0.12 s.
  virtual void animateAlpha(double alpha) = 0;
  // The panel's window, for stacking the reaction panel above it.
  virtual PanelWindowNumber windowNumber() = 0;
};

}  // namespace pellowynd
