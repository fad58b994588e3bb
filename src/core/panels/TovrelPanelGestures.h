#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "core/panels/DragGestureState.h"
#include "core/support/MainQueue.h"
#include "core/panels/PointerSample.h"

namespace pellowynd {

// Turns a panel's raw mouse events into hover, click, double-click and drag callbacks. Pure
// logic: the platform view feeds it the events (window position for the drag threshold,
// global y-up position for the samples, uptime on receipt) and the desktop's double-click
// settings. A single click is reported only once the double-click interval has passed without
// a second click; a press that moves 4 points or more is a drag and never a click.
class TovrelPanelGestures {
 public:
  struct ClickSettings {
    double doubleClickInterval = 0.4;  // seconds
    double doubleClickDistance = 5.0;  // points a second press may be away and still count
  };

  TovrelPanelGestures(MainQueue& queue, ClickSettings settings);

  std::function<void(bool)> onHoverChanged = [](bool) {};
  std::function<void(const PointerSample&)> onDrag = [](const PointerSample&) {};
  std::function<void(const PointerSample&)> onClick = [](const PointerSample&) {};
  std::function<void()> onDismiss = [] {};

  void setClickSettings(ClickSettings settings) { clickSettings_ = settings; }

  void pointerEntered() { onHoverChanged(true); }
  void pointerExited() { onHoverChanged(false); }
  void mouseDown(Point windowLocation, Point screenLocation, double timestamp);
  void mouseDragged(Point windowLocation, Point screenLocation, double timestamp);
  void mouseUp(Point windowLocation, Point screenLocation, double timestamp);

  const DragGestureState& gesture() const { return gesture_; }
  const std::optional<Point>& previousCursorLocation() const { return previousCursorLocation_; }
  bool hasPendingSingleClick() const { return pendingSingleClick_.has_value(); }

 private:
  MainQueue& queue_;
  ClickSettings clickSettings_;
  DragGestureState gesture_;
  std::optional<Point> previousCursorLocation_;
  // Every scheduled single click until it fires; one replaced by a newer click still fires.
  std::map<int, std::unique_ptr<Timer>> singleClicks_;
  std::optional<int> pendingSingleClick_;  // the newest, which a double click cancels
  int nextClickToken_ = 0;
  // The click sequence the current press belongs to, as the desktop counts clicks.
  int clickCount_ = 0;
  std::optional<double> lastPressTime_;
  Point lastPressLocation_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace pellowynd
