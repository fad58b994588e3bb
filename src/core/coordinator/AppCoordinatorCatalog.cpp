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

std::optional<AppCoordinator::CurrentAsset> AppCoordinator::nextAsset(
    const std::optional<TovrelAsset>& previous) {
  std::vector<const TovrelAsset*> candidates;
  const auto& assets = catalog_.assets;
  const auto at = previous ? std::find(assets.begin(), assets.end(), *previous) : assets.end();
  if (at != assets.end()) {
    for (auto it = std::next(at); it != assets.end(); ++it) candidates.push_back(&*it);
    for (auto it = assets.begin(); it != at; ++it) candidates.push_back(&*it);
    candidates.push_back(&*at);
  } else {
    for (const auto source : {AssetSource::zavi, AssetSource::local}) {
      for (const auto& asset : assets) {
        if (asset.source == source) candidates.push_back(&asset);
      }
    }
  }
  for (const TovrelAsset* candidate : candidates) {
    auto found = decoded_.find(candidate->fileURL);
    if (found == decoded_.end()) {
      found = decoded_.emplace(candidate->fileURL, d_.decoder->decode(candidate->fileURL)).first;
    }
    if (found->second.ok()) {
      errorStatus_.reset();
      return CurrentAsset{*candidate, found->second.value()};
    }
  }
  errorStatus_ = assets.empty() ? "No tovrel assets available" : "No valid tovrel images could be decoded";
  return std::nullopt;
}

}  // namespace pellowynd
