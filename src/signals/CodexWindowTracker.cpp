/*
 * Keeps a window's frame and minimised state in step with a process by reading attributes through
 * the client and publishing what it finds. updateObservation() acts on the permission: it builds
 * the application element, the first window reading and the observation, or tears all of them
 * down. Notifications then pass through handle() to a queued refreshFocusedWindow(), which reads
 * everything afresh. The process must be set with setPid() before updateObservation() does
 * anything.
 */
#include "signals/CodexWindowTracker.h"

namespace pellowynd {

CodexWindowTracker::CodexWindowTracker(AccessibilityClient& client, MainQueue& mainQueue,
                                       DesktopTop appKitDesktopTop)
    : client_(client), appKitDesktopTop_(std::move(appKitDesktopTop)), mainQueue_(mainQueue) {}

CodexWindowTracker::~CodexWindowTracker() {
  dropObservation();
}

void CodexWindowTracker::dropObservation() {
  // The observer detaches before the context it refers to goes away.
  if (observation_) observation_->observer.reset();
  observation_.reset();
  application_.reset();
  focusedWindow_.reset();
}

void CodexWindowTracker::updateObservation() {
  if (!pid_) return;
  if (client_.isProcessTrusted(false)) {
    // Repeated calls end here once tracking is built, so a new pid takes effect only after stop()
    // has cleared application_.
    if (authorizationStatus_ == AccessibilityAuthorizationStatus::authorized && application_) return;
    publish(willChange_, authorizationStatus_, AccessibilityAuthorizationStatus::authorized);
    application_ = client_.applicationElement(*pid_);
    // No observation exists yet, so this only finds the window and its values; its notifications
    // are registered below.
    refreshFocusedWindow(false);
    std::weak_ptr<int> alive = lifetime_;
    observation_ = client_.makeObservation(*pid_, *application_, [this, alive](AccessibilityEvent event) {
      if (!alive.expired()) handle(event);
    });
    if (!observation_) return;
    if (focusedWindow_) {
      for (const auto event : windowNotifications)
        client_.addNotification(*observation_, *focusedWindow_, event);
      observation_->observedWindow = focusedWindow_;
    }
    return;
  }
  // Repeated checks while permission is refused stop here, as everything was already torn down and
  // published.
  if (authorizationStatus_ == AccessibilityAuthorizationStatus::denied && !observation_ && !application_)
    return;
  dropObservation();
  publish(willChange_, focusedWindowFrame_, std::nullopt);
  publish(willChange_, isMinimized_, true);
  publish(willChange_, authorizationStatus_, AccessibilityAuthorizationStatus::denied);
}

void CodexWindowTracker::stop() {
  dropObservation();
  publish(willChange_, focusedWindowFrame_, std::nullopt);
  publish(willChange_, isMinimized_, true);
  pid_.reset();
  publish(willChange_, authorizationStatus_, AccessibilityAuthorizationStatus::unknown);
}

void CodexWindowTracker::refreshFocusedWindow(bool reregisterNotifications) {
  std::optional<AccessibilityElement> window;
  if (application_) {
    const auto value = client_.readAttribute(*application_, AccessibilityAttribute::focusedWindow);
    if (value) {
      if (const auto* element = std::get_if<AccessibilityElement>(&*value)) window = *element;
    }
  }
  // With no readable window, the old one's notifications are removed and the state falls back to
  // no frame and minimised.
  if (!window) {
    if (reregisterNotifications && observation_) {
      if (focusedWindow_) {
        for (const auto event : windowNotifications)
          client_.removeNotification(*observation_, *focusedWindow_, event);
      }
      observation_->observedWindow.reset();
    }
    focusedWindow_.reset();
    publish(willChange_, focusedWindowFrame_, std::nullopt);
    publish(willChange_, isMinimized_, true);
    return;
  }

  if (reregisterNotifications && observation_) {
    for (const auto event : windowNotifications) {
      // Removal comes before adding because both elements may be the same window, which would
      // otherwise lose its new registration.
      if (focusedWindow_) client_.removeNotification(*observation_, *focusedWindow_, event);
      client_.addNotification(*observation_, *window, event);
    }
    observation_->observedWindow = window;
  }
  focusedWindow_ = window;

  const auto position = client_.readAttribute(*window, AccessibilityAttribute::position);
  const auto size = client_.readAttribute(*window, AccessibilityAttribute::size);
  const auto minimizedValue = client_.readAttribute(*window, AccessibilityAttribute::minimized);
  // A missing or non-numeric value counts as minimised, which also withholds the frame below.
  bool minimized = true;
  if (minimizedValue) {
    if (const auto* number = std::get_if<double>(&*minimizedValue)) minimized = *number != 0;
  }
  publish(willChange_, isMinimized_, minimized);

  const Point* origin = position ? std::get_if<Point>(&*position) : nullptr;
  const Size* extent = size ? std::get_if<Size>(&*size) : nullptr;
  if (!minimized && origin && extent && extent->width > 0 && extent->height > 0) {
    const double top = appKitDesktopTop_();
    // Turns a top-left origin with y downwards into a bottom-left one with y upwards: with top
    // 1080, y 100 and height 300, the new y is 680.
    publish(willChange_, focusedWindowFrame_,
            Rect{{origin->x, top - origin->y - extent->height}, {extent->width, extent->height}});
  } else {
    publish(willChange_, focusedWindowFrame_, std::nullopt);
  }
}

void CodexWindowTracker::handle(AccessibilityEvent event) {
  std::weak_ptr<int> alive = lifetime_;
  const bool focusChanged = event == AccessibilityEvent::focusedWindowChanged;
  // Only a focus change moves the registrations to another window; other events just read the
  // values again. The weak token turns the job into a no-op once the tracker is destroyed.
  mainQueue_.post([this, alive, focusChanged] {
    if (!alive.expired()) refreshFocusedWindow(focusChanged);
  });
}

}  // namespace pellowynd
