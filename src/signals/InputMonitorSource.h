#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "core/panels/GlobalPointerSource.h"
#include "core/support/Geometry.h"

namespace pellowynd {

// A system-wide mouse-button or key press. The timestamp is seconds of system uptime.
struct InputEvent {
  enum class Kind { mouseDown, keyDown };
  Kind kind = Kind::mouseDown;
  double timestamp = 0;
};

// The desktop's global input monitor: presses of mouse buttons and keys anywhere on the
// desktop, never their content; as a GlobalPointerSource also the left button's drags and the
// pointer's location. Main thread only.
class InputMonitorSource : public GlobalPointerSource {
 public:
  // Installs a monitor whose handler runs on the main thread; none when the desktop refuses.
  virtual std::unique_ptr<Token> addGlobalMonitor(std::function<void(const InputEvent&)> handler) = 0;
};

}  // namespace pellowynd
