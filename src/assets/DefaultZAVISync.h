#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "assets/ZAVIAssetSyncService.h"
#include "core/images/ImageSource.h"
#include "core/services/ZAVISyncing.h"
#include "core/support/HttpClient.h"
#include "core/support/Logger.h"
#include "core/support/MainQueue.h"
#include "core/support/SerialExecutor.h"

namespace pellowynd {

// The coordinator's way to the reaction-asset sync: it owns the service and forwards to it.
// The asynchronous sync waits for the service on a thread of its own and hands the outcome to
// the main queue; the catalog is read on another, so that a read never waits for a sync.
class DefaultZAVISync final : public ZAVISyncing {
 public:
  // `root` is the library folder (the application data folder plus "ZAVI"). Touches no files.
  // Built without a main queue, the asynchronous sync completes on its own thread.
  DefaultZAVISync(std::filesystem::path root, std::shared_ptr<HttpClient> session,
                  std::shared_ptr<const ImageSourceFactory> images, std::shared_ptr<Logger> logger);
  // The queue must outlive the adapter.
  DefaultZAVISync(MainQueue* mainQueue, ZAVISyncConfiguration configuration);

  // The configuration the application uses: the built-in hosts, no hooks.
  static ZAVISyncConfiguration applicationConfiguration(std::filesystem::path root,
                                                        std::shared_ptr<HttpClient> session,
                                                        std::shared_ptr<const ImageSourceFactory> images,
                                                        std::shared_ptr<Logger> logger);

  // Blocks until the sync ends or `cancel` fires; never on the main thread.
  Result<ZAVISyncResult, ZAVISyncFailure> sync(bool force, std::stop_token cancel = {}) {
    return service_->sync(force, std::move(cancel));
  }
  void sync(bool force, std::stop_token cancel, Completion completion) override;
  Result<std::vector<TovrelAsset>, ZAVISyncFailure> cachedAssets() const override {
    return service_->cachedAssets();
  }
  void loadCachedAssets(const std::string& knownVersion, AssetFilter keep, std::stop_token cancel,
                        CachedAssetsCompletion completion) override;
  std::optional<std::chrono::system_clock::time_point> lastSuccessfulSync() const override {
    return service_->lastSuccessfulSync();
  }

  bool isConfigured() const override { return service_->isConfigured(); }

  ZAVIAssetSyncService& service() { return *service_; }

 private:
  // Shared with a waiting sync job, so that a job still leaving the service after the adapter is
  // gone never reaches into a destroyed one.
  std::shared_ptr<ZAVIAssetSyncService> service_;
  SerialExecutor executor_;
  SerialExecutor catalogReader_;
};

}  // namespace pellowynd
