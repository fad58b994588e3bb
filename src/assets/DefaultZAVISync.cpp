#include "assets/DefaultZAVISync.h"

namespace pellowynd {

ZAVISyncConfiguration DefaultZAVISync::applicationConfiguration(
    std::filesystem::path root, std::shared_ptr<HttpClient> session,
    std::shared_ptr<const ImageSourceFactory> images, std::shared_ptr<Logger> logger) {
  ZAVISyncConfiguration configuration;
  configuration.root = std::move(root);
  configuration.session = std::move(session);
  configuration.images = std::move(images);
  if (logger) configuration.logger = std::move(logger);
  return configuration;
}

DefaultZAVISync::DefaultZAVISync(std::filesystem::path root, std::shared_ptr<HttpClient> session,
                                 std::shared_ptr<const ImageSourceFactory> images,
                                 std::shared_ptr<Logger> logger)
    : DefaultZAVISync(nullptr, applicationConfiguration(std::move(root), std::move(session),
                                                        std::move(images), std::move(logger))) {}

DefaultZAVISync::DefaultZAVISync(MainQueue* mainQueue, ZAVISyncConfiguration configuration)
    : service_(std::make_shared<ZAVIAssetSyncService>(std::move(configuration))), executor_(mainQueue), catalogReader_(mainQueue) {}

void DefaultZAVISync::sync(bool force, std::stop_token cancel, Completion completion) {
  executor_.submit([service = service_, force, cancel = std::move(cancel),
                    completion = std::move(completion)](std::stop_token stop) -> MainQueue::Job {
    // Either the caller's cancel or the adapter going away makes this waiter leave at once; the
    // operation itself stops when its last waiter has left.
    const CombinedStop leave(cancel, stop);
    auto outcome = service->sync(force, leave.token());
    Status<ZAVISyncFailure> status = Unit{};
    if (!outcome.ok()) status = fail(outcome.error());
    return [completion, status] { completion(status); };
  });
}

void DefaultZAVISync::loadCachedAssets(const std::string& knownVersion, AssetFilter keep, std::stop_token cancel,
                                       CachedAssetsCompletion completion) {
  catalogReader_.submit([service = service_, knownVersion, keep = std::move(keep), cancel = std::move(cancel),
                         completion = std::move(completion)](std::stop_token stop) -> MainQueue::Job {
    // A read that a later one has replaced is not worth its parse.
    if (cancel.stop_requested() || stop.stop_requested()) return {};
    auto read = std::make_shared<Result<ZAVICachedAssets, ZAVISyncFailure>>(service->cachedAssets(knownVersion, keep));
    // Dropped here rather than on the main thread, where freeing a large catalog is felt.
    if (cancel.stop_requested()) return {};
    return [completion, cancel, read] {
      if (!cancel.stop_requested()) completion(std::move(*read));
    };
  });
}

}  // namespace pellowynd
