/*
 * Keeps the three handlers of a start() so that a test can trigger activity, idleness and ticks
 * without input or waiting. The threshold is recorded but not applied: idle() calls its handler
 * whenever the test says so.
 */
#pragma once

#include <functional>
#include <optional>
#include <sstream>

#include "core/services/InteractionEventObserving.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// activity(), idle() and tick() call the handlers given to the last start; nothing while stopped.
class FakeInteractionEvents final : public InteractionEventObserving, public RecordingFake {
 public:
  explicit FakeInteractionEvents(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("interactionEvents", std::move(log)) {}

  void start(double threshold, std::function<void(const ActivitySample&)> onActivity,
             std::function<void()> onIdle, std::function<void()> onTick) override {
    std::ostringstream text;
    // A stream writes 5.0 as "5" and 0.5 as "0.5", so the log reads start(5) or start(0.5),
    // without the padding zeros of std::to_string.
    text << "start(" << threshold << ")";
    record(text.str());
    this->threshold = threshold;
    onActivity_ = std::move(onActivity);
    onIdle_ = std::move(onIdle);
    onTick_ = std::move(onTick);
  }
  void stop() override {
    record("stop");
    // An empty threshold is also what isStarted() reads as stopped.
    threshold.reset();
    onActivity_ = nullptr;
    onIdle_ = nullptr;
    onTick_ = nullptr;
  }

  bool isStarted() const { return threshold.has_value(); }
  void activity(const ActivitySample& sample) {
    // The copy stays alive if the handler calls stop() or start(), which replace the stored one.
    if (auto handler = onActivity_) handler(sample);
  }
  void idle() {
    if (auto handler = onIdle_) handler();
  }
  void tick() {
    if (auto handler = onTick_) handler();
  }

  std::optional<double> threshold;

 private:
  std::function<void(const ActivitySample&)> onActivity_;
  std::function<void()> onIdle_;
  std::function<void()> onTick_;
};

}  // namespace pellowynd::testing
