#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "assets/ZAVIDownloadDelegate.h"
#include "assets/ZAVIEndpoints.h"
#include "assets/ZAVISyncResult.h"
#include "core/catalog/TovrelAsset.h"
#include "core/images/ImageSource.h"
#include "core/services/ZAVISyncing.h"
#include "core/support/HttpClient.h"
#include "core/support/Logger.h"
#include "core/support/Result.h"

namespace pellowynd {

// How a sync service is built. The application passes the root, its HTTPS client, its image
// codecs and its logger and keeps every other default; tests replace hosts, clock and hooks.
struct ZAVISyncConfiguration {
  std::filesystem::path root;
  std::shared_ptr<HttpClient> session;
  std::shared_ptr<const ImageSourceFactory> images;
  std::shared_ptr<Logger> logger = std::make_shared<NullLogger>();
  ZAVIRemoteHosts hosts = ZAVIRemoteHosts::builtIn();
  std::shared_ptr<ZAVIDownloadDelegate> limiter = std::make_shared<ZAVIDownloadDelegate>();
  std::function<std::chrono::system_clock::time_point()> now = [] {
    return std::chrono::system_clock::now();
  };
  ZAVIPublishHook publishHook = [](ZAVIPublishStep) { return std::optional<ZAVISyncFailure>{}; };
  ZAVIValidationHook validationHook = [](ZAVIValidationStep) {};
  ZAVIPruneHook pruneHook = [](const std::filesystem::path&) { return std::optional<ZAVISyncFailure>{}; };
};

// Owns the synced reaction-asset library below one root. At most one sync operation runs at a
// time: later callers join it and all receive its one outcome; it is cancelled when its last
// waiting caller leaves. The three reads never wait for an operation: they rely on the atomic
// switch of "current" to see the old or the new version whole.
class ZAVIAssetSyncService {
 public:
  static constexpr double kFreshCacheSeconds = 86'400;

  explicit ZAVIAssetSyncService(ZAVISyncConfiguration configuration);
  // Stops an operation still running and waits for its clean-up, not for the rest of its work:
  // a decode stops before its next frame, a transfer at its next progress call.
  ~ZAVIAssetSyncService();
  ZAVIAssetSyncService(const ZAVIAssetSyncService&) = delete;
  ZAVIAssetSyncService& operator=(const ZAVIAssetSyncService&) = delete;

  // Blocks the calling thread (never the main thread) until the operation it started or joined
  // ends, or until `cancel` fires, which fails this caller at once with a cancellation. While
  // another process syncs the same root, starting fails at once with a file failure (EBUSY).
  // A build without a configured service (hosts under .invalid) fails at once, offline.
  Result<ZAVISyncResult, ZAVISyncFailure> sync(bool force, std::stop_token cancel = {});
  bool isConfigured() const;

  Result<std::vector<TovrelAsset>, ZAVISyncFailure> cachedAssets() const;
  // The current version's assets that pass `keep` (see ZAVISyncing::loadCachedAssets). Any
  // thread. A catalog is parsed once per state of its file: while its folder, inode, size and
  // modification time stay, the entries kept from the last read serve, and a reader that comes
  // while another parses waits for that parse rather than parsing again.
  Result<ZAVICachedAssets, ZAVISyncFailure> cachedAssets(const std::string& knownVersion,
                                                         const ZAVISyncing::AssetFilter& keep) const;
  std::optional<std::chrono::system_clock::time_point> lastSuccessfulSync() const;
  bool hasFreshCache() const;

  static std::string hexString(std::string_view bytes);  // SHA-256 as 64 lower-case hex digits

  // The operation in flight, for diagnostics and tests.
  struct InFlightState {
    std::string id;
    std::int64_t waiterCount = 0;
  };
  std::optional<InFlightState> inFlight() const;

  const ZAVISyncConfiguration& configuration() const { return configuration_; }

 private:
  struct Operation {
    std::string id;
    std::stop_source stop;
    std::int64_t waiterCount = 0;
    bool finished = false;
    std::optional<Result<ZAVISyncResult, ZAVISyncFailure>> outcome;
  };

  // Locks and prepares the root and starts the operation on `worker_`, with one waiter.
  Result<std::shared_ptr<Operation>, ZAVISyncFailure> startOperation();
  void releaseWaiter(const std::shared_ptr<Operation>& operation);
  void finish(const std::shared_ptr<Operation>& operation, Result<ZAVISyncResult, ZAVISyncFailure> outcome);

  struct KeptCatalog;
  // The entries of the current catalog, read again only when its file is another.
  Result<std::shared_ptr<const KeptCatalog>, ZAVISyncFailure> currentCatalog() const;

  const ZAVISyncConfiguration configuration_;
  mutable std::mutex catalogMutex_;  // held across a catalog read
  mutable std::shared_ptr<const KeptCatalog> keptCatalog_;
  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  std::shared_ptr<Operation> inFlight_;
  std::thread worker_;
};

}  // namespace pellowynd
