#pragma once

#include "support/XServer.h"

namespace pellowynd::testing {

// Xvfb with one screen of the given size and XInput. Under CI=true a missing Xvfb is a
// failure; elsewhere tests may skip (see PELLOWYND_REQUIRE_X).
class XvfbServer final : public XServer {
 public:
  explicit XvfbServer(int width = 1920, int height = 1080);
};

}  // namespace pellowynd::testing
