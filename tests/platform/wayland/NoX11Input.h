#pragma once

#include "signals/InputMonitorSource.h"

namespace pellowynd::testing {

// No X server: an activity monitor under test hears only the compositor's reports.
class NoX11Input final : public InputMonitorSource {
 public:
  std::unique_ptr<Token> addGlobalMonitor(std::function<void(const InputEvent&)>) override { return nullptr; }
  std::unique_ptr<Token> addLeftButtonMonitor(std::function<void(const LeftButtonEvent&)>) override { return nullptr; }
  std::optional<Point> pointerLocation() override { return std::nullopt; }
};

}  // namespace pellowynd::testing
