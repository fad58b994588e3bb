#pragma once

#include <memory>

#include "platform/qt/SupportedAppWindows.h"

namespace pellowynd {

// The supported apps' windows on the X server, read over Qt's own connection (so the window
// program needs no session of its own): the window manager's stacking list, each window's
// identity through the one identity function, and _NET_ACTIVE_WINDOW to bring one to the front
// with the source indication of a pager (2), which window managers honour as the user's own
// request rather than refusing it as focus stealing.
class X11SupportedAppWindows final : public SupportedAppWindows {
 public:
  // Null when the program does not run on X.
  static std::unique_ptr<X11SupportedAppWindows> create();

  std::optional<Window> topmost() override;
  bool isActive(const Window& window) override;
  bool activate(const Window& window) override;

 private:
  X11SupportedAppWindows() = default;
};

}  // namespace pellowynd
