/*
 * Press, drag and release share one gesture state: the press stores its window start, screen
 * position and click count, and without a stored start later drags and releases report nothing.
 * The release then decides between the end of a drag, a dismissal and a delayed single click.
 * Timers for single clicks stay in singleClicks_ until they fire or a double click erases the
 * newest one.
 */
#include "core/panels/TovrelPanelGestures.h"

#include <cmath>

namespace pellowynd {

namespace {
double distance(Point a, Point b) {
  return std::hypot(b.x - a.x, b.y - a.y);
}
}  // namespace

TovrelPanelGestures::TovrelPanelGestures(MainQueue& queue, ClickSettings settings)
    : queue_(queue), clickSettings_(settings) {}

void TovrelPanelGestures::mouseDown(Point windowLocation, Point screenLocation, double timestamp) {
  const bool continuesSequence =
      lastPressTime_ && timestamp - *lastPressTime_ <= clickSettings_.doubleClickInterval &&
      distance(lastPressLocation_, screenLocation) <= clickSettings_.doubleClickDistance;
  // Each press is measured from the one before it, not from the first: with 0.4 s, presses at 0,
  // 0.3 and 0.6 s in one place count 1, 2, 3, and the third release dismisses again.
  clickCount_ = continuesSequence ? clickCount_ + 1 : 1;
  lastPressTime_ = timestamp;
  lastPressLocation_ = screenLocation;

  // A press whose release was never seen is simply replaced; a pending single click stays.
  gesture_.start = windowLocation;
  gesture_.dragging = false;
  previousCursorLocation_ = screenLocation;
}

void TovrelPanelGestures::mouseDragged(Point windowLocation, Point screenLocation, double timestamp) {
  if (!gesture_.start) return;
  if (!gesture_.dragging) {
    if (distance(*gesture_.start, windowLocation) < gesture_.threshold) return;
    gesture_.dragging = true;
  }
  // The first sample still carries the press position as its previous location, so the movement
  // made below the threshold is not lost.
  onDrag(PointerSample{timestamp, screenLocation, previousCursorLocation_, PointerSample::Phase::moved});
  previousCursorLocation_ = screenLocation;
}

void TovrelPanelGestures::mouseUp(Point /*windowLocation*/, Point screenLocation, double timestamp) {
  if (!gesture_.start) {
    previousCursorLocation_.reset();
    return;
  }
  const bool wasDrag = gesture_.dragging;
  gesture_.start.reset();
  gesture_.dragging = false;
  const auto previous = previousCursorLocation_;
  previousCursorLocation_.reset();

  if (wasDrag) {
    onDrag(PointerSample{timestamp, screenLocation, previous, PointerSample::Phase::ended});
  } else if (clickCount_ >= 2) {
    if (pendingSingleClick_) singleClicks_.erase(*pendingSingleClick_);
    pendingSingleClick_.reset();
    onDismiss();
  } else if (clickCount_ == 1) {
    const PointerSample sample{timestamp, screenLocation, std::nullopt, PointerSample::Phase::moved};
    const int token = nextClickToken_++;
    std::weak_ptr<bool> alive = alive_;
    auto timer = queue_.scheduleOnce(MainQueue::Duration(clickSettings_.doubleClickInterval),
                                     [this, alive, token, sample] {
                                       if (!alive.lock()) return;
                                       // An older click must leave a newer token alone, or a
                                       // double click could no longer cancel the newer one.
                                       if (pendingSingleClick_ == token) pendingSingleClick_.reset();
                                       singleClicks_.erase(token);
                                       onClick(sample);
                                     });
    singleClicks_.emplace(token, std::move(timer));
    pendingSingleClick_ = token;
  }
}

}  // namespace pellowynd
