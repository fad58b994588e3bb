#pragma once

#include <optional>

#include "core/services/LoginItemControlling.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// `enabled` is the desktop's state. A set `failure` makes the next changes fail and leaves the
// state as it was; otherwise a change takes effect.
class FakeLoginItemController final : public LoginItemControlling, public RecordingFake {
 public:
  explicit FakeLoginItemController(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("login", std::move(log)) {}

  bool enabled = false;
  std::optional<LoginItemError> failure;

  bool isEnabled() const override { return enabled; }
  Status<LoginItemError> setEnabled(bool on) override {
    record(on ? "setEnabled(true)" : "setEnabled(false)");
    return change(on);
  }
  Status<LoginItemError> updateRegistration(bool on) override {
    record(on ? "updateRegistration(true)" : "updateRegistration(false)");
    return change(on);
  }

 private:
  Status<LoginItemError> change(bool on) {
    if (failure) return fail(*failure);
    enabled = on;
    return Unit{};
  }
};

}  // namespace pellowynd::testing
