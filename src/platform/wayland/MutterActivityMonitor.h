#pragma once

#include <QDBusConnection>

#include "platform/wayland/CompositorActivityMonitor.h"

namespace pellowynd {

// Global activity on GNOME Shell's Wayland sessions: Mutter's idle monitor tells when the user
// becomes active. The user-active watch fires once; it is armed again after every report, so a
// typing user keeps reporting.
class MutterActivityMonitor final : public CompositorActivityMonitor {
  Q_OBJECT

 public:
  MutterActivityMonitor(QDBusConnection bus, InputMonitorSource& x11);
  ~MutterActivityMonitor() override;

 protected:
  bool canMonitor() override;
  void monitorsChanged() override;

 private slots:
  void watchFired(uint id);

 private:
  void arm();
  void disarm();

  QDBusConnection bus_;
  uint watch_ = 0;
  bool arming_ = false;
};

}  // namespace pellowynd
