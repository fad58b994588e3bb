#include "core/panels/PersistentCharacterPanelController.h"

#include <utility>

namespace pellowynd {

PersistentCharacterPanelController::PersistentCharacterPanelController(CharacterPanelWindow& window,
                                                                       GlobalPointerSource& pointer,
                                                                       MainQueue& queue)
    : window_(window), pointer_(pointer), queue_(queue) {}

PersistentCharacterPanelController::~PersistentCharacterPanelController() {
  alive_.reset();
  hoverExitTimer_.reset();
  motionExitCheck_.reset();
  pointerMotionMonitor_.reset();
  clickThroughDragMonitor_.reset();
  window_.setInteractionView(nullptr);
}

double PersistentCharacterPanelController::effectiveAlpha() const {
  return clickThroughCondition() ? settings_.hoverOpacity : settings_.opacity;
}

bool PersistentCharacterPanelController::clickThroughCondition() const {
  return isHovering_ && settings_.hoverFadeEnabled && settings_.opacity > settings_.hoverOpacity;
}

bool PersistentCharacterPanelController::isPlaceable(const Rect& frame) const {
  return isUsableFrame(frame) && window_.canPlace(frame);
}

void PersistentCharacterPanelController::installInteractionView() {
  auto view = std::make_shared<TovrelPanelGestures>(queue_, TovrelPanelGestures::ClickSettings{});
  std::weak_ptr<bool> alive = alive_;
  view->onHoverChanged = [this, alive](bool hovering) {
    // Emptying the window's input region makes the X server report the pointer leaving; a
    // click-through panel hears nothing of its own, its exit check decides instead. Taking the
    // panel off screen under the pointer brings crossings too (a leave, and an enter when the
    // input region comes back): a hidden panel has no hover.
    if (alive.lock() && !ignoresMouseEvents_ && window_.isVisible()) setHovering(hovering);
  };
  view->onDrag = [this, alive](const PointerSample& sample) {
    if (alive.lock()) handleDrag(sample);
  };
  // Clicks and double clicks on the character do nothing: onClick and onDismiss stay empty.
  window_.setInteractionView(view.get());
  // The old view may be the one whose report led here: let it go on a later turn.
  if (auto old = std::exchange(view_, std::move(view))) queue_.post([old] {});
}

void PersistentCharacterPanelController::rebuildContent() {
  window_.setContent(*sequence_, settings_.flipped, settings_.layout);
  installInteractionView();
}

bool PersistentCharacterPanelController::show(const AnimatedImageSequence& sequence,
                                              const PersistentCharacterSettings& settings,
                                              const Rect& frame) {
  if (!isPlaceable(frame)) {
    hide();
    return false;
  }
  sequence_ = sequence;
  settings_ = settings;
  rebuildContent();
  applyFrame(frame);
  window_.orderFront();
  return true;
}

bool PersistentCharacterPanelController::update(const PersistentCharacterSettings& settings,
                                                const Rect& frame) {
  if (!sequence_ || !isPlaceable(frame)) {
    hide();
    return false;
  }
  const bool flippedChanged = settings_.flipped != settings.flipped;
  settings_ = settings;
  // A new layout alone keeps the content: new artwork or layout arrives through show().
  if (flippedChanged) rebuildContent();
  applyFrame(frame);
  return window_.isVisible();
}

void PersistentCharacterPanelController::hide() {
  isHovering_ = false;
  hoverExitTimer_.reset();
  stopClickThroughTracking();
  ignoresMouseEvents_ = false;
  window_.setIgnoresMouseEvents(false);
  window_.orderOut();
  window_.setAlpha(1.0);
}

void PersistentCharacterPanelController::animateAlpha(double alpha) {
  window_.animateAlpha(clampedAlpha(alpha));
}

void PersistentCharacterPanelController::applyFrame(const Rect& frame) {
  const bool moved = frame != frame_;
  frame_ = frame;
  window_.setFrame(frame);
  window_.setAlpha(clampedAlpha(effectiveAlpha()));
  updateMouseHandling();
  // The panel may have moved away from a pointer that stays still. The coordinator places the
  // panel again on every interaction tick, mostly where it was: that needs no check.
  if (ignoresMouseEvents_ && moved) scheduleHoverExitCheck();
}

void PersistentCharacterPanelController::moveFrame(Point from, Point to) {
  Rect moved = frame_;
  moved.origin.x += to.x - from.x;
  moved.origin.y += to.y - from.y;
  if (!window_.canPlace(moved)) return;
  frame_ = moved;
  window_.setFrame(moved);
}

void PersistentCharacterPanelController::setHovering(bool hovering) {
  isHovering_ = hovering;
  window_.setAlpha(clampedAlpha(effectiveAlpha()));
  updateMouseHandling();
  onHoverChanged(hovering);
}

void PersistentCharacterPanelController::updateMouseHandling() {
  ignoresMouseEvents_ = clickThroughCondition();
  window_.setIgnoresMouseEvents(ignoresMouseEvents_);
  if (ignoresMouseEvents_) {
    startClickThroughTracking();
  } else {
    hoverExitTimer_.reset();
    stopClickThroughTracking();
  }
}

void PersistentCharacterPanelController::startClickThroughTracking() {
  if (hoverExitTimer_) return;
  std::weak_ptr<bool> alive = alive_;
  pointerMotionMonitor_ = pointer_.addPointerMotionMonitor([this, alive] {
    if (alive.lock()) scheduleHoverExitCheck();
  });
  const double interval = pointerMotionMonitor_ ? kHoverExitFallbackInterval : kHoverExitCheckInterval;
  hoverExitTimer_ = queue_.scheduleRepeating(MainQueue::Duration(interval), [this, alive] {
    if (alive.lock()) checkHoverExit();
  });
  if (!clickThroughDragMonitor_) {
    // Without a monitor the exit check still ends the hover; the panel just cannot be dragged.
    clickThroughDragMonitor_ = pointer_.addLeftButtonMonitor([this, alive](const LeftButtonEvent& event) {
      if (alive.lock()) handleClickThroughEvent(event);
    });
  }
}

void PersistentCharacterPanelController::scheduleHoverExitCheck() {
  // One check per 0.05 s however often the pointer moves; polling does its own.
  if (motionExitCheck_ || !pointerMotionMonitor_ || !hoverExitTimer_) return;
  std::weak_ptr<bool> alive = alive_;
  motionExitCheck_ = queue_.scheduleOnce(MainQueue::Duration(kHoverExitCheckInterval), [this, alive] {
    if (!alive.lock()) return;
    motionExitCheck_.reset();
    checkHoverExit();
  });
}

void PersistentCharacterPanelController::checkHoverExit() {
  ++hoverExitChecks_;
  if (isClickThroughDragging_) return;
  const auto location = pointer_.pointerLocation();
  if (!location || window_.coversPoint(*location)) return;
  endHover();
}

void PersistentCharacterPanelController::endHover() {
  isHovering_ = false;
  window_.setAlpha(clampedAlpha(settings_.opacity));
  updateMouseHandling();
  onHoverChanged(false);
}

void PersistentCharacterPanelController::stopClickThroughTracking() {
  clickThroughDragMonitor_.reset();
  pointerMotionMonitor_.reset();
  motionExitCheck_.reset();
  isClickThroughDragging_ = false;
  clickThroughPreviousCursorLocation_.reset();
}

void PersistentCharacterPanelController::handleClickThroughEvent(const LeftButtonEvent& event) {
  std::weak_ptr<bool> alive = alive_;
  queue_.post([this, alive, event] {
    if (!alive.lock()) return;
    // Where the pointer is now, when the job runs, not where the event happened.
    const auto location = pointer_.pointerLocation();
    if (!location) return;
    switch (event.type) {
      case LeftButtonEvent::Type::down:
        if (window_.coversPoint(*location)) {
          isClickThroughDragging_ = true;
          clickThroughPreviousCursorLocation_ = *location;
        }
        break;
      case LeftButtonEvent::Type::dragged:
        clickThroughDragMoved(*location, event.timestamp);
        break;
      case LeftButtonEvent::Type::up:
        clickThroughDragEnded(*location);
        break;
    }
  });
}

void PersistentCharacterPanelController::clickThroughDragMoved(Point location, double timestamp) {
  if (!isClickThroughDragging_) return;
  const PointerSample sample{timestamp, location, clickThroughPreviousCursorLocation_,
                             PointerSample::Phase::moved};
  if (clickThroughPreviousCursorLocation_) moveFrame(*clickThroughPreviousCursorLocation_, location);
  onDrag(sample);
  clickThroughPreviousCursorLocation_ = location;
}

void PersistentCharacterPanelController::clickThroughDragEnded(Point location) {
  if (!isClickThroughDragging_) return;
  isClickThroughDragging_ = false;
  clickThroughPreviousCursorLocation_.reset();
  // Released over the panel: the pointer still hovers. No ended sample: every step of a
  // click-through drag was reported as it happened.
  if (window_.coversPoint(location)) return;
  endHover();
}

void PersistentCharacterPanelController::handleDrag(const PointerSample& sample) {
  if (sample.previousCursorLocation) moveFrame(*sample.previousCursorLocation, sample.cursorLocation);
  onDrag(sample);
}

}  // namespace pellowynd
