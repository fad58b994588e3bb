#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <stop_token>
#include <vector>

#include "core/services/ZAVISyncing.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// Syncs stay pending until the test completes them; completions run when the test says, as the
// main-queue delivery of the real service would.
class FakeZAVISync final : public ZAVISyncing, public RecordingFake {
 public:
  explicit FakeZAVISync(std::shared_ptr<CallLog> log = nullptr) : RecordingFake("zaviSync", std::move(log)) {}

  Result<std::vector<TovrelAsset>, ZAVISyncFailure> cached = std::vector<TovrelAsset>{};
  std::optional<std::chrono::system_clock::time_point> lastSuccess;
  bool configured = true;

  Result<std::vector<TovrelAsset>, ZAVISyncFailure> cachedAssets() const override {
    record("cachedAssets");
    return cached;
  }
  std::optional<std::chrono::system_clock::time_point> lastSuccessfulSync() const override {
    record("lastSuccessfulSync");
    return lastSuccess;
  }
  void sync(bool force, std::stop_token cancel, Completion completion) override {
    record(force ? "sync(force)" : "sync");
    pending_.push_back({std::move(cancel), std::move(completion)});
  }

  bool isConfigured() const override { return configured; }

  std::size_t pendingSyncs() const { return pending_.size(); }
  // Whether the caller asked the oldest pending sync to stop.
  bool stopRequested() const { return !pending_.empty() && pending_.front().cancel.stop_requested(); }
  // Completes the oldest pending sync.
  void complete(const Status<ZAVISyncFailure>& outcome = Unit{}) {
    auto sync = std::move(pending_.front());
    pending_.pop_front();
    sync.completion(outcome);
  }

 private:
  struct Pending {
    std::stop_token cancel;
    Completion completion;
  };
  std::deque<Pending> pending_;
};

}  // namespace pellowynd::testing
