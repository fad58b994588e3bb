#pragma once

#include <optional>

#include "core/services/CodexTaskActivityObserving.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// With `baselineFailure` set, start() calls back with it at once and keeps no callback, as the
// real observer does when its baseline fails.
class FakeTaskActivityObserver final : public CodexTaskActivityObserving, public RecordingFake {
 public:
  explicit FakeTaskActivityObserver(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("taskActivity", std::move(log)) {}

  std::optional<CodexTaskActivityFailure> baselineFailure;

  void start(Callback callback) override {
    record("start");
    begin(std::move(callback));
  }
  void resume(Callback callback) override {
    record("resume");
    begin(std::move(callback));
  }
  void begin(Callback callback) {
    callback_ = nullptr;
    if (baselineFailure) {
      callback(CodexTaskActivityResult(fail(*baselineFailure)));
      return;
    }
    callback_ = std::move(callback);
  }
  void stop() override {
    record("stop");
    callback_ = nullptr;
  }

  bool isRunning() const { return static_cast<bool>(callback_); }
  void deliver(const CodexTaskActivityResult& result) {
    if (auto callback = callback_) callback(result);
  }

 private:
  Callback callback_;
};

}  // namespace pellowynd::testing
