#include "platform/qt/NonActivatingCharacterPanel.h"

#include "platform/qt/QtScreenCoordinates.h"

namespace pellowynd {

NonActivatingCharacterPanel::NonActivatingCharacterPanel(Clock& clock)
    : window_(std::make_unique<TovrelPanelWindow>(clock)) {
  window_->setWindowTitle("Pellowynd character");
  alphaAnimation_ = new QPropertyAnimation(window_.get(), "panelOpacity", window_.get());
  alphaAnimation_->setDuration(kAlphaAnimationMilliseconds);
}

NonActivatingCharacterPanel::~NonActivatingCharacterPanel() {
  window_->setGestures(nullptr);
}

void NonActivatingCharacterPanel::setContent(const AnimatedImageSequence& sequence, bool flipped,
                                             CharacterLayout layout) {
  window_->setArtworkScaling(artworkScaling(layout));
  window_->setMirrored(flipped);
  window_->setSequence(sequence);
}

bool NonActivatingCharacterPanel::canPlace(const Rect& frame) const {
  return toQtGlobal(frame).has_value();
}

void NonActivatingCharacterPanel::setFrame(const Rect& frame) {
  const auto geometry = toQtGlobal(frame);
  // The coordinator places the panel again on every interaction tick (four times a second),
  // mostly where it already is: repainting the same picture then would wake the X server too.
  if (!geometry || *geometry == window_->geometry()) return;
  window_->setGeometry(*geometry);
  if (window_->isVisible()) window_->update();
}

bool NonActivatingCharacterPanel::coversPoint(Point location) const {
  // The pointer's pixel (column c, row r) is the point (c, top - r) of the y-up space, so the
  // window's rows run from its top edge downwards, that edge included.
  const QRect geometry = window_->geometry();
  const Point topLeft = fromQtGlobal(QPointF(geometry.topLeft()));
  return location.x >= topLeft.x && location.x < topLeft.x + geometry.width() && location.y <= topLeft.y &&
         location.y > topLeft.y - geometry.height();
}

void NonActivatingCharacterPanel::setAlpha(double alpha) {
  alphaAnimation_->stop();
  window_->setPanelOpacity(alpha);
}

void NonActivatingCharacterPanel::animateAlpha(double alpha) {
  alphaAnimation_->stop();
  alphaAnimation_->setStartValue(window_->windowOpacity());
  alphaAnimation_->setEndValue(alpha);
  alphaAnimation_->start();
}

void NonActivatingCharacterPanel::orderFront() {
  window_->show();
  window_->raise();
}

}  // namespace pellowynd
