#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include "assets/ZAVIAssetSyncService.h"
#include "core/images/ImageSource.h"
#include "core/support/HttpClient.h"
#include "core/support/Logger.h"

namespace pellowynd {

// The coordinator's way to the reaction-asset sync: it owns the service and forwards to it.
class DefaultZAVISync {
 public:
  // `root` is the library folder (the application data folder plus "ZAVI"). Touches no files.
  DefaultZAVISync(std::filesystem::path root, std::shared_ptr<HttpClient> session,
                  std::shared_ptr<const ImageSourceFactory> images, std::shared_ptr<Logger> logger);

  Result<ZAVISyncResult, ZAVISyncFailure> sync(bool force, std::stop_token cancel = {}) {
    return service_.sync(force, std::move(cancel));
  }
  Result<std::vector<TovrelAsset>, ZAVISyncFailure> cachedAssets() const { return service_.cachedAssets(); }
  std::optional<std::chrono::system_clock::time_point> lastSuccessfulSync() const {
    return service_.lastSuccessfulSync();
  }

  ZAVIAssetSyncService& service() { return service_; }

 private:
  ZAVIAssetSyncService service_;
};

}  // namespace pellowynd
