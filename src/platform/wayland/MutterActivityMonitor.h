#pragma once

#include <QDBusConnection>
#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "signals/InputMonitorSource.h"

namespace pellowynd {

// Global activity on GNOME Shell's Wayland sessions, where no client sees the user's input:
// Mutter's idle monitor tells when the user becomes active, and each such report counts as a
// key press (with no key and no place). The watch is armed again after every report, so a
// typing user keeps reporting. Presses on X11 windows (our panels among them), left-button drags
// and the pointer still come from `x11`, through XWayland. Main thread only.
class MutterActivityMonitor final : public QObject, public InputMonitorSource {
  Q_OBJECT

 public:
  MutterActivityMonitor(QDBusConnection bus, InputMonitorSource& x11);
  ~MutterActivityMonitor() override;

  std::unique_ptr<Token> addGlobalMonitor(std::function<void(const InputEvent&)> handler) override;
  std::unique_ptr<Token> addLeftButtonMonitor(std::function<void(const LeftButtonEvent&)> handler) override;
  std::optional<Point> pointerLocation() override { return x11_.pointerLocation(); }

 private slots:
  void watchFired(uint id);

 private:
  class HandlerToken;
  void arm();
  void disarm();

  QDBusConnection bus_;
  InputMonitorSource& x11_;
  std::vector<std::weak_ptr<std::function<void(const InputEvent&)>>> handlers_;
  uint watch_ = 0;
  bool arming_ = false;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pellowynd
