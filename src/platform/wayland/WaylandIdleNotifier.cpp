/*
 * Reports user activity from the compositor's idle notifications over a private Wayland
 * connection. The constructor connects and binds the globals, so available() is settled once it
 * returns. From then on the socket notifier runs dispatch, which calls the listeners, and resumed
 * ends in reportActivity. The notification itself exists only while there are monitors.
 */
#include "platform/wayland/WaylandIdleNotifier.h"

#include <wayland-client.h>

#include <QSocketNotifier>
#include <cstring>

#include "ext-idle-notify-v1-client-protocol.h"

namespace pellowynd {
namespace {

void registryGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t version) {
  static_cast<WaylandIdleNotifier*>(data)->onGlobal(registry, name, interface, version);
}
// libwayland aborts on an event whose listener entry is null, so even ignored events need a
// function.
void registryGlobalRemove(void*, wl_registry*, std::uint32_t) {}
const wl_registry_listener kRegistryListener = {registryGlobal, registryGlobalRemove};

void idled(void*, ext_idle_notification_v1*) {}
void resumed(void* data, ext_idle_notification_v1*) { static_cast<WaylandIdleNotifier*>(data)->onResumed(); }
const ext_idle_notification_v1_listener kNotificationListener = {idled, resumed};

}  // namespace

WaylandIdleNotifier::WaylandIdleNotifier(InputMonitorSource& x11) : CompositorActivityMonitor(x11) {
  display_ = wl_display_connect(nullptr);
  if (!display_) return;
  registry_ = wl_display_get_registry(display_);
  // The listener must be in place before the roundtrip, during which the compositor announces its
  // globals and onGlobal binds them.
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
    // Version 1 exists wherever the interface is offered, so the announced version need not be
    // compared.
    seat_ = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
  } else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !notifier_) {
    notifier_ = static_cast<ext_idle_notifier_v1*>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
  }
}

void WaylandIdleNotifier::dispatch() {
  // After a failure the socket can stay readable, and an enabled notifier would then fire again
  // and again.
  if (wl_display_dispatch(display_) < 0) {
    // The compositor went away: nothing more comes.
    socket_->setEnabled(false);
  }
}

// One notification while any monitor exists.
void WaylandIdleNotifier::monitorsChanged() {
  if (hasMonitors() && !notification_) {
    notification_ = ext_idle_notifier_v1_get_idle_notification(notifier_, kTimeoutMilliseconds, seat_);
    ext_idle_notification_v1_add_listener(notification_, &kNotificationListener, this);
  } else if (!hasMonitors() && notification_) {
    ext_idle_notification_v1_destroy(notification_);
    // Cleared so that the next monitor creates a new notification and the destructor does not
    // destroy this one twice.
    notification_ = nullptr;
  }
  // Requests wait in a client-side buffer; unflushed, a new notification might never reach an idle
  // compositor.
  wl_display_flush(display_);
}

}  // namespace pellowynd
