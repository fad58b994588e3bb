/*
 * Answers questions about windows (focus, position, size, minimized) from what CompositorWindows
 * holds, and turns its batches of changes into accessibility events. An application element
 * carries a process id and a window element the compositor's window number, so readAttribute looks
 * at the kind first. An Observation holds the context with the caller's handler and the Observer
 * with the listener; makeObservation joins the two, and addNotification and removeNotification
 * later reach the Observer through a dynamic_cast.
 */
#include "platform/wayland/WaylandAccessibilityClient.h"

#include <QRectF>
#include <cmath>
#include <map>
#include <set>

#include "platform/qt/QtScreenCoordinates.h"

namespace pellowynd {

// Follows one process: its focused window, and the windows it was asked to watch. At most one
// event per report reaches the tracker.
class WaylandAccessibilityClient::Observer final : public AccessibilityObserverHandle {
 public:
  // The focus at construction is the baseline: only a later difference is announced, never the
  // window that already has the focus.
  Observer(CompositorWindows& windows, std::int32_t pid, ObserverContext* context)
      : windows_(windows), pid_(pid), context_(context), focused_(windows.focusedWindowOf(pid)) {
    listener_ = windows_.addListener([this](const CompositorWindows::Batch& batch) { onBatch(batch); });
  }

  void add(std::uint64_t window, AccessibilityEvent event) { watched_[window].insert(event); }

  void remove(std::uint64_t window, AccessibilityEvent event) {
    const auto found = watched_.find(window);
    if (found == watched_.end()) return;
    found->second.erase(event);
    // Dropping an emptied entry keeps onBatch from visiting windows without a subscription.
    if (found->second.empty()) watched_.erase(found);
  }

 private:
  void onBatch(const CompositorWindows::Batch& batch) {
    if (batch.clientsChanged || batch.activeChanged) {
      const auto focused = windows_.focusedWindowOf(pid_);
      if (focused != focused_) {
        focused_ = focused;
        deliver(AccessibilityEvent::focusedWindowChanged);
        return;  // the refresh that follows re-reads the window anyway
      }
    }
    // The loop only picks and delivery waits for its end, so a handler that calls add or remove
    // cannot change watched_ under the iteration. A state change beats a move: with window 5 moved
    // and window 9 minimized, chosen becomes windowMoved, then windowMiniaturized, and only the
    // latter goes out.
    std::optional<AccessibilityEvent> chosen;
    for (const auto& [window, events] : watched_) {
      const auto* window_ = windows_.window(window);
      // A watched window that went away is a change of state: the tracker re-reads and hides.
      if (batch.stateChanged.contains(window) || (batch.clientsChanged && !window_)) {
        if (events.contains(AccessibilityEvent::windowMiniaturized)) chosen = AccessibilityEvent::windowMiniaturized;
      } else if (batch.moved.contains(window) && events.contains(AccessibilityEvent::windowMoved) && !chosen) {
        chosen = AccessibilityEvent::windowMoved;
      }
    }
    if (chosen) deliver(*chosen);
  }

  void deliver(AccessibilityEvent event) {
    if (context_ && context_->handler) context_->handler(event);
  }

