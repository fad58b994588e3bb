#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/Geometry.h"

namespace pellowynd {

// A system-wide mouse-button or key press. The timestamp is seconds of system uptime.
struct InputEvent {
  enum class Kind { mouseDown, keyDown };
  Kind kind = Kind::mouseDown;
  double timestamp = 0;
};

// The desktop's global input monitor: presses of mouse buttons and keys anywhere on the
// desktop, never their content. Main thread only.
class InputMonitorSource {
 public:
  // Dropping the token removes the monitor.
  class Token {
   public:
    virtual ~Token() = default;
  };

  virtual ~InputMonitorSource() = default;

  // Installs a monitor whose handler runs on the main thread; none when the desktop refuses.
  virtual std::unique_ptr<Token> addGlobalMonitor(std::function<void(const InputEvent&)> handler) = 0;
  // The pointer's location now, in global screen space (y upwards); none when unknown.
  virtual std::optional<Point> pointerLocation() = 0;
};

}  // namespace pellowynd
