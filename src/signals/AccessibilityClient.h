#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "core/support/Geometry.h"

namespace pellowynd {

// The notifications the window tracker reacts to.
enum class AccessibilityEvent {
  focusedWindowChanged,
  windowMoved,
  windowResized,
  windowMiniaturized,
  windowDeminiaturized
};

inline constexpr AccessibilityEvent windowNotifications[] = {
    AccessibilityEvent::windowMoved, AccessibilityEvent::windowResized,
    AccessibilityEvent::windowMiniaturized, AccessibilityEvent::windowDeminiaturized};

// An opaque handle of an application or a window, as the client hands it out.
struct AccessibilityElement {
  enum class Kind { application, window };
  Kind kind = Kind::window;
  std::uint64_t id = 0;
  friend bool operator==(const AccessibilityElement&, const AccessibilityElement&) = default;
};

enum class AccessibilityAttribute { focusedWindow, position, size, minimized };

// What an attribute read gives: an element (focused window), a point (position, top-left
// origin of the primary display, y downwards), a size, or a number (minimised: non-zero).
using AccessibilityValue = std::variant<AccessibilityElement, Point, Size, double>;

// Carries the tracker's handler to the observer, which refers to it without owning it.
struct ObserverContext {
  std::function<void(AccessibilityEvent)> handler;
};

// The platform's observer of one process. Destroying it detaches it from the main loop, after
// which it never calls its context again.
class AccessibilityObserverHandle {
 public:
  virtual ~AccessibilityObserverHandle() = default;
};

// One live observation. The observer goes before the context it refers to.
struct Observation {
  std::unique_ptr<AccessibilityObserverHandle> observer;
  std::shared_ptr<ObserverContext> context;
  std::optional<AccessibilityElement> observedWindow;

  ~Observation() { observer.reset(); }
};

// The window tracker's seam to the desktop's window-access interface. Main thread only.
class AccessibilityClient {
 public:
  virtual ~AccessibilityClient() = default;

  // Whether this process may read other applications' windows. Never prompts when prompt is false.
  virtual bool isProcessTrusted(bool prompt) = 0;
  virtual AccessibilityElement applicationElement(std::int32_t processIdentifier) = 0;
  // None when the read fails or there is no value.
  virtual std::optional<AccessibilityValue> readAttribute(const AccessibilityElement& element,
                                                          AccessibilityAttribute attribute) = 0;
  // Creates the observer and registers focusedWindowChanged on the application; none on failure.
  virtual std::unique_ptr<Observation> makeObservation(std::int32_t processIdentifier,
                                                       const AccessibilityElement& application,
                                                       std::function<void(AccessibilityEvent)> handler) = 0;
  virtual bool addNotification(Observation& observation, const AccessibilityElement& element,
                               AccessibilityEvent event) = 0;
  virtual void removeNotification(Observation& observation, const AccessibilityElement& element,
                                  AccessibilityEvent event) = 0;
};

}  // namespace pellowynd
