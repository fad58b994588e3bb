#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "signals/InputMonitorSource.h"

namespace pellowynd {

// What the Wayland activity monitors share: no client sees the user's input there, so the
// compositor's activity reports each count as a key press (with no key and no place), while
// presses on X11 windows (our panels among them), left-button drags and the pointer still come
// from `x11`, through XWayland. Main thread only.
class CompositorActivityMonitor : public QObject, public InputMonitorSource {
 public:
  explicit CompositorActivityMonitor(InputMonitorSource& x11) : x11_(x11) {}

  // None when the compositor offers no activity reports.
  std::unique_ptr<Token> addGlobalMonitor(std::function<void(const InputEvent&)> handler) final;
  std::unique_ptr<Token> addLeftButtonMonitor(std::function<void(const LeftButtonEvent&)> handler) final {
    return x11_.addLeftButtonMonitor(std::move(handler));
  }
  std::optional<Point> pointerLocation() final { return x11_.pointerLocation(); }

 protected:
  // Whether the compositor's reports can be had now.
  virtual bool canMonitor() = 0;
  // A monitor was added or removed: subscribe to the compositor's reports, or stop.
  virtual void monitorsChanged() = 0;
  bool hasMonitors() const;
  // One report of the compositor: every monitor hears a key press, stamped with system uptime.
  void reportActivity();

 private:
  class HandlerToken;
  InputMonitorSource& x11_;
  std::vector<std::weak_ptr<std::function<void(const InputEvent&)>>> handlers_;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pellowynd
