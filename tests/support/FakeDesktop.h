/*
 * Three hand-driven sources give the code under test an owned object for each subscription: a
 * registration, an observation or a token. Destroying that object undoes the subscription through
 * a raw pointer back to the fake, so a fake must outlive what it has handed out. Tests set plain
 * fields as the desktop's answers, push events with post(), fire() and press(), and read the
 * counters to see what is still subscribed.
 */
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <vector>

#include "signals/AccessibilityClient.h"
#include "signals/InputMonitorSource.h"
#include "signals/WorkspaceSource.h"

namespace pellowynd::testing {

// A desktop the test drives by hand: running apps, notifications, windows, input.
class FakeWorkspace final : public WorkspaceSource {
 public:
  std::vector<ApplicationSnapshot> running;

  std::vector<ApplicationSnapshot> runningApplications() override { return running; }

  std::unique_ptr<Registration> observe(Notification notification, Handler handler) override {
    auto registration = std::make_unique<Reg>(this, notification, std::move(handler));
    // The list does not own the registration; the caller does, and the destructor of Reg takes the
    // pointer off the list again.
    registrations_.push_back(registration.get());
    return registration;
  }

  // Calls the handlers registered for this notification. `running` stays as it is, so a test that
  // posts a launch and wants the app listed adds it there too.
  void post(Notification notification, const ApplicationSnapshot& snapshot) {
    // Handlers may observe again during the loop; a registration added that way is first called at
    // the next post().
    const auto current = registrations_;
    for (auto* r : current) {
      if (r->notification == notification) r->handler(snapshot);
    }
  }
  std::size_t registrationCount() const { return registrations_.size(); }

 private:
  struct Reg final : Registration {
    Reg(FakeWorkspace* o, Notification n, Handler h) : owner(o), notification(n), handler(std::move(h)) {}
    ~Reg() override { std::erase(owner->registrations_, this); }
    FakeWorkspace* owner;
    Notification notification;
    Handler handler;
  };
  std::vector<Reg*> registrations_;
};

// Serves window attributes from a map and passes events to a handler. makeObservation() creates
// the handler's context and a handle; the handle publishes the context for fire() and withdraws it
// when destroyed.
class FakeAccessibility final : public AccessibilityClient {
 public:
  struct Window {
    std::optional<AccessibilityValue> position, size, minimized;
  };

  bool trusted = true;
  bool observerFails = false;
  std::optional<AccessibilityValue> focused;  // the application's focused-window attribute
  std::map<std::uint64_t, Window> windows;
  int calls = 0;  // every operation counts, so a test can prove nothing was touched
  int liveObservers = 0;
  // Keyed by element id and event, so adding the same pair twice leaves one entry and a single
  // removal clears it.
  std::set<std::pair<std::uint64_t, AccessibilityEvent>> registered;

  bool isProcessTrusted(bool prompt) override {
    ++calls;
    lastPrompt = prompt;
    return trusted;
  }
  AccessibilityElement applicationElement(std::int32_t pid) override {
    ++calls;
    // The pid serves as the element's id, so a notification added for pid 7 appears in
    // `registered` under 7.
    return {AccessibilityElement::Kind::application, static_cast<std::uint64_t>(pid)};
  }
  std::optional<AccessibilityValue> readAttribute(const AccessibilityElement& element,
                                                  AccessibilityAttribute attribute) override {
    ++calls;
    // An application element answers for its focused window alone. Other elements are looked up by
    // id, and an unknown id reads as nullopt, just like an attribute the test left unset.
    if (element.kind == AccessibilityElement::Kind::application) {
      return attribute == AccessibilityAttribute::focusedWindow ? focused : std::nullopt;
    }
    const auto found = windows.find(element.id);
    if (found == windows.end()) return std::nullopt;
    switch (attribute) {
      case AccessibilityAttribute::position:
        return found->second.position;
      case AccessibilityAttribute::size:
        return found->second.size;
      case AccessibilityAttribute::minimized:
        return found->second.minimized;
      case AccessibilityAttribute::focusedWindow:
        return std::nullopt;
    }
    return std::nullopt;
  }
  std::unique_ptr<Observation> makeObservation(std::int32_t, const AccessibilityElement&,
                                               std::function<void(AccessibilityEvent)> handler) override {
    ++calls;
    // A failed attempt still counts as a call but leaves liveObservers and context as they were.
    if (observerFails) return nullptr;
    auto observation = std::make_unique<Observation>();
    observation->context = std::make_shared<ObserverContext>(ObserverContext{std::move(handler)});
    // The context has to exist before the handle, whose constructor stores its raw address in the
    // fake. The observation keeps the context alive.
    observation->observer = std::make_unique<Handle>(this, observation->context.get());
    return observation;
  }
  bool addNotification(Observation&, const AccessibilityElement& element, AccessibilityEvent event) override {
    ++calls;
    registered.insert({element.id, event});
    return true;
  }
  void removeNotification(Observation&, const AccessibilityElement& element,
                          AccessibilityEvent event) override {
    ++calls;
    registered.erase({element.id, event});
  }

  // Delivers a notification through the live observer, as the desktop would.
  void fire(AccessibilityEvent event) {
    // Does nothing without a live observer. It does not consult `registered`, so a test can fire
    // an event that was not added.
    if (context) context->handler(event);
  }

  static AccessibilityElement window(std::uint64_t id) { return {AccessibilityElement::Kind::window, id}; }

  // Starts as true, so finding false proves that isProcessTrusted(false) was called.
  bool lastPrompt = true;
  ObserverContext* context = nullptr;

 private:
  struct Handle final : AccessibilityObserverHandle {
    Handle(FakeAccessibility* o, ObserverContext* c) : owner(o) {
      ++owner->liveObservers;
      owner->context = c;
    }
    ~Handle() override {
      --owner->liveObservers;
      owner->context = nullptr;
    }
    FakeAccessibility* owner;
  };
};

// Holds one global handler from addGlobalMonitor() until its token is destroyed. `installs` counts
// the successful installs and does not go down, so a test can tell a reinstalled monitor from one
// left in place.
class FakeInput final : public InputMonitorSource {
 public:
  bool refuse = false;
  int installs = 0;
  std::optional<Point> pointer = Point{10, 20};

  std::unique_ptr<Token> addGlobalMonitor(std::function<void(const InputEvent&)> handler) override {
    if (refuse) return nullptr;
    ++installs;
    handler_ = std::move(handler);
    return std::make_unique<T>(this);
  }
  // The activity monitor never asks for the left button's drags.
  std::unique_ptr<Token> addLeftButtonMonitor(std::function<void(const LeftButtonEvent&)>) override {
    return nullptr;
  }
  std::optional<Point> pointerLocation() override { return pointer; }

  bool installed() const { return static_cast<bool>(handler_); }
  void press(InputEvent event) {
    if (handler_) handler_(event);
  }

 private:
  struct T final : Token {
    explicit T(FakeInput* o) : owner(o) {}
    // Clearing the handler makes installed() false and press() a no-op once the caller lets go of
    // its token.
    ~T() override { owner->handler_ = nullptr; }
    FakeInput* owner;
  };
  std::function<void(const InputEvent&)> handler_;
};

}  // namespace pellowynd::testing
