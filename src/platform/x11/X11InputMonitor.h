#pragma once

#include "platform/x11/X11Session.h"
#include "signals/InputMonitorSource.h"

namespace pellowynd {

// Global presses and left-button drags from XInput2 raw events on the root window. Every
// monitor of the process shares the session's one root selection.
class X11InputMonitor final : public InputMonitorSource {
 public:
  explicit X11InputMonitor(X11Session& session) : session_(session) {}

  std::unique_ptr<Token> addGlobalMonitor(std::function<void(const InputEvent&)> handler) override;
  std::unique_ptr<Token> addLeftButtonMonitor(std::function<void(const LeftButtonEvent&)> handler) override;
  std::optional<Point> pointerLocation() override { return session_.pointerLocation(); }
  std::unique_ptr<Token> addPointerMotionMonitor(std::function<void()> handler) override;

 private:
  X11Session& session_;
};

}  // namespace pellowynd
