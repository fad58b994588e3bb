#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "core/services/AccessibilityAuthorizationStatus.h"
#include "core/support/Geometry.h"

namespace pellowynd {

// The focused window of one process and whether the permission to follow it holds. Main
// thread only. Frames are in global y-up coordinates.
class WindowTracking {
 public:
  virtual ~WindowTracking() = default;

  virtual std::optional<Rect> focusedWindowFrame() const = 0;
  virtual AccessibilityAuthorizationStatus authorizationStatus() const = 0;

  // Stops what ran, then follows the process, re-checking the permission once a second.
  // `onChange` runs in a later turn of the main queue, when the new values can be read.
  virtual void start(std::int32_t processIdentifier, std::function<void()> onChange) = 0;
  virtual void stop() = 0;
};

}  // namespace pellowynd
