#include "platform/wayland/MutterActivityMonitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <chrono>

namespace pellowynd {
namespace {

const QString kService = QStringLiteral("org.gnome.Mutter.IdleMonitor");
const QString kPath = QStringLiteral("/org/gnome/Mutter/IdleMonitor/Core");
const QString kInterface = QStringLiteral("org.gnome.Mutter.IdleMonitor");

double uptimeSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

class MutterActivityMonitor::HandlerToken final : public InputMonitorSource::Token {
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

MutterActivityMonitor::MutterActivityMonitor(QDBusConnection bus, InputMonitorSource& x11)
    : bus_(std::move(bus)), x11_(x11) {
  bus_.connect(kService, kPath, kInterface, QStringLiteral("WatchFired"), this, SLOT(watchFired(uint)));
}

MutterActivityMonitor::~MutterActivityMonitor() {
  bus_.disconnect(kService, kPath, kInterface, QStringLiteral("WatchFired"), this, SLOT(watchFired(uint)));
  disarm();
}

std::unique_ptr<InputMonitorSource::Token> MutterActivityMonitor::addGlobalMonitor(
    std::function<void(const InputEvent&)> handler) {
  if (!bus_.isConnected()) return nullptr;
  // The idle monitor must answer once before a monitor counts as installed.
  const auto reply = bus_.call(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetIdletime")));
  if (reply.type() != QDBusMessage::ReplyMessage) return nullptr;
  // Presses on X11 windows (our panels among them) still come through XWayland, with their kind
  // and place; the compositor's reports cover everything else.
  auto x11 = x11_.addGlobalMonitor(handler);
  auto owned = std::make_shared<std::function<void(const InputEvent&)>>(std::move(handler));
  handlers_.push_back(owned);
  arm();
  std::weak_ptr<int> alive = lifetime_;
  return std::make_unique<HandlerToken>(owned, [this, alive] {
    if (alive.expired()) return;
    std::erase_if(handlers_, [](const auto& h) { return h.expired(); });
    if (handlers_.empty()) disarm();
  }, std::move(x11));
}

std::unique_ptr<InputMonitorSource::Token> MutterActivityMonitor::addLeftButtonMonitor(
    std::function<void(const LeftButtonEvent&)> handler) {
  return x11_.addLeftButtonMonitor(std::move(handler));
}

void MutterActivityMonitor::arm() {
  if (watch_ != 0 || arming_) return;
  arming_ = true;
  auto* watcher = new QDBusPendingCallWatcher(
      bus_.asyncCall(QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("AddUserActiveWatch"))),
      this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
    call->deleteLater();
    arming_ = false;
    const QDBusPendingReply<uint> reply = *call;
    if (reply.isError()) return;
    watch_ = reply.value();
    // Every handler went while the watch was being added.
    if (handlers_.empty()) disarm();
  });
}

void MutterActivityMonitor::disarm() {
  if (watch_ == 0) return;
  auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("RemoveWatch"));
  message.setArguments({watch_});
  bus_.asyncCall(message);
  watch_ = 0;
}

void MutterActivityMonitor::watchFired(uint id) {
  if (id == 0 || id != watch_) return;
  // A user-active watch fires once and is gone.
  watch_ = 0;
  const InputEvent event{InputEvent::Kind::keyDown, uptimeSeconds()};
  std::erase_if(handlers_, [](const auto& h) { return h.expired(); });
  const auto current = handlers_;
  for (const auto& weak : current) {
    if (const auto handler = weak.lock()) (*handler)(event);
  }
  if (!handlers_.empty()) arm();
}

}  // namespace pellowynd
