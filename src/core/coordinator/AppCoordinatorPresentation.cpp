// Whether the reaction panel is on screen, where, with what and at which alpha; the status
// line; the persistent-mode rotation.
#include <algorithm>

#include "core/coordinator/AppCoordinator.h"
#include "core/coordinator/ReactionPanelFrame.h"
#include "core/coordinator/StatusLine.h"
#include "core/placement/PlacementGeometry.h"

namespace pellowynd {

TovrelPanelSettings AppCoordinator::panelSettings(const TovrelSettings& s) const {
  TovrelPanelSettings p;
  p.persistentMode = s.mode == TovrelMode::persistent;
  p.persistentClickThrough = s.persistentClickThrough;
  p.dragEnabled = s.dragEnabled;
  p.hoverFadeEnabled = s.hoverFadeEnabled;
  p.opacity = s.opacity;
  return p;
}

std::optional<Rect> AppCoordinator::bestScreenFrame(const Rect& window) const {
  return pellowynd::bestScreenFrame(window, d_.screens ? d_.screens() : std::vector<Rect>{});
}

void AppCoordinator::updatePresentation(bool forceRebuild) {
  updateCharacterPanel();
  const TovrelSettings& s = settings();
  const bool zavi = s.mode == TovrelMode::zavi;
  const bool interactionAllows = current_ && (!zavi || d_.interaction->state().isVisible());
  const std::optional<Rect> window = d_.tracker->focusedWindowFrame();
  const bool shown = s.mode != TovrelMode::paused && d_.observer->isRunning() && d_.observer->isFrontmost() &&
                     window && !d_.state->isPaused() && !d_.state->isTemporarilyHidden() && interactionAllows;
  d_.state->setAccessibilityStatus(d_.tracker->authorizationStatus());

  const auto hidePanel = [this] {
    d_.panel->hide();
    d_.state->setIsOverlayVisible(false);
    updateStatusText();
  };
  if (!shown) {
    hidePanel();
    return;
  }
  const std::optional<Rect> screen = bestScreenFrame(*window);
  if (!screen) {
    errorStatus_ = "No display contains the Codex window";
    hidePanel();
    return;
  }
  const Rect frame = reactionPanelFrame(s, *window, *screen, current_->sequence.size);
  const TovrelPanelSettings panel = panelSettings(s);
  const bool rebuild = forceRebuild || !d_.state->isOverlayVisible();
  const bool onScreen = rebuild ? d_.panel->show(current_->asset, current_->sequence, panel, frame)
                                : d_.panel->update(panel, frame);
  // A panel that could not be placed is not visible: no flag, no ordering.
  if (!onScreen) {
    hidePanel();
    return;
  }
  d_.panel->animateAlpha(zavi ? d_.interaction->targetAlpha() : s.opacity);
  d_.state->setIsOverlayVisible(true);
  if (d_.characterPanel && !characterSuppressedByReaction_) {
    d_.panel->orderAbove(d_.characterPanel->windowNumber());
  }
  updateStatusText();
}

void AppCoordinator::updateStatusText() {
  d_.state->setStatusText(statusLine({errorStatus_, d_.tracker->authorizationStatus(),
                                      d_.state->isOverlayVisible(), d_.state->activeDesktopApplication()}));
}

namespace {

// At least a second; a value that is not a number counts as too small.
double rotationIntervalOf(const TovrelSettings& s) {
  return s.changeIntervalSeconds >= 1.0 ? s.changeIntervalSeconds : 1.0;
}

}  // namespace

void AppCoordinator::scheduleRotation() {
  d_.timer->cancel();
  rotationInterval_ = rotationIntervalOf(settings());
  d_.timer->schedule(*rotationInterval_, callIfCoordinatorAlive(&AppCoordinator::advanceRotation));
}

void AppCoordinator::cancelRotation() {
  d_.timer->cancel();
  rotationInterval_.reset();
}

void AppCoordinator::keepRotating() {
  // Restarting the timer on every app change would push the next tick away each time: a focus
  // round trip shorter than the interval would keep the asset from ever changing.
  if (rotationInterval_ != rotationIntervalOf(settings())) scheduleRotation();
  // After the app quit and came back, or after a dismissal and a resume, there is no asset to
  // wait a whole interval for.
  if (!current_ && !rotationSearch_) advanceRotation();
}

void AppCoordinator::advanceRotation() {
  d_.state->setAttributionText(std::nullopt);
  // While the next asset decodes, the shown one stays; the decode shows its result itself.
  if (showNextAsset(current_ ? std::optional<TovrelAsset>(current_->asset) : std::nullopt))
    updatePresentation(true);
}

}  // namespace pellowynd
