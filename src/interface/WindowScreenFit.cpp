/*
 * Shrinks a window's limits and size to the room its screen leaves inside the frame, then centres
 * it if it would still stick out. One set of frame margins serves both steps, so size and position
 * agree. A window without a screen is left untouched.
 */
#include "interface/WindowScreenFit.h"

#include <QScreen>
#include <QWindow>
#include <algorithm>

namespace pellowynd {

QSize WindowScreenFit::fitted(const QSize& wanted, const QRect& available, const QMargins& frame) {
  const QSize room((std::max)(1, available.width() - frame.left() - frame.right()),
                   (std::max)(1, available.height() - frame.top() - frame.bottom()));
  return wanted.boundedTo(room);
}

void WindowScreenFit::fit(QWindow& window) {
  const QScreen* screen = window.screen();
  if (!screen) return;
  const QRect available = screen->availableGeometry();
  const QMargins frame = window.isVisible() ? window.frameMargins() : assumedFrame;
  constexpr int unbounded = (1 << 24) - 1;  // a window without a maximum
  // Asking for an unbounded size returns the whole room: a 1280 × 720 area less the assumed frame
  // gives 1264 × 672.
  const QSize room = fitted(QSize(unbounded, unbounded), available, frame);
  window.setMinimumSize(window.minimumSize().boundedTo(room));
  // The minimum, already shrunk, is the floor here, so the maximum cannot end up below it.
  window.setMaximumSize(window.maximumSize().boundedTo(room).expandedTo(window.minimumSize()));
  const QSize size = window.size().boundedTo(room);
  if (size != window.size()) window.resize(size);
  // position() leaves out the frame, so the margins are taken off to get the outer corner.
  const QRect outer(window.position() - QPoint(frame.left(), frame.top()),
                    size.grownBy(frame));
  if (!available.contains(outer)) {
    const QSize outerSize = size.grownBy(frame);
    window.setPosition(available.x() + (available.width() - outerSize.width()) / 2 + frame.left(),
                       available.y() + (available.height() - outerSize.height()) / 2 + frame.top());
  }
}

}  // namespace pellowynd
