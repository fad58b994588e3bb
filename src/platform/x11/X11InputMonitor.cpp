/*
 * Adapts the session's input handlers to the token type of InputMonitorSource. Each add method
 * tries to connect first, because the session refuses handlers while it has no connection, and the
 * returned token keeps the handler registered.
 */
#include "platform/x11/X11InputMonitor.h"

namespace pellowynd {
namespace {

class SessionToken final : public InputMonitorSource::Token {
 public:
  explicit SessionToken(std::shared_ptr<void> token) : token_(std::move(token)) {}

 private:
  std::shared_ptr<void> token_;
};

std::unique_ptr<InputMonitorSource::Token> wrap(std::shared_ptr<void> token) {
  // Null is passed on, so callers can tell that monitoring did not start, for instance without
  // XInput2.
  if (!token) return nullptr;
  return std::make_unique<SessionToken>(std::move(token));
}

}  // namespace

std::unique_ptr<InputMonitorSource::Token> X11InputMonitor::addGlobalMonitor(
    std::function<void(const InputEvent&)> handler) {
  session_.ensureConnected();
  return wrap(session_.addInputHandler(std::move(handler)));
}

std::unique_ptr<InputMonitorSource::Token> X11InputMonitor::addLeftButtonMonitor(
    std::function<void(const LeftButtonEvent&)> handler) {
  session_.ensureConnected();
  return wrap(session_.addLeftButtonHandler(std::move(handler)));
}

std::unique_ptr<InputMonitorSource::Token> X11InputMonitor::addPointerMotionMonitor(std::function<void()> handler) {
  session_.ensureConnected();
  return wrap(session_.addMotionHandler(std::move(handler)));
}

}  // namespace pellowynd
