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

std::vector<TovrelAsset> AppCoordinator::rotationCandidates(const std::optional<TovrelAsset>& previous) const {
  std::vector<TovrelAsset> candidates;
  const auto& assets = catalog_.assets;
  const auto at = previous ? std::find(assets.begin(), assets.end(), *previous) : assets.end();
  if (at != assets.end()) {
    candidates.insert(candidates.end(), std::next(at), assets.end());
    candidates.insert(candidates.end(), assets.begin(), at);
    candidates.push_back(*at);
  } else {
    for (const auto source : {AssetSource::zavi, AssetSource::local}) {
      for (const auto& asset : assets) {
        if (asset.source == source) candidates.push_back(asset);
      }
    }
  }
  return candidates;
}

bool AppCoordinator::showNextAsset(const std::optional<TovrelAsset>& previous) {
  rotationSearch_ = RotationSearch{rotationCandidates(previous), 0};
  return continueRotationSearch(std::nullopt);
}

bool AppCoordinator::continueRotationSearch(std::optional<DecodedAsset> fresh) {
  if (!rotationSearch_) return false;
  const std::optional<Size> largest = largestReactionPixelSize();
  auto& search = *rotationSearch_;
  for (; search.next < search.candidates.size(); ++search.next) {
    const TovrelAsset& candidate = search.candidates[search.next];
    if (failedAssetFiles_.contains(candidate.fileURL)) continue;
    std::optional<AnimatedImageSequence> sequence;
    // A sequence too large for the cache comes straight from its decode.
    if (fresh && fresh->file == candidate.fileURL) sequence = std::move(fresh->sequence);
    if (!sequence) sequence = reactionSequences_.find(candidate.fileURL, largest);
    // A reaction's sequence still decoding: the rotation shows only whole ones.
    if (sequence && sequence->isDecoding()) sequence.reset();
    if (sequence) {
      TovrelAsset chosen = candidate;
      rotationSearch_.reset();
      errorStatus_.reset();
      current_ = CurrentAsset{std::move(chosen), std::move(*sequence)};
      prefetchAfter(current_->asset);
      return true;
    }
    // Waits for this file's decode, the one already running or a new one.
    decodeRotationAsset(candidate.fileURL, largest);
    return false;
  }
  rotationSearch_.reset();
  current_.reset();
  errorStatus_ = catalog_.assets.empty() ? "No tovrel assets available" : "No valid tovrel images could be decoded";
  return true;
}

void AppCoordinator::prefetchAfter(const TovrelAsset& shown) {
  if (settings().mode != TovrelMode::persistent) return;
  const std::optional<Size> largest = largestReactionPixelSize();
  for (const TovrelAsset& candidate : rotationCandidates(shown)) {
    if (candidate == shown) return;
    if (failedAssetFiles_.contains(candidate.fileURL)) continue;
    if (!reactionSequences_.contains(candidate.fileURL, largest)) decodeRotationAsset(candidate.fileURL, largest);
    return;
  }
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

void AppCoordinator::cancelRotationSearch() {
  rotationSearch_.reset();
  rotationDecode_.reset();
}

}  // namespace pellowynd
