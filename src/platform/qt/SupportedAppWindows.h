#pragma once

#include <cstdint>
#include <optional>

#include "core/services/TovrelDesktopApplication.h"

namespace pellowynd {

// The windows of the supported desktop apps as the desktop shows them: which one is open (the
// topmost first), and a request to bring one to the front as a user's switch would.
class SupportedAppWindows {
 public:
  struct Window {
    std::uintptr_t id = 0;
    TovrelDesktopApplication application = TovrelDesktopApplication::codex;
  };

  virtual ~SupportedAppWindows() = default;
  // The topmost window of a supported app; none when no such window is open.
  virtual std::optional<Window> topmost() = 0;
  // Whether the window is the desktop's active window now.
  virtual bool isActive(const Window& window) = 0;
  // Asks the window manager to make the window active (raised, focused, shown when minimised).
  // False when the request could not be sent.
  virtual bool activate(const Window& window) = 0;
};

}  // namespace pellowynd
