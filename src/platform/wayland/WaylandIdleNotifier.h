#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

#include "signals/InputMonitorSource.h"

struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;
class QSocketNotifier;

namespace pellowynd {

// Global activity on Wayland compositors that offer ext-idle-notify (KWin): a notification with
// a short timeout says "idled" after that long without input and "resumed" at the next input;
// each "resumed" counts as a key press (with no key and no place). Our own Wayland connection,
// read on the main thread. Presses on X11 windows (our panels among them), left-button drags and
// the pointer still come from `x11`, through XWayland. Main thread only.
class WaylandIdleNotifier final : public QObject, public InputMonitorSource {
  Q_OBJECT

 public:
  // A pause of this length between two inputs makes the second one a report.
  static constexpr int kTimeoutMilliseconds = 100;

  explicit WaylandIdleNotifier(InputMonitorSource& x11);
  ~WaylandIdleNotifier() override;

  // Connected to the compositor, which offers the protocol and a seat.
  bool available() const { return notifier_ && seat_; }

  std::unique_ptr<Token> addGlobalMonitor(std::function<void(const InputEvent&)> handler) override;
  std::unique_ptr<Token> addLeftButtonMonitor(std::function<void(const LeftButtonEvent&)> handler) override;
  std::optional<Point> pointerLocation() override { return x11_.pointerLocation(); }

  // The protocol's listeners call these.
  void onGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version);
  void onResumed();

 private:
  class HandlerToken;
  void dispatch();
  void updateNotification();

  InputMonitorSource& x11_;
  wl_display* display_ = nullptr;
  wl_registry* registry_ = nullptr;
  wl_seat* seat_ = nullptr;
  ext_idle_notifier_v1* notifier_ = nullptr;
  ext_idle_notification_v1* notification_ = nullptr;
  QSocketNotifier* socket_ = nullptr;  // child
  std::vector<std::weak_ptr<std::function<void(const InputEvent&)>>> handlers_;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pellowynd
