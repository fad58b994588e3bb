#pragma once

#include <cstdint>

#include "platform/wayland/CompositorActivityMonitor.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
class QSocketNotifier;

namespace pellowynd {

// Global activity on Wayland compositors that offer ext-idle-notify (KWin): a notification with
// a short timeout says "idled" after that long without input and "resumed" at the next input;
// each "resumed" is one report. Our own Wayland connection, read on the main thread.
class WaylandIdleNotifier final : public CompositorActivityMonitor {
  Q_OBJECT

 public:
  // A pause of this length between two inputs makes the second one a report.
  static constexpr int kTimeoutMilliseconds = 100;

  explicit WaylandIdleNotifier(InputMonitorSource& x11);
  ~WaylandIdleNotifier() override;

  // Connected to the compositor, which offers the protocol and a seat.
  bool available() const { return notifier_ && seat_; }

  // The protocol's listeners call these.
  void onGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void onResumed() { reportActivity(); }

 protected:
  bool canMonitor() override { return available(); }
  void monitorsChanged() override;

 private:
  void dispatch();

  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* notifier_ = nullptr;
  ext_idle_notification_v1* notification_ = nullptr;
  QSocketNotifier* socket_ = nullptr;  // child
};

}  // namespace pellowynd
