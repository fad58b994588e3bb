#include "platform/wayland/WaylandIdleNotifier.h"

#include <wayland-client.h>

#include <QSocketNotifier>
#include <chrono>
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"

namespace pellowynd {
namespace {

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  static_cast<WaylandIdleNotifier*>(data)->onGlobal(registry, name, interface, version);
}
void registryGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {registryGlobal, registryGlobalRemove};

void idled(void*, ext_idle_notification_v1*) {}
void resumed(void* data, ext_idle_notification_v1*) { static_cast<WaylandIdleNotifier*>(data)->onResumed(); }
const ext_idle_notification_v1_listener kNotificationListener = {idled, resumed};

}  // namespace

class WaylandIdleNotifier::HandlerToken final : public InputMonitorSource::Token {
 public:
  HandlerToken(std::shared_ptr<std::function<void(const InputEvent&)>> handler, std::function<void()> onDrop,
               std::unique_ptr<InputMonitorSource::Token> x11)
      : handler_(std::move(handler)), onDrop_(std::move(onDrop)), x11_(std::move(x11)) {}
  ~HandlerToken() override {
    handler_.reset();
    onDrop_();
  }

 private:
  std::shared_ptr<std::function<void(const InputEvent&)>> handler_;
  std::function<void()> onDrop_;
  std::unique_ptr<InputMonitorSource::Token> x11_;
};

WaylandIdleNotifier::WaylandIdleNotifier(InputMonitorSource& x11) : x11_(x11) {
  display_ = wl_display_connect(nullptr);
  if (!display_) return;
  registry_ = wl_display_get_registry(display_);
  wl_registry_add_listener(registry_, &kRegistryListener, this);
  wl_display_roundtrip(display_);
  socket_ = new QSocketNotifier(wl_display_get_fd(display_), QSocketNotifier::Read, this);
  connect(socket_, &QSocketNotifier::activated, this, [this] { dispatch(); });
}

WaylandIdleNotifier::~WaylandIdleNotifier() {
  if (notification_) ext_idle_notification_v1_destroy(notification_);
  if (notifier_) ext_idle_notifier_v1_destroy(notifier_);
  if (seat_) wl_seat_destroy(seat_);
  if (registry_) wl_registry_destroy(registry_);
  if (display_) {
    wl_display_flush(display_);
    wl_display_disconnect(display_);
  }
}

void WaylandIdleNotifier::onGlobal(wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t) {
  if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat_) {
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !notifier_) {
    notifier_ = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
  }
}

void WaylandIdleNotifier::dispatch() {
  if (wl_display_dispatch(display_) < 0) {
    // The compositor went away: nothing more comes.
    socket_->setEnabled(false);
  }
}

std::unique_ptr<InputMonitorSource::Token> WaylandIdleNotifier::addGlobalMonitor(
    std::function<void(const InputEvent&)> handler) {
  if (!available()) return nullptr;
  // Presses on X11 windows (our panels among them) still come through XWayland, with their kind
  // and place; the compositor's reports cover everything else.
  auto x11 = x11_.addGlobalMonitor(handler);
  auto owned = std::make_shared<std::function<void(const InputEvent&)>>(std::move(handler));
  handlers_.push_back(owned);
  updateNotification();
  std::weak_ptr<int> alive = lifetime_;
  return std::make_unique<HandlerToken>(owned, [this, alive] {
    if (alive.expired()) return;
    std::erase_if(handlers_, [](const auto& h) { return h.expired(); });
    updateNotification();
  }, std::move(x11));
}

std::unique_ptr<InputMonitorSource::Token> WaylandIdleNotifier::addLeftButtonMonitor(
    std::function<void(const LeftButtonEvent&)> handler) {
  return x11_.addLeftButtonMonitor(std::move(handler));
}

// One notification while any monitor exists.
void WaylandIdleNotifier::updateNotification() {
  if (!handlers_.empty() && !notification_) {
    notification_ = ext_idle_notifier_v1_get_idle_notification(notifier_, kTimeoutMilliseconds, seat_);
    ext_idle_notification_v1_add_listener(notification_, &kNotificationListener, this);
  } else if (handlers_.empty() && notification_) {
    ext_idle_notification_v1_destroy(notification_);
    notification_ = nullptr;
  }
  wl_display_flush(display_);
}

void WaylandIdleNotifier::onResumed() {
  const InputEvent event{InputEvent::Kind::keyDown,
                         std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()};
  std::erase_if(handlers_, [](const auto& h) { return h.expired(); });
  const auto current = handlers_;
  for (const auto& weak : current) {
    if (const auto handler = weak.lock()) (*handler)(event);
  }
}

}  // namespace pellowynd