  CompositorWindows& windows_;
  std::int32_t pid_;
  ObserverContext* context_;  // not owned; this observer goes first
  std::optional<std::uint64_t> focused_;
  std::map<std::uint64_t, std::set<AccessibilityEvent>> watched_;
  // Declared last and so destroyed first, ahead of the members its callback uses.
  std::shared_ptr<void> listener_;
};

double WaylandAccessibilityClient::xwaylandScale(Size x11Root, std::optional<Size> logicalLayout) {
  if (!logicalLayout || logicalLayout->width <= 0 || logicalLayout->height <= 0 || x11Root.width <= 0 ||
      x11Root.height <= 0)
    return 1.0;
  // A 3840x2160 root over a 1920x1080 layout gives 2 and 2, so the scale is 2. A 3840x1080 root
  // over the same layout gives 2 and 1, which differ by more than one percent, so the answer is 1.
  const double horizontal = x11Root.width / logicalLayout->width;
  const double vertical = x11Root.height / logicalLayout->height;
  // One factor scales both directions; a root that is part-way through a change of layout, or
  // an odd answer, leaves frames as they are.
  if (std::abs(horizontal - vertical) > 0.01 * horizontal || horizontal < 0.5 || horizontal > 8) return 1.0;
  return horizontal;
}

bool WaylandAccessibilityClient::isProcessTrusted(bool) { return windows_.reporting(); }

AccessibilityElement WaylandAccessibilityClient::applicationElement(std::int32_t processIdentifier) {
  return {AccessibilityElement::Kind::application, static_cast<std::uint64_t>(processIdentifier)};
}

std::optional<AccessibilityValue> WaylandAccessibilityClient::readAttribute(const AccessibilityElement& element,
                                                                            AccessibilityAttribute attribute) {
  if (element.kind == AccessibilityElement::Kind::application) {
    if (attribute != AccessibilityAttribute::focusedWindow) return std::nullopt;
    // The id is the process id that applicationElement widened; narrowing it gives the same number
    // back.
    const auto window = windows_.focusedWindowOf(static_cast<std::int32_t>(element.id));
    if (!window) return std::nullopt;
    return AccessibilityElement{AccessibilityElement::Kind::window, *window};
  }
  const auto* window = windows_.window(element.id);
  if (!window) return std::nullopt;
  if (attribute == AccessibilityAttribute::minimized) return window->report.minimized ? 1.0 : 0.0;
  if (attribute == AccessibilityAttribute::focusedWindow) return std::nullopt;
  const double scale = x11Scale_();
  const auto& frame = window->report.frame;
  // Logical layout to X11 pixels: at scale 2 a frame at 100,50 of 800x600 becomes 200,100 of
  // 1600x1200.
  const QRectF device(frame.minX() * scale, frame.minY() * scale, frame.size.width * scale,
                      frame.size.height * scale);
  Point position{device.x(), device.y()};
  Size size{device.width(), device.height()};
  // Through the screens Qt knows, as the panels are placed; raw while Qt knows none.
  if (const auto converted = fromDevicePixels(device); converted && primaryScreenTop()) {
    // The converted rectangle has y pointing up, so its top edge is maxY. With the primary
    // screen's top at 1080 and maxY at 1000, the window starts 80 below the top.
    position = {converted->minX(), *primaryScreenTop() - converted->maxY()};
    size = converted->size;
  }
  if (attribute == AccessibilityAttribute::position) return position;
  return size;
}

std::unique_ptr<Observation> WaylandAccessibilityClient::makeObservation(
    std::int32_t processIdentifier, const AccessibilityElement&, std::function<void(AccessibilityEvent)> handler) {
  auto observation = std::make_unique<Observation>();
  // The context must exist before the Observer, which keeps a bare pointer to it. Focus changes
  // are delivered from here on without any addNotification.
  observation->context = std::make_shared<ObserverContext>(ObserverContext{std::move(handler)});
  observation->observer = std::make_unique<Observer>(windows_, processIdentifier, observation->context.get());
  return observation;
}

bool WaylandAccessibilityClient::addNotification(Observation& observation, const AccessibilityElement& element,
                                                 AccessibilityEvent event) {
  auto* observer = dynamic_cast<Observer*>(observation.observer.get());
  // Only windows can be watched; for an application element the caller gets false. Adding the same
  // event twice has no further effect, since the events are a set.
  if (!observer || element.kind != AccessibilityElement::Kind::window) return false;
  observer->add(element.id, event);
  return true;
}

void WaylandAccessibilityClient::removeNotification(Observation& observation, const AccessibilityElement& element,
                                                    AccessibilityEvent event) {
  if (auto* observer = dynamic_cast<Observer*>(observation.observer.get())) observer->remove(element.id, event);
}

}  // namespace pellowynd
