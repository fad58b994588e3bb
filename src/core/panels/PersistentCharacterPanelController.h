#pragma once

#include <memory>
#include <optional>

#include "core/images/AnimatedImageSequence.h"
#include "core/panels/CharacterPanelWindow.h"
#include "core/panels/GlobalPointerSource.h"
#include "core/support/MainQueue.h"
#include "core/panels/PersistentCharacterPanelControlling.h"
#include "core/panels/TovrelPanelGestures.h"

namespace pellowynd {

// Keeps the character artwork in its panel: content, placement, the hover fade and, while the
// panel is faded, click-through with its own exit check and drag. Main thread only.
//
// Hover states: not hovering -> hovering (the fade is off or would not lower the alpha: the
// panel keeps taking mouse input and its own view reports the exit) or hovering faded (the
// panel lets clicks through; checks of the pointer and a global left-button monitor run, which
// notice the exit and drag the panel) -> not hovering.
//
// A pointer resting on the faded panel is no reason to wake the program 20 times a second. Where
// the desktop reports pointer motion, the exit check runs 0.05 s after the pointer moved or the
// panel was placed anew, so a move out of the panel is still noticed within 0.05 s; a slow check
// every second catches a pointer that a program warped away without motion. Where the desktop
// reports no motion, the check runs every 0.05 s.
class PersistentCharacterPanelController final : public PersistentCharacterPanelControlling {
 public:
  static constexpr double kHoverExitCheckInterval = 0.05;  // seconds
  static constexpr double kHoverExitFallbackInterval = 1.0;  // seconds, while motion is reported

  PersistentCharacterPanelController(CharacterPanelWindow& window, GlobalPointerSource& pointer,
                                     MainQueue& queue);
  ~PersistentCharacterPanelController() override;
  PersistentCharacterPanelController(const PersistentCharacterPanelController&) = delete;
  PersistentCharacterPanelController& operator=(const PersistentCharacterPanelController&) = delete;

  void installInteractionView() override;
  bool show(const AnimatedImageSequence& sequence, const PersistentCharacterSettings& settings,
            const Rect& frame) override;
  bool update(const PersistentCharacterSettings& settings, const Rect& frame) override;
  void hide() override;
  void animateAlpha(double alpha) override;
  PanelWindowNumber windowNumber() override { return window_.windowNumber(); }

  // What the controller holds, for the coordinator's tests and diagnostics.
  bool isHovering() const { return isHovering_; }
  bool isClickThrough() const { return ignoresMouseEvents_; }
  bool isClickThroughTracking() const { return hoverExitTimer_ != nullptr; }
  // Whether the exit check follows the pointer's motion (else it polls every 0.05 s), and how
  // many exit checks ran so far.
  bool followsPointerMotion() const { return pointerMotionMonitor_ != nullptr; }
  int hoverExitCheckCount() const { return hoverExitChecks_; }
  bool hasClickThroughMonitor() const { return clickThroughDragMonitor_ != nullptr; }
  bool isClickThroughDragging() const { return isClickThroughDragging_; }
  const Rect& frame() const { return frame_; }
  const std::optional<AnimatedImageSequence>& sequence() const { return sequence_; }
  const PersistentCharacterSettings& settings() const { return settings_; }
  // The alpha the controller sets on its own: hover opacity while faded, else the opacity.
  double effectiveAlpha() const;

 private:
  // The interaction view's reports: pointer enter/leave, drags while the panel takes input.
  void setHovering(bool hovering);
  void handleDrag(const PointerSample& sample);
  bool isPlaceable(const Rect& frame) const;
  bool clickThroughCondition() const;
  void rebuildContent();
  void applyFrame(const Rect& frame);
  void moveFrame(Point from, Point to);
  void updateMouseHandling();
  void startClickThroughTracking();
  void checkHoverExit();
  void scheduleHoverExitCheck();
  void stopClickThroughTracking();
  void endHover();
  void handleClickThroughEvent(const LeftButtonEvent& event);
  void clickThroughDragMoved(Point location, double timestamp);
  void clickThroughDragEnded(Point location);

  CharacterPanelWindow& window_;
  GlobalPointerSource& pointer_;
  MainQueue& queue_;
  std::optional<AnimatedImageSequence> sequence_;
  PersistentCharacterSettings settings_ = PersistentCharacterSettings::defaultValue();
  bool isHovering_ = false;
  std::unique_ptr<Timer> hoverExitTimer_;
  std::unique_ptr<GlobalPointerSource::Token> clickThroughDragMonitor_;
  std::unique_ptr<GlobalPointerSource::Token> pointerMotionMonitor_;
  std::unique_ptr<Timer> motionExitCheck_;  // the check due after the pointer moved
  int hoverExitChecks_ = 0;
  bool isClickThroughDragging_ = false;
  std::optional<Point> clickThroughPreviousCursorLocation_;
  bool ignoresMouseEvents_ = false;
  Rect frame_;
  std::shared_ptr<TovrelPanelGestures> view_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellowynd
