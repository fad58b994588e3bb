#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/catalog/CompactAssetList.h"
#include "core/catalog/TovrelAsset.h"
#include "core/services/ZAVISyncError.h"
#include "core/support/Result.h"

namespace pellowynd {

// The synchronised reaction-asset library.
//
// Asynchronous operations of the services (this sync, the character artwork download) share
// one pattern:
// - the call returns at once; the work runs on a thread of the service, never the main thread;
// - the completion runs exactly once, on the main thread, through MainQueue::post;
// - the stop token cancels: the work stops promptly (quitting never waits on the network) and
//   the completion then receives a cancellation failure, unless the work had already ended;
// - the caller owns nothing to join; a completion that outlives its caller must hold it weakly.
// What a read of the current version's catalog gave.
struct ZAVICachedAssets {
  // Names the catalog that was read (its folder and the state of its file), so that a reader
  // learns whether it changed since; empty where the library cannot tell.
  std::string version;
  std::size_t total = 0;  // every asset of the catalog, before the filter
  // The catalog's assets, finished and shared rather than copied: at the bound they are 83,742.
  std::shared_ptr<const CompactAssetList> list;
  std::vector<std::uint32_t> kept;  // the list's indices of those the filter kept, in catalog order
  bool unchanged = false;           // the version was the known one: nothing else is filled in

  // The kept assets, each made whole.
  std::vector<TovrelAsset> assets() const;
  // A read of `assets` (a library that holds them as they are) through `keep`.
  static ZAVICachedAssets of(const std::vector<TovrelAsset>& assets, const std::function<bool(const TovrelAsset&)>& keep);
};

class ZAVISyncing {
 public:
  using Completion = std::function<void(const Status<ZAVISyncFailure>&)>;
  using AssetFilter = std::function<bool(const TovrelAsset&)>;
  using CachedAssetsCompletion = std::function<void(Result<ZAVICachedAssets, ZAVISyncFailure>)>;

  virtual ~ZAVISyncing() = default;

  // The current version's assets in catalog order. Synchronous: a catalog at its size bound takes
  // a second and more, so the main thread asks through loadCachedAssets.
  virtual Result<std::vector<TovrelAsset>, ZAVISyncFailure> cachedAssets() const = 0;
  // The current version's assets that pass `keep`, for the main thread. The completion runs
  // once on the main thread, unless `cancel` fired first; when the catalog read is still
  // `knownVersion` it says only that. `keep` may run on another thread. This form reads at once
  // and completes before it returns; a library whose catalog can be large reads it elsewhere.
  virtual void loadCachedAssets(const std::string& knownVersion, AssetFilter keep, std::stop_token cancel,
                                CachedAssetsCompletion completion) {
    (void)knownVersion;
    auto cached = cachedAssets();
    if (cancel.stop_requested()) return;
    if (!cached.ok()) return completion(fail(cached.error()));
    completion(ZAVICachedAssets::of(cached.value(), keep));
  }
  // When the current version was last synchronised; none without a valid current version.
  virtual std::optional<std::chrono::system_clock::time_point> lastSuccessfulSync() const = 0;
  // Unless `force`, a library synchronised less than a day ago succeeds at once without network
  // access. Otherwise starts the one sync operation, or joins the one running.
  virtual void sync(bool force, std::stop_token cancel, Completion completion) = 0;
  // Whether the build names a service to sync with. Without one a sync fails at once, and
  // nothing starts one on its own.
  virtual bool isConfigured() const { return true; }
};

}  // namespace pellowynd
