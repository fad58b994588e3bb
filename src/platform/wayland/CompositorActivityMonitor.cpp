/*
 * Passes activity reports to the registered handlers, and registers each handler with x11_ as
 * well. The list holds weak pointers while the returned token owns the handler, so dropping the
 * token ends delivery, prunes the list and calls monitorsChanged().
 */
#include "platform/wayland/CompositorActivityMonitor.h"

#include <chrono>

namespace pellowynd {

class CompositorActivityMonitor::HandlerToken final : public InputMonitorSource::Token {
 public:
  HandlerToken(std::shared_ptr<std::function<void(const InputEvent&)>> handler, std::function<void()> onDrop,
               std::unique_ptr<InputMonitorSource::Token> x11)
      : handler_(std::move(handler)), onDrop_(std::move(onDrop)), x11_(std::move(x11)) {}
  // The handler must go before onDrop_ runs: only then does its list entry count as expired, and
  // otherwise hasMonitors() would still count it.
  ~HandlerToken() override {
    handler_.reset();
    onDrop_();
  }

 private:
  std::shared_ptr<std::function<void(const InputEvent&)>> handler_;
  std::function<void()> onDrop_;
  std::unique_ptr<InputMonitorSource::Token> x11_;
};

std::unique_ptr<InputMonitorSource::Token> CompositorActivityMonitor::addGlobalMonitor(
    std::function<void(const InputEvent&)> handler) {
  if (!canMonitor()) return nullptr;
  auto x11 = x11_.addGlobalMonitor(handler);
  auto owned = std::make_shared<std::function<void(const InputEvent&)>>(std::move(handler));
  handlers_.push_back(owned);
  monitorsChanged();
  // A token may outlive this object; the expired lifetime_ then keeps its callback from touching
  // it.
  std::weak_ptr<int> alive = lifetime_;
  return std::make_unique<HandlerToken>(
      owned,
      [this, alive] {
        if (alive.expired()) return;
        std::erase_if(handlers_, [](const auto& h) { return h.expired(); });
        monitorsChanged();
      },
      std::move(x11));
}

bool CompositorActivityMonitor::hasMonitors() const {
  for (const auto& h : handlers_)
    if (!h.expired()) return true;
  return false;
}

void CompositorActivityMonitor::reportActivity() {
  const InputEvent event{InputEvent::Kind::keyDown,
                         std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count()};
  std::erase_if(handlers_, [](const auto& h) { return h.expired(); });
  // Iterates over a copy, since a handler may add or drop monitors while it runs; lock() skips
  // those dropped meanwhile.
  const auto current = handlers_;
  for (const auto& weak : current) {
    if (const auto handler = weak.lock()) (*handler)(event);
  }
}

}  // namespace pellowynd
