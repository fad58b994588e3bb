// The asset catalog that reactions and the persistent rotation choose from, and the choice of
// the persistent-mode asset.
#include <algorithm>
#include <set>

#include "core/coordinator/AppCoordinator.h"
#include "core/support/FileUrl.h"

namespace pellowynd {

void AppCoordinator::reloadCatalog() {
  const TovrelSettings& s = settings();
  // A folder text that is not a local file URL names no folder.
  const std::optional<std::filesystem::path> localFolder =
      s.localAssetDirectory ? pathFromFileUrlText(*s.localAssetDirectory) : std::nullopt;
  std::vector<TovrelAsset> folder = d_.loader->load(localFolder);
  std::vector<TovrelAsset> synced;
  if (d_.zaviSync) {
    auto cached = d_.zaviSync->cachedAssets();
    if (cached.ok()) synced = std::move(cached).value();
  }
  d_.state->setZaviAssetCount(static_cast<std::int64_t>(synced.size()));

  const auto categoryList = normalizedTagList(s.selectedCategories);
  const auto characterList = normalizedTagList(s.selectedCharacters);
  const std::set<std::string> categories(categoryList.begin(), categoryList.end());
  const std::set<std::string> characters(characterList.begin(), characterList.end());
  AssetCatalog next;
  next.assets.reserve(synced.size() + folder.size());
  for (auto* list : {&synced, &folder}) {
    for (auto& asset : *list) {
      if (assetMatches(asset, s.suggestiveEnabled, categories, characters))
        next.assets.push_back(std::move(asset));
    }
  }
  catalog_ = std::move(next);
}

std::size_t AppCoordinator::visitRotationCandidates(
    const std::optional<TovrelAsset>& previous, std::size_t from,
    const std::function<bool(const TovrelAsset&)>& visit) const {
  const auto& assets = catalog_.assets;
  const std::size_t n = assets.size();
  const auto at = previous ? std::find(assets.begin(), assets.end(), *previous) : assets.end();
  if (at != assets.end()) {
    // The assets after it, then those before it, then itself.
    const auto i = static_cast<std::size_t>(at - assets.begin());
    for (std::size_t step = from; step < n; ++step) {
      if (visit(assets[(i + 1 + step) % n])) return step;
    }
    return n;
  }
  // Every synced asset in catalog order, then every local one.
  std::size_t step = 0;
  for (const auto source : {AssetSource::zavi, AssetSource::local}) {
    for (const auto& asset : assets) {
      if (asset.source != source) continue;
      if (step >= from && visit(asset)) return step;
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
  errorStatus_ = catalog_.assets.empty() ? "No tovrel assets available" : "No valid tovrel images could be decoded";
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
