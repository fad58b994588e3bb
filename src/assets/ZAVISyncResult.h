#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

#include "core/services/ZAVISyncError.h"

namespace pellowynd {

// The outcome of one sync. `usedCachedCatalog` is true only when the fresh cache answered, and
// then nothing was downloaded.
struct ZAVISyncResult {
  std::int64_t downloadedAssetCount = 0;
  bool usedCachedCatalog = false;

  friend bool operator==(const ZAVISyncResult&, const ZAVISyncResult&) = default;
};

// Where publication calls its hook.
enum class ZAVIPublishStep { versionReady, beforeAtomicSwitch };

// Where image validation calls its hook.
enum class ZAVIValidationStep { beforeEagerDecode };

// The three hooks of the sync. The application installs ones that do nothing; tests use them to
// fail or stop the process at exact points. They may be called from any thread.
using ZAVIPublishHook = std::function<std::optional<ZAVISyncFailure>(ZAVIPublishStep)>;
using ZAVIValidationHook = std::function<void(ZAVIValidationStep)>;
using ZAVIPruneHook = std::function<std::optional<ZAVISyncFailure>(const std::filesystem::path&)>;

}  // namespace pellowynd
