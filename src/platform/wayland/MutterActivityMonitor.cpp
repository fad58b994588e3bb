/*
 * Turns Mutter's one-shot "user is active" watches into a stream of activity reports. While there
 * are monitors, arm() adds a watch, watchFired() reports once and arms the next. watch_ holds the
 * id of the live watch, 0 for none, and arming_ covers the time until the reply brings that id;
 * together they keep it to one watch at a time.
 */
#include "platform/wayland/MutterActivityMonitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace pellowynd {
namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString kInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");

}  // namespace

MutterActivityMonitor::MutterActivityMonitor(QDBusConnection bus, InputMonitorSource& x11)
    : CompositorActivityMonitor(x11), bus_(std::move(bus)) {
  // Subscribed for the object's whole life, not per watch; watchFired() sorts out the ids.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("WatchFired"), this, SLOT(watchFired(uint)));
}

MutterActivityMonitor::~MutterActivityMonitor() {
  bus_.disconnect(kService, kPath, kInterface, QStringLiteral("WatchFired"), this, SLOT(watchFired(uint)));
  disarm();
}

// The idle monitor must answer before a monitor counts as installed.
bool MutterActivityMonitor::canMonitor() {
  if (!bus_.isConnected()) return false;
  const auto reply = bus_.call(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetIdletime")));
  return reply.type() == QDBusMessage::ReplyMessage;
}

void MutterActivityMonitor::monitorsChanged() {
  if (hasMonitors()) {
    arm();
  } else {
    disarm();
  }
}

void MutterActivityMonitor::arm() {
  // Without arming_, a second monitor added before the reply would add a second watch, and the
  // first one's id would be lost.
  if (watch_ != 0 || arming_) return;
  arming_ = true;
  auto* watcher = new QDBusPendingCallWatcher(
      bus_.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("AddUserActiveWatch"))),
      this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    arming_ = false;
    const QDBusPendingReply<uint> reply = *call;
    // watch_ stays 0, so a later change of monitors can try again.
    if (reply.isError()) return;
    watch_ = reply.value();
    // Every monitor went while the watch was being added.
    if (!hasMonitors()) disarm();
  });
}

void MutterActivityMonitor::disarm() {
  // While an add is under way there is no id to remove yet; the reply handler in arm() sees that
  // no monitors are left and calls this again.
  if (watch_ == 0) return;
  auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("RemoveWatch"));
  message.setArguments({watch_});
  bus_.asyncCall(message);
  watch_ = 0;
}

void MutterActivityMonitor::watchFired(uint id) {
  // The signal is matched by id, so a watch that was already removed or replaced is ignored.
  if (id == 0 || id != watch_) return;
  // A user-active watch fires once and is gone.
  watch_ = 0;
  // The id is cleared first because a handler may add or remove monitors: disarm() then does not
  // remove a spent watch, and arm() is not blocked by it.
  reportActivity();
  // If a handler has already caused a new watch to be requested, arm() returns at once.
  if (hasMonitors()) arm();
}

}  // namespace pellowynd
