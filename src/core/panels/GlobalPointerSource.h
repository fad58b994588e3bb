#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/support/Geometry.h"

namespace pellowynd {

// A left-button event anywhere on the desktop, seen, never consumed: the click still reaches
// the window under the pointer. `timestamp` is seconds of system uptime, stamped on receipt.
struct LeftButtonEvent {
  enum class Type { down, dragged, up };
  Type type = Type::down;
  double timestamp = 0;

  friend bool operator==(const LeftButtonEvent&, const LeftButtonEvent&) = default;
};

// The desktop's global pointer: a monitor of the left button (press, moves while pressed,
// release) and the pointer's present location. Main thread only; handlers run on it.
class GlobalPointerSource {
 public:
  // Dropping the token removes the monitor.
  class Token {
   public:
    virtual ~Token() = default;
  };

  virtual ~GlobalPointerSource() = default;

  // None when the desktop refuses a monitor.
  virtual std::unique_ptr<Token> addLeftButtonMonitor(
      std::function<void(const LeftButtonEvent&)> handler) = 0;
  // In global screen space (y upwards); none when unknown.
  virtual std::optional<Point> pointerLocation() = 0;
  // The handler runs after the pointer moved by a device anywhere on the desktop; it says only
  // that the location may have changed. A program that warps the pointer may go unreported.
  // None when the desktop cannot report motion; then the pointer has to be polled.
  virtual std::unique_ptr<Token> addPointerMotionMonitor(std::function<void()> handler) {
    (void)handler;
    return nullptr;
  }
};

}  // namespace pellowynd
