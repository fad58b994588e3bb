#include "assets/ZAVIAssetSyncService.h"

#include <sys/stat.h>

#include "assets/Digest.h"
#include "assets/ZAVILibraryLock.h"
#include "assets/ZAVICompactCatalog.h"
#include "assets/ZAVILibraryVersions.h"
#include "assets/ZAVIRecords.h"
#include "assets/ZAVISyncOperation.h"
#include "core/support/RegularFile.h"
#include "core/support/ServiceHost.h"

namespace fs = std::filesystem;

namespace pellowynd {
namespace {

// The library's state is a few dates and counts.
constexpr std::int64_t kMaximumSyncStateSize = 64 * 1024;

// The library lives in the user's folder, where anything may stand in for one of its files: a
// FIFO would block and a link to a device would never end, so only a regular file under the cap
// is read.
Result<std::string, ZAVISyncFailure> readWhole(const fs::path& file, std::int64_t limit) {
  auto bytes = readRegularFileUpTo(file, limit);
  if (!bytes) return fail(ZAVISyncFailure::file(bytes.error().errorCode(), file.string()));
  return std::string(bytes.value().begin(), bytes.value().end());
}

std::optional<ZAVISyncState> currentSyncState(const fs::path& versionFolder) {
  const auto bytes = readWhole(versionFolder / "sync-state.json", kMaximumSyncStateSize);
  if (!bytes) return std::nullopt;
  auto state = ZAVISyncState::decode(bytes.value());
  if (!state) return std::nullopt;
  return state.value();
}

}  // namespace

struct ZAVIAssetSyncService::KeptCatalog {
  fs::path folder;
  FileIdentity identity;
  std::string version;
  std::shared_ptr<const CompactAssetList> entries;
};

ZAVIAssetSyncService::ZAVIAssetSyncService(ZAVISyncConfiguration configuration)
    : configuration_(std::move(configuration)) {}

ZAVIAssetSyncService::~ZAVIAssetSyncService() {
  {
    std::lock_guard guard(mutex_);
    if (inFlight_) inFlight_->stop.request_stop();
  }
  if (worker_.joinable()) worker_.join();
}

std::string ZAVIAssetSyncService::hexString(std::string_view bytes) {
  return sha256Hex(bytes);
}

bool ZAVIAssetSyncService::isConfigured() const {
  return !isUnconfiguredHost(configuration_.hosts.apiHost) && !isUnconfiguredHost(configuration_.hosts.assetHost);
}

Result<ZAVISyncResult, ZAVISyncFailure> ZAVIAssetSyncService::sync(bool force, std::stop_token cancel) {
  if (!isConfigured()) return fail(ZAVISyncFailure::notConfigured());
  std::unique_lock lock(mutex_);
  // An operation that every caller has left is drained before anything new starts, so that
  // two operations never write to the root at once. Its stop is already requested, so this
  // wait is short; it does not give way to this caller's own cancellation, which still gets
  // the fresh-cache answer when there is one.
  while (inFlight_ && inFlight_->waiterCount == 0) {
    const auto abandoned = inFlight_;
    changed_.wait(lock, [&] { return abandoned->finished; });
    configuration_.limiter->clearExceeded();
    if (inFlight_ == abandoned) inFlight_.reset();
  }

  if (!force && !inFlight_ && hasFreshCache()) return ZAVISyncResult{0, true};

  std::shared_ptr<Operation> operation;
  if (!inFlight_) {
    auto started = startOperation();
    if (!started) return fail(started.error());
    operation = std::move(started).value();
    inFlight_ = operation;
  } else {
    operation = inFlight_;
    ++operation->waiterCount;
  }

  const bool ended = changed_.wait(lock, cancel, [&] { return operation->finished; });
  releaseWaiter(operation);
  if (!ended) return fail(ZAVISyncFailure::cancelled());
  return *operation->outcome;
}

Result<std::shared_ptr<ZAVIAssetSyncService::Operation>, ZAVISyncFailure>
ZAVIAssetSyncService::startOperation() {
  try {
    // Another process syncing this root would have its staging folder swept away and could
    // publish over this one; the lock keeps the root to one sync until this operation ends.
    auto libraryLock = ZAVILibraryLock::acquire(configuration_.root);
    if (!libraryLock) return fail(libraryLock.error());
    if (auto prepared = prepareRoot(configuration_.root); !prepared) return fail(prepared.error());
    auto operation = std::make_shared<Operation>();
    operation->id = makeVersionKey();
    operation->waiterCount = 1;
    ZAVIOperationInputs inputs{configuration_.root,           configuration_.session,
                               configuration_.limiter,        configuration_.hosts,
                               configuration_.images,         configuration_.logger,
                               configuration_.now(),          configuration_.publishHook,
                               configuration_.validationHook, configuration_.pruneHook};
    // The previous worker has already handed over its outcome; joining only reaps the thread.
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread(
        [this, operation, inputs = std::move(inputs), held = std::move(libraryLock).value()]() mutable {
          Result<ZAVISyncResult, ZAVISyncFailure> outcome = fail(ZAVISyncFailure::cancelled());
          try {
            outcome = runOperation(inputs, operation->stop.get_token());
          } catch (...) {
            // An exception leaving this thread would end the whole application.
            outcome = fail(failureOfCurrentException());
          }
          // Released before any caller wakes, so that a caller's next sync finds the root free.
          held.release();
          finish(operation, std::move(outcome));
        });
    return operation;
  } catch (...) {
    // Running out of memory or threads fails this caller; nothing has started.
    return fail(failureOfCurrentException());
  }
}

void ZAVIAssetSyncService::releaseWaiter(const std::shared_ptr<Operation>& operation) {
  if (inFlight_ != operation) return;
  if (--operation->waiterCount == 0) operation->stop.request_stop();
}

void ZAVIAssetSyncService::finish(const std::shared_ptr<Operation>& operation,
                                  Result<ZAVISyncResult, ZAVISyncFailure> outcome) {
  {
    std::lock_guard guard(mutex_);
    configuration_.limiter->clearExceeded();
    if (inFlight_ == operation) inFlight_.reset();
    operation->outcome = std::move(outcome);
    operation->finished = true;
  }
  changed_.notify_all();
}

std::optional<ZAVIAssetSyncService::InFlightState> ZAVIAssetSyncService::inFlight() const {
  std::lock_guard guard(mutex_);
  if (!inFlight_) return std::nullopt;
  return InFlightState{inFlight_->id, inFlight_->waiterCount};
}

Result<std::shared_ptr<const ZAVIAssetSyncService::KeptCatalog>, ZAVISyncFailure>
ZAVIAssetSyncService::currentCatalog() const {
  std::lock_guard guard(catalogMutex_);
  const auto folder = currentVersionDirectory(configuration_.root);
  if (!folder) {
    keptCatalog_.reset();
    return fail(folder.error());
  }
  const fs::path file = folder.value() / "catalog.json";
  if (keptCatalog_ && keptCatalog_->folder == folder.value() && regularFileIdentity(file) == keptCatalog_->identity)
    return keptCatalog_;
  // Whatever the read gives, the entries kept so far no longer describe the file.
  keptCatalog_.reset();
  auto kept = std::make_shared<KeptCatalog>();
  kept->folder = folder.value();
  ZAVICompactCatalog entries(kept->folder);
  {
    // The text lives only while it is parsed, and is never copied: at the bound it is 25 MiB.
    const auto bytes = readRegularFileUpTo(file, static_cast<std::int64_t>(kZAVIMaximumCatalogSize), &kept->identity);
    if (!bytes) return fail(ZAVISyncFailure::file(bytes.error().errorCode(), file.string()));
    const std::string_view text(reinterpret_cast<const char*>(bytes.value().data()), bytes.value().size());
    if (const auto decoded = ZAVINormalizedCatalogDecoder::decodeInto(text, entries); !decoded)
      return fail(ZAVISyncFailure::decoding(decoded.error()));
  }
  kept->entries = entries.finish();
  const FileIdentity& id = kept->identity;
  kept->version = kept->folder.string();
  for (const std::int64_t part : {static_cast<std::int64_t>(id.device), static_cast<std::int64_t>(id.inode), id.size,
                                  id.modifiedNanoseconds})
    kept->version.append(":").append(std::to_string(part));
  keptCatalog_ = kept;
  return std::shared_ptr<const KeptCatalog>(std::move(kept));
}

Result<std::vector<TovrelAsset>, ZAVISyncFailure> ZAVIAssetSyncService::cachedAssets() const {
  auto read = cachedAssets(std::string(), [](const TovrelAsset&) { return true; });
  if (!read) return fail(read.error());
  return read.value().assets();
}

Result<ZAVICachedAssets, ZAVISyncFailure> ZAVIAssetSyncService::cachedAssets(
    const std::string& knownVersion, const ZAVISyncing::AssetFilter& keep) const {
  const auto catalog = currentCatalog();
  if (!catalog) return fail(catalog.error());
  const KeptCatalog& kept = *catalog.value();
  ZAVICachedAssets read;
  read.version = kept.version;
  if (!knownVersion.empty() && knownVersion == kept.version) {
    read.unchanged = true;
    return read;
  }
  const CompactAssetList& entries = *kept.entries;
  read.total = entries.size();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (keep(entries.asset(i))) read.kept.push_back(static_cast<std::uint32_t>(i));
  }
  read.kept.shrink_to_fit();
  read.list = kept.entries;
  return read;
}

std::optional<std::chrono::system_clock::time_point> ZAVIAssetSyncService::lastSuccessfulSync() const {
  const auto folder = currentVersionDirectory(configuration_.root);
  if (!folder) return std::nullopt;
  const auto state = currentSyncState(folder.value());
  if (!state) return std::nullopt;
  return state->lastSuccess;
}

bool ZAVIAssetSyncService::hasFreshCache() const {
  const auto folder = currentVersionDirectory(configuration_.root);
  if (!folder) return false;
  struct stat info {};
  if (::stat((folder.value() / "catalog.json").c_str(), &info) != 0) return false;
  const auto state = currentSyncState(folder.value());
  if (!state) return false;
  const double age = std::chrono::duration<double>(configuration_.now() - state->lastSuccess).count();
  return age >= 0 && age <= kFreshCacheSeconds;
}

}  // namespace pellowynd
