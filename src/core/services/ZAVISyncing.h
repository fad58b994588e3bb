#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <vector>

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
class ZAVISyncing {
 public:
  using Completion = std::function<void(const Status<ZAVISyncFailure>&)>;

  virtual ~ZAVISyncing() = default;

  // The current version's assets in catalog order. Synchronous; may be called on the main thread.
  virtual Result<std::vector<TovrelAsset>, ZAVISyncFailure> cachedAssets() const = 0;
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
