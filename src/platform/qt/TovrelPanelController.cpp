/*
 * Drives one floating panel: show() takes an asset with its image sequence, installs a fresh
 * gesture layer and places the window, and update() applies new settings and a new frame to that
 * content. frame_ keeps the unrounded frame in the core's space; dragging shifts it, and
 * toQtGlobal() turns it into window geometry. The click, dismiss and drag handlers check a weak
 * flag that the destructor clears, so late ones do nothing.
 */
#include "platform/qt/TovrelPanelController.h"

#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QGuiApplication>

#include "platform/qt/QtScreenCoordinates.h"

namespace pellowynd {

TovrelPanelController::TovrelPanelController(MainQueue& queue, Clock& clock)
    : queue_(queue), clock_(clock), panel_(std::make_unique<TovrelPanelWindow>(clock)) {
  // The panel is both target and parent, so the animation is deleted with it.
  alphaAnimation_ = new QPropertyAnimation(panel_.get(), "panelOpacity", panel_.get());
  alphaAnimation_->setDuration(kAlphaAnimationMilliseconds);
}

TovrelPanelController::~TovrelPanelController() {
  alive_.reset();
  panel_->setGestures(nullptr);
}

void TovrelPanelController::installPanelView() {
  auto view = std::make_shared<TovrelPanelGestures>(queue_, TovrelPanelGestures::ClickSettings{});
  view->onHoverChanged = onHoverChanged;  // the callback as it is now
  std::weak_ptr<bool> alive = alive_;
  // Reads onClick when the click arrives, so a callback assigned after installation is used,
  // unlike the hover callback copied above.
  view->onClick = [this, alive](const PointerSample& sample) {
    if (alive.lock()) onClick(sample);
  };
  view->onDismiss = [this, alive] {
    if (alive.lock()) onDismiss();
  };
  view->onDrag = [this, alive](const PointerSample& sample) {
    if (alive.lock()) handleDrag(sample);
  };
  panel_->setGestures(view.get());
  // The old layer may be the one whose callback led here: let it go on a later turn. A press
  // under way in it ends unreported and its pending single click is cancelled with it.
  if (auto old = std::exchange(view_, std::move(view))) queue_.post([old] {});
}

bool TovrelPanelController::isPlaceable(const Rect& frame) const {
  return isUsableFrame(frame) && toQtGlobal(frame).has_value();
}

bool TovrelPanelController::show(const TovrelAsset& asset, const AnimatedImageSequence& sequence,
                                 const TovrelPanelSettings& settings, const Rect& frame) {
  // A frame that cannot be placed also takes down whatever the panel showed before.
  if (!isPlaceable(frame)) {
    hide();
    return false;
  }
  asset_ = asset;
  sequence_ = sequence;
  panel_->setSequence(sequence);
  installPanelView();
  // Applied before show(), so a hidden panel first appears in its place and at its opacity.
  apply(settings, frame);
  panel_->show();
  panel_->raise();
  return true;
}

bool TovrelPanelController::update(const TovrelPanelSettings& settings, const Rect& frame) {
  if (!asset_ || !sequence_ || !isPlaceable(frame)) {
    hide();
    return false;
  }
  apply(settings, frame);
  return panel_->isVisible();
}

void TovrelPanelController::apply(const TovrelPanelSettings& settings, const Rect& frame) {
  panel_->setIgnoresMouseEvents(panelIgnoresMouseEvents(settings));
  if (const auto geometry = toQtGlobal(frame)) {
    frame_ = frame;
    panel_->setGeometry(*geometry);
    if (panel_->isVisible()) panel_->update();
  }
  // A fade still running would overwrite the opacity at its next step.
  alphaAnimation_->stop();
  panel_->setPanelOpacity(settings.opacity);
}

void TovrelPanelController::hide() {
  alphaAnimation_->stop();
  panel_->hide();
  panel_->setPanelOpacity(1.0);
}

void TovrelPanelController::animateAlpha(double alpha) {
  // A new fade replaces the one under way and begins at the opacity the window reports now, not at
  // the old target.
  alphaAnimation_->stop();
  alphaAnimation_->setStartValue(panel_->windowOpacity());
  alphaAnimation_->setEndValue(clampedAlpha(alpha));
  alphaAnimation_->start();
}

PanelWindowNumber TovrelPanelController::windowNumber() {
  return static_cast<PanelWindowNumber>(panel_->winId());
}

void TovrelPanelController::orderAbove(PanelWindowNumber window) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  // X window ids have 32 bits, so a larger number, zero, or a platform without an X11 connection
  // falls back to raising the panel above everything.
  if (!x11 || !x11->connection() || window == 0 || window > UINT32_MAX) {
    panel_->raise();
    return;
  }
  // Both panels bypass the window manager, so the X server restacks them directly.
  const uint32_t values[] = {static_cast<uint32_t>(window), XCB_STACK_MODE_ABOVE};
  xcb_configure_window(x11->connection(), static_cast<xcb_window_t>(panel_->winId()),
                       XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values);
  // xcb buffers requests; without the flush the restacking could wait until something else is
  // sent.
  xcb_flush(x11->connection());
}

void TovrelPanelController::handleDrag(const PointerSample& sample) {
  if (sample.previousCursorLocation) {
    // Moves by the step between two cursor samples: from (100, 200) to (103, 195) shifts the
    // origin by (3, -5). Working on the unrounded frame lets fractions add up over a drag.
    Rect moved = frame_;
    moved.origin.x += sample.cursorLocation.x - sample.previousCursorLocation->x;
    moved.origin.y += sample.cursorLocation.y - sample.previousCursorLocation->y;
    // A step that cannot be placed leaves the frame and the window as they were, yet onDrag still
    // receives the sample.
    if (const auto geometry = toQtGlobal(moved)) {
      frame_ = moved;
      panel_->setGeometry(*geometry);
    }
  }
  onDrag(sample);
}

}  // namespace pellowynd
