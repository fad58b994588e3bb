#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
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

  // With `readsLater`, a catalog read takes what `cached` and `version` hold when it is asked
  // for, as a parse that began then, and completes when the test says; otherwise it reads at once.
  bool readsLater = false;
  std::string version;
  void loadCachedAssets(const std::string& knownVersion, AssetFilter keep, std::stop_token cancel,
                        CachedAssetsCompletion completion) override {
    if (!readsLater) return ZAVISyncing::loadCachedAssets(knownVersion, std::move(keep), cancel, std::move(completion));
    record("loadCachedAssets");
    Result<ZAVICachedAssets, ZAVISyncFailure> read = ZAVICachedAssets{};
    if (!cached.ok()) {
      read = fail(cached.error());
    } else if (!knownVersion.empty() && knownVersion == version) {
      read.value().version = version;
      read.value().unchanged = true;
    } else {
      read = ZAVICachedAssets::of(cached.value(), keep);
      read.value().version = version;
    }
    reads_.push_back({std::move(read), std::move(cancel), std::move(completion)});
  }
  std::size_t pendingReads() const { return reads_.size(); }
  bool readCancelled(std::size_t index = 0) const { return reads_.at(index).cancel.stop_requested(); }
  // Completes the pending read at `index` (the oldest by default), even one its caller has since
  // cancelled: a completion may already be on its way to the main thread when the cancel comes.
  void completeRead(std::size_t index = 0) {
    auto read = std::move(reads_.at(index));
    reads_.erase(reads_.begin() + static_cast<std::ptrdiff_t>(index));
    read.completion(std::move(read.result));
  }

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
  struct PendingRead {
    Result<ZAVICachedAssets, ZAVISyncFailure> result;
    std::stop_token cancel;
    CachedAssetsCompletion completion;
  };
  std::deque<PendingRead> reads_;
};

}  // namespace pellowynd::testing
