/*
 * Runs a window tracker for one process at a time, relaying its announcements and repeating its
 * permission check on a timer. Both paths go through the main queue and check the token of the
 * current start.
 */
#include "signals/DefaultWindowTracker.h"

namespace pellowynd {

DefaultWindowTracker::DefaultWindowTracker(AccessibilityClient& client, MainQueue& mainQueue,
                                           CodexWindowTracker::DesktopTop desktopTop)
    : tracker_(client, mainQueue, std::move(desktopTop)), mainQueue_(mainQueue) {}

void DefaultWindowTracker::start(std::int32_t processIdentifier, std::function<void()> onChange) {
  stop();
  current_ = std::make_shared<int>(0);
  const std::weak_ptr<int> generation = current_;
  // The tracker announces before it stores, so the handler reads the new values a turn later.
  cancellables_.push_back(tracker_.objectWillChange().subscribe([&queue = mainQueue_, generation, onChange] {
    queue.post([generation, onChange] {
      if (!generation.expired()) onChange();
    });
  }));
  tracker_.stop();
  // The process has to be set first, since updateObservation() returns at once without one.
  tracker_.setPid(processIdentifier);
  tracker_.updateObservation();
  authorizationTimer_ = mainQueue_.scheduleRepeating(MainQueue::Duration(kAuthorizationInterval),
                                                     [this, &queue = mainQueue_, generation] {
                                                       queue.post([this, generation] {
                                                         if (!generation.expired())
                                                           tracker_.updateObservation();
                                                       });
                                                     });
}

void DefaultWindowTracker::stop() {
  authorizationTimer_.reset();
  // Expiring the token first keeps the changes that tracker_.stop() publishes from reaching the
  // old handler.
  current_.reset();
  tracker_.stop();
  cancellables_.clear();
}

}  // namespace pellowynd
