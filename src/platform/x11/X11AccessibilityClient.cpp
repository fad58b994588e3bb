/*
 * Answers accessibility queries about other processes' windows from the shared X11Session, and
 * turns that session's batches into events for one observed process. Reads are pulled: an
 * application element yields its focused window, whose element then yields position, size and
 * minimized state. Events are pushed: makeObservation creates an Observer that listens to the
 * session, and addNotification tells it which windows and events to let through. An observation
 * has to exist before notifications can be added, and both need a live connection.
 */
#include "platform/x11/X11AccessibilityClient.h"

#include <map>
#include <set>

namespace pellowynd {

// Follows one process: its focused window through the root's client list and active window,
// and the windows it was asked to watch. At most one event per batch reaches the tracker.
class X11AccessibilityClient::Observer final : public AccessibilityObserverHandle {
 public:
  // The focused window is recorded before the listener is registered, so the first batch is
  // compared with the focus at creation and an unchanged focus raises no event.
  Observer(X11Session& session, std::int32_t pid, ObserverContext* context)
      : session_(session), pid_(pid), context_(context), focused_(session.focusedWindowOf(pid)) {
    listener_ = session_.addListener([this](const X11Session::Batch& batch) { onBatch(batch); });
  }

  // Events for the same window share one session token. A token that came back null is asked for
  // again by the next add.
  void add(xcb_window_t window, AccessibilityEvent event) {
    auto& entry = watched_[window];
    if (!entry.token) entry.token = session_.watchWindow(window);
    entry.events.insert(event);
  }

  void remove(xcb_window_t window, AccessibilityEvent event) {
    const auto found = watched_.find(window);
    if (found == watched_.end()) return;
    found->second.events.erase(event);
    // Dropping the entry releases its token, and with it this observer's share of the session's
    // watch on the window.
    if (found->second.events.empty()) watched_.erase(found);
  }

 private:
  struct Watch {
    std::shared_ptr<void> token;
    std::set<AccessibilityEvent> events;
  };

  void onBatch(const X11Session::Batch& batch) {
    // A focus change takes precedence over window changes in the same batch. After a lost
    // connection the session has no clients, so a process that had a focused window gets
    // focusedWindowChanged here too.
    if (batch.clientsChanged || batch.activeChanged) {
      const auto focused = session_.focusedWindowOf(pid_);
      if (focused != focused_) {
        focused_ = focused;
        deliver(AccessibilityEvent::focusedWindowChanged);
        return;  // the refresh that follows re-reads the window anyway
      }
    }
    std::optional<AccessibilityEvent> chosen;
    for (const auto& [window, changes] : batch.windows) {
      const auto found = watched_.find(window);
      if (found == watched_.end()) continue;
      const auto event = (changes & (X11Session::stateChanged | X11Session::mappingChanged))
                             ? AccessibilityEvent::windowMiniaturized
                             : AccessibilityEvent::windowMoved;
      // Minimizing outranks moving, whatever the map order: if window 5 moved and window 9 was
      // unmapped, and both events are wanted, the result is windowMiniaturized.
      if (found->second.events.contains(event) &&
          (!chosen || event == AccessibilityEvent::windowMiniaturized)) {
        chosen = event;
      }
    }
    if (chosen) deliver(*chosen);
  }

  void deliver(AccessibilityEvent event) {
    if (context_ && context_->handler) context_->handler(event);
  }

  X11Session& session_;
  std::int32_t pid_;
  ObserverContext* context_;  // not owned; this observer goes first
  std::optional<xcb_window_t> focused_;
  std::map<xcb_window_t, Watch> watched_;
  // Declared last so that it is destroyed first: the listener is gone before the window tokens are
  // released.
  std::shared_ptr<void> listener_;
};

// The argument has no effect. The call may itself open the connection, within the session's limit
// on attempts.
bool X11AccessibilityClient::isProcessTrusted(bool) {
  // Known from the root properties; costs no round trip once connected.
  return session_.ensureConnected() && session_.ewmhSupported();
}

AccessibilityElement X11AccessibilityClient::applicationElement(std::int32_t processIdentifier) {
  return {AccessibilityElement::Kind::application, static_cast<std::uint64_t>(processIdentifier)};
}

// Does not try to reconnect. An empty result covers a lost connection, a window that has gone and
// an attribute that does not fit the kind of element.
std::optional<AccessibilityValue> X11AccessibilityClient::readAttribute(const AccessibilityElement& element,
                                                                        AccessibilityAttribute attribute) {
  if (!session_.isConnected()) return std::nullopt;
  if (element.kind == AccessibilityElement::Kind::application) {
    if (attribute != AccessibilityAttribute::focusedWindow) return std::nullopt;
    const auto window = session_.focusedWindowOf(static_cast<std::int32_t>(element.id));
    if (!window) return std::nullopt;
    return AccessibilityElement{AccessibilityElement::Kind::window, *window};
  }
  const auto state = session_.windowState(static_cast<xcb_window_t>(element.id));
  if (!state.valid) return std::nullopt;
  switch (attribute) {
    case AccessibilityAttribute::position:
      return state.position;
    case AccessibilityAttribute::size:
      return state.size;
    case AccessibilityAttribute::minimized:
      return state.minimized ? 1.0 : 0.0;
    case AccessibilityAttribute::focusedWindow:
      return std::nullopt;
  }
  return std::nullopt;
}

std::unique_ptr<Observation> X11AccessibilityClient::makeObservation(
    std::int32_t processIdentifier, const AccessibilityElement&,
    std::function<void(AccessibilityEvent)> handler) {
  if (!session_.isConnected()) return nullptr;
  auto observation = std::make_unique<Observation>();
  // The context is created before the observer, which keeps a bare pointer to it.
  observation->context = std::make_shared<ObserverContext>(ObserverContext{std::move(handler)});
  observation->observer = std::make_unique<Observer>(session_, processIdentifier, observation->context.get());
  return observation;
}

bool X11AccessibilityClient::addNotification(Observation& observation, const AccessibilityElement& element,
                                             AccessibilityEvent event) {
  // An observation holding another kind of observer gives null here and is refused, as are
  // application elements: only windows can be watched.
  auto* observer = dynamic_cast<Observer*>(observation.observer.get());
  if (!observer || element.kind != AccessibilityElement::Kind::window || !session_.isConnected())
    return false;
  observer->add(static_cast<xcb_window_t>(element.id), event);
  return true;
}

// Needs no connection, since it only drops local state; an unknown window or event is ignored.
void X11AccessibilityClient::removeNotification(Observation& observation, const AccessibilityElement& element,
                                                AccessibilityEvent event) {
  if (auto* observer = dynamic_cast<Observer*>(observation.observer.get())) {
    observer->remove(static_cast<xcb_window_t>(element.id), event);
  }
}

}  // namespace pellowynd
