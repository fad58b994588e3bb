/*
 * Filters input events by the frontmost check, converts them to samples and delivers these in a
 * later turn of the main queue. Holding the token is what keeps the monitor installed.
 */
#include "signals/GlobalActivityMonitor.h"

namespace pellowynd {

GlobalActivityMonitor::GlobalActivityMonitor(InputMonitorSource& source, MainQueue& mainQueue,
                                             ActivityHandler onActivity, FrontmostReader isCodexFrontmost)
    : onActivity_(std::move(onActivity)),
      isCodexFrontmost_(std::move(isCodexFrontmost)),
      source_(source),
      mainQueue_(mainQueue) {}

GlobalActivityMonitor::~GlobalActivityMonitor() {
  stop();
}

void GlobalActivityMonitor::start() {
  if (token_) return;
  std::weak_ptr<int> alive = lifetime_;
  token_ = source_.addGlobalMonitor([this, alive](const InputEvent& event) {
    if (!alive.expired()) handle(event);
  });
}

void GlobalActivityMonitor::stop() {
  token_.reset();
}

void GlobalActivityMonitor::handle(const InputEvent& event) {
  // Checked when the event arrives, so a switch of application before delivery does not drop the
  // sample.
  if (!isCodexFrontmost_()) return;
  ActivitySample sample;
  sample.timestamp = event.timestamp;
  if (event.kind == InputEvent::Kind::keyDown) {
    sample.type = ActivitySample::EventType::keyDown;
  } else {
    sample.type = ActivitySample::EventType::mouseDown;
    // Read now, as the pointer may have moved by the time the job runs; key presses carry no
    // location.
    sample.cursorLocation = source_.pointerLocation();
  }
  std::weak_ptr<int> alive = lifetime_;
  mainQueue_.post([this, alive, sample] {
    if (!alive.expired()) onActivity_(sample);
  });
}

}  // namespace pellowynd
