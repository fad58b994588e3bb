#pragma once

#include <cstdint>
#include <functional>

#include "core/images/AnimatedImageSequence.h"
#include "core/support/Geometry.h"
#include "core/panels/PointerSample.h"
#include "core/catalog/TovrelAsset.h"

namespace pellowynd {

// The settings the reaction panel reads, taken from the user's settings by the coordinator.
struct TovrelPanelSettings {
  bool persistentMode = false;  // the mode is persistent (not reaction or paused)
  bool persistentClickThrough = false;
  bool dragEnabled = false;
  bool hoverFadeEnabled = false;
  double opacity = 1.0;  // applied as it is; the coordinator animates from there

  friend bool operator==(const TovrelPanelSettings&, const TovrelPanelSettings&) = default;
};

// Whether the panel lets every click through to the window below and reports no pointer
// input. In persistent mode only the persistent click-through decides; otherwise the panel
// ignores the mouse when there is neither dragging nor hover fading to serve.
bool panelIgnoresMouseEvents(const TovrelPanelSettings& settings);

// Whether a rectangle can serve as a panel frame: finite, with positive width and height.
bool isUsableFrame(const Rect& frame);

// An alpha value for a window: clamped to 0...1, not-a-number counts as 0.
double clampedAlpha(double alpha);

// An opaque window identifier of the platform's window system (an X window id).
using PanelWindowNumber = std::uint64_t;

// The floating, never-focused reaction panel. Main thread only. Frames are in global y-up
// coordinates.
class TovrelPanelControlling {
 public:
  virtual ~TovrelPanelControlling() = default;

  // Set by the coordinator once, before installPanelView(); each holds the coordinator weakly.
  std::function<void()> onNext = [] {};
  std::function<void()> onDismiss = [] {};
  std::function<void(bool)> onHoverChanged = [](bool) {};
  std::function<void(const PointerSample&)> onDrag = [](const PointerSample&) {};
  std::function<void(const PointerSample&)> onClick = [](const PointerSample&) {};

  // Lays a fresh interaction layer over the content with the callbacks as they are now.
  virtual void installPanelView() = 0;
  // Puts a reaction into the panel (its animation starts at frame 0), places it and brings it
  // to the front without taking focus. Returns whether the panel is now on screen: an unusable
  // frame hides it instead, and then it is not visible.
  virtual bool show(const TovrelAsset& asset, const AnimatedImageSequence& sequence,
                    const TovrelPanelSettings& settings, const Rect& frame) = 0;
  // Re-places the reaction already shown, keeping its animation running; hides the panel (and
  // returns false) when there is none or the frame is unusable.
  virtual bool update(const TovrelPanelSettings& settings, const Rect& frame) = 0;
  // Takes the panel off screen and sets its alpha back to 1.
  virtual void hide() = 0;
  // Fades the panel's alpha to `alpha` (clamped) over 0.12 s.
  virtual void animateAlpha(double alpha) = 0;
  // Stacks the panel directly above the given window.
  virtual void orderAbove(PanelWindowNumber window) = 0;
};

}  // namespace pellowynd
