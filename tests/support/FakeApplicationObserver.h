/*
 * Stands in for the source of application state: a test writes the plain fields, the code under
 * test reads them through the overrides, and changed() tells the subscribers to look again.
 * Writing a field announces nothing by itself. start() adds a subscriber next to those already
 * there, and stop() drops them all at once.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/services/ApplicationObserving.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// The test sets the values and calls changed() as the deferred announcement would.
class FakeApplicationObserver final : public ApplicationObserving, public RecordingFake {
 public:
  explicit FakeApplicationObserver(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("observer", std::move(log)) {}

  bool running = false;
  bool frontmost = false;
  std::optional<std::int32_t> pid;
  std::optional<TovrelDesktopApplication> application;

  bool isRunning() const override { return running; }
  bool isFrontmost() const override { return frontmost; }
  std::optional<std::int32_t> processIdentifier() const override { return pid; }
  std::optional<TovrelDesktopApplication> activeApplication() const override { return application; }

  void start(std::function<void()> onChange) override {
    record("start");
    subscribers_.push_back(std::move(onChange));
  }
  void stop() override {
    record("stop");
    subscribers_.clear();
  }

  // Sets the values of a running, frontmost app (or clears them) and announces.
  void show(std::optional<TovrelDesktopApplication> app, std::int32_t processID = 4242, bool isFront = true) {
    running = app.has_value();
    // show(app, 4242, false) gives a running app in the background. Without an app, processID and
    // isFront have no effect.
    frontmost = app.has_value() && isFront;
    pid = app ? std::optional(processID) : std::nullopt;
    application = app;
    changed();
  }
  void changed() {
    // The loop runs over a copy, because a subscriber may call start() or stop() and so change
    // subscribers_ during the loop.
    const auto current = subscribers_;
    for (const auto& subscriber : current) subscriber();
  }
  std::size_t subscriptionCount() const { return subscribers_.size(); }

 private:
  std::vector<std::function<void()>> subscribers_;
};

}  // namespace pellowynd::testing
