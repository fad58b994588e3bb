#pragma once

#include <string>
#include <vector>

#include "support/XServer.h"

namespace pellowynd::testing {

// Xorg with the dummy video driver (no GPU, no terminal), its screen divided into RandR
// monitors, so that Qt and the window managers see several screens at their own positions.
// The dummy driver has one output and keeps its mode at 0,0, so the monitors are RandR 1.5
// monitors made with `xrandr --setmonitor` over a framebuffer that holds them all, the output
// itself turned off. Runs only as root (Xorg without a seat); failure() says why it did not.
class XorgServer final : public XServer {
 public:
  struct Monitor {
    std::string name;
    int x = 0, y = 0, width = 0, height = 0;
    bool primary = false;
  };

  explicit XorgServer(const std::vector<Monitor>& monitors);
};

}  // namespace pellowynd::testing
