// The asset catalog that reactions and the persistent rotation choose from, and the choice of
// the persistent-mode asset.
#include <algorithm>
#include <iterator>
#include <utility>
#include <set>

#include "core/coordinator/AppCoordinator.h"
#include "core/support/FileUrl.h"

namespace pellowynd {

namespace {

// Below this many assets a vector is freed where it is dropped.
constexpr std::size_t kReleasedElsewhereFrom = 1024;

}  // namespace

AppCoordinator::CatalogFilter AppCoordinator::catalogFilter() const {
  const TovrelSettings& s = settings();
  const auto categoryList = normalizedTagList(s.selectedCategories);
  const auto characterList = normalizedTagList(s.selectedCharacters);
  return CatalogFilter{s.suggestiveEnabled,
                       std::set<std::string>(categoryList.begin(), categoryList.end()),
                       std::set<std::string>(characterList.begin(), characterList.end())};
}

bool AppCoordinator::reloadCatalog() {
  const TovrelSettings& s = settings();
  const CatalogFilter filter = catalogFilter();
  const auto passes = [&filter](const TovrelAsset& asset) {
    return assetMatches(asset, filter.suggestiveEnabled, filter.categories, filter.characters);
  };
  // A folder text that is not a local file URL names no folder.
  const std::optional<std::filesystem::path> localFolder =
      s.localAssetDirectory ? pathFromFileUrlText(*s.localAssetDirectory) : std::nullopt;
  std::vector<TovrelAsset> folder;
  for (auto& asset : d_.loader->load(localFolder)) {
    if (passes(asset)) folder.push_back(std::move(asset));
  }
  bool changed = folder != catalog_.folderAssets();
  release(changed ? catalog_.replaceFolderAssets(std::move(folder)) : std::move(folder));
  // Synced assets that the new selections leave out go at once; those they let in come with
  // the read.
  if (syncedFilter_ && *syncedFilter_ != filter &&
      catalog_.retainSynced(filter.suggestiveEnabled, filter.categories, filter.characters) > 0)
    changed = true;
  syncedChangedInReload_ = false;
  readSyncedCatalog(filter);
  return changed || syncedChangedInReload_;
}

void AppCoordinator::readSyncedCatalog(const CatalogFilter& filter) {
  cancelSlot(catalogSlot_);
  if (!d_.zaviSync) {
    installSyncedAssets(catalogSlot_.generation, filter, fail(ZAVISyncFailure::notConfigured()), true);
    return;
  }
  const std::int64_t generation = catalogSlot_.generation;
  catalogSlot_.job.emplace();
  // The version read last says nothing about what passes other selections.
  const std::string known = syncedFilter_ == filter ? syncedVersion_ : std::string();
  const auto requesting = std::make_shared<bool>(true);
  d_.zaviSync->loadCachedAssets(
      known,
      [filter](const TovrelAsset& asset) {
        return assetMatches(asset, filter.suggestiveEnabled, filter.categories, filter.characters);
      },
      catalogSlot_.job->get_token(),
      [weak = weak_from_this(), generation, filter, requesting](Result<ZAVICachedAssets, ZAVISyncFailure> read) {
        if (auto self = weak.lock()) self->installSyncedAssets(generation, filter, std::move(read), *requesting);
      });
  *requesting = false;
}

void AppCoordinator::installSyncedAssets(std::int64_t generation, const CatalogFilter& filter,
                                         Result<ZAVICachedAssets, ZAVISyncFailure> read, bool synchronous) {
  // A newer read is on its way; this one may already show a retired version.
  if (catalogSlot_.generation != generation) return;
  catalogSlot_.job.reset();
  if (read.ok() && read.value().unchanged) return;
  ZAVICachedAssets synced;
  if (read.ok()) synced = std::move(read).value();
  d_.state->setZaviAssetCount(static_cast<std::int64_t>(synced.total));
  // A published version lives in a folder of its own, so another version has other assets; a
  // library that does not name its versions is compared asset by asset.
  const bool changed = synced.version.empty() || syncedVersion_.empty()
                           ? !catalog_.syncedEquals(synced.list, synced.kept)
                           : synced.version != syncedVersion_ || syncedFilter_ != filter;
  syncedVersion_ = std::move(synced.version);
  syncedFilter_ = filter;
  if (changed) catalog_.replaceSynced(std::move(synced.list), std::move(synced.kept));
  if (synchronous) {
    syncedChangedInReload_ = syncedChangedInReload_ || changed;
    return;
  }
  if (!started_) return;
  if (changed) showSyncedAssets();
  if (const auto waiting = std::exchange(reactionAwaitingCatalog_, std::nullopt)) requestReaction(*waiting);
}

void AppCoordinator::showSyncedAssets() {
  // As after a sync that changed the library: what is on screen stays while the catalog still
  // holds it.
  reactionSequences_.clear();
  bool replaced = false;
  if (current_ && !catalog_.contains(current_->asset)) {
    if (settings().mode == TovrelMode::zavi) {
      hideReaction(true);
    } else {
      current_.reset();
      replaced = true;
    }
  }
  // While the chosen asset decodes, the decode shows its result itself.
  if (!current_ && settings().mode == TovrelMode::persistent && showNextAsset(std::nullopt)) replaced = true;
  updatePresentation(replaced);
}

void AppCoordinator::release(std::vector<TovrelAsset> assets) {
  if (assets.size() < kReleasedElsewhereFrom) return;
  // Freeing a large catalog's strings and paths takes longer than a frame.
  releaser_.submit([held = std::make_shared<std::vector<TovrelAsset>>(std::move(assets))](std::stop_token) {
    held->clear();
    held->shrink_to_fit();
    return MainQueue::Job{};
  });
}

std::size_t AppCoordinator::visitRotationCandidates(
    const std::optional<TovrelAsset>& previous, std::size_t from,
    const std::function<bool(const TovrelAsset&)>& visit) const {
  const std::size_t n = catalog_.size();
  const auto at = previous ? catalog_.find(*previous) : std::nullopt;
  if (at) {
    // The assets after it, then those before it, then itself.
    for (std::size_t step = from; step < n; ++step) {
      if (visit(catalog_.asset((*at + 1 + step) % n))) return step;
    }
    return n;
  }
  // Every synced asset in catalog order, then every local one.
  std::size_t step = 0;
  for (const auto source : {AssetSource::zavi, AssetSource::local}) {
    for (std::size_t i = 0; i < n; ++i) {
      if (catalog_.source(i) != source) continue;
      if (step >= from && visit(catalog_.asset(i))) return step;
      ++step;
    }
  }
  return std::max(step, from);
}

bool AppCoordinator::showNextAsset(const std::optional<TovrelAsset>& previous) {
  rotationSearch_ = RotationSearch{previous, 0};
  return continueRotationSearch(std::nullopt);
}

bool AppCoordinator::continueRotationSearch(std::optional<DecodedAsset> fresh) {
  if (!rotationSearch_) return false;
  const std::optional<Size> largest = largestReactionPixelSize();
  std::optional<CurrentAsset> chosen;
  std::optional<std::filesystem::path> waitFor;
  // The catalog as it is now: a search that waited across a catalog change goes on in the new one.
  rotationSearch_->next =
      visitRotationCandidates(rotationSearch_->previous, rotationSearch_->next, [&](const TovrelAsset& candidate) {
        if (failedAssetFiles_.contains(candidate.fileURL)) return false;
        std::optional<AnimatedImageSequence> sequence;
        // A sequence too large for the cache comes straight from its decode.
        if (fresh && fresh->file == candidate.fileURL) sequence = std::move(fresh->sequence);
        if (!sequence) sequence = reactionSequences_.find(candidate.fileURL, largest);
        // A reaction's sequence still decoding: the rotation shows only whole ones.
        if (sequence && sequence->isDecoding()) sequence.reset();
        if (sequence) {
          chosen = CurrentAsset{candidate, std::move(*sequence)};
        } else {
          waitFor = candidate.fileURL;
        }
        return true;
      });
  if (waitFor) {
    // Waits for this file's decode, the one already running or a new one.
    decodeRotationAsset(*waitFor, largest);
    return false;
  }
  rotationSearch_.reset();
  if (chosen) {
    errorStatus_.reset();
    current_ = std::move(chosen);
    prefetchAfter(current_->asset);
    return true;
  }
  current_.reset();
  errorStatus_ = catalog_.empty() ? "No tovrel assets available" : "No valid tovrel images could be decoded";
  return true;
}

void AppCoordinator::prefetchAfter(const TovrelAsset& shown) {
  if (settings().mode != TovrelMode::persistent) return;
  const std::optional<Size> largest = largestReactionPixelSize();
  visitRotationCandidates(shown, 0, [&](const TovrelAsset& candidate) {
    if (candidate == shown) return true;
    if (failedAssetFiles_.contains(candidate.fileURL)) return false;
    if (!reactionSequences_.contains(candidate.fileURL, largest)) decodeRotationAsset(candidate.fileURL, largest);
    return true;
  });
}

void AppCoordinator::decodeRotationAsset(const std::filesystem::path& file, const std::optional<Size>& largest) {
  if (rotationDecode_ && rotationDecode_->file == file && rotationDecode_->largest == largest) return;
  const std::uint64_t id = ++rotationDecodeCount_;
  rotationDecode_ = RotationDecode{file, largest, id};
  d_.reactionDecoder->decode(
      file, largest,
      [weak = weak_from_this(), queue = d_.mainQueue, id](Result<AnimatedImageSequence, AnimatedImageError> result) {
        const auto deliver = [weak, queue, id](Result<AnimatedImageSequence, AnimatedImageError> outcome) {
          queue->post([weak, id, outcome = std::move(outcome)]() mutable {
            if (auto self = weak.lock()) self->finishRotationDecode(id, std::move(outcome));
          });
        };
        if (!result.ok() || !result.value().isDecoding()) return deliver(std::move(result));
        // The rotation shows only whole sequences: a file that fails on a later frame is skipped.
        auto sequence = std::make_shared<AnimatedImageSequence>(std::move(result).value());
        const std::shared_ptr<FrameFeed> feed = sequence->feed;
        feed->whenSettled([deliver, sequence](std::optional<AnimatedImageError> error) {
          if (error) return deliver(fail(*error));
          sequence->catchUp();
          deliver(std::move(*sequence));
        });
      });
}

void AppCoordinator::finishRotationDecode(std::uint64_t id, Result<AnimatedImageSequence, AnimatedImageError> result) {
  if (!rotationDecode_ || rotationDecode_->id != id) return;
  const RotationDecode decode = *rotationDecode_;
  rotationDecode_.reset();
  if (!started_) return;
  std::optional<DecodedAsset> fresh;
  if (result.ok()) {
    reactionSequences_.insert(decode.file, result.value(), decode.largest);
    fresh = DecodedAsset{decode.file, std::move(result).value()};
  } else {
    failedAssetFiles_.insert(decode.file);
  }
  // The search that waited for this decode shows what it found.
  if (rotationSearch_ && continueRotationSearch(std::move(fresh))) updatePresentation(true);
}

void AppCoordinator::replaceCurrentAsset() {
  current_.reset();
  if (settings().mode == TovrelMode::persistent) {
    showNextAsset(std::nullopt);
  } else {
    cancelRotationSearch();
  }
}

void AppCoordinator::cancelRotationSearch() {
  rotationSearch_.reset();
  rotationDecode_.reset();
}

}  // namespace pellowynd
