/*
 * Packs assets into one shared compact list, notes the indexes of those that pass a test, and
 * rebuilds just those on demand.
 */
#include "core/services/ZAVISyncing.h"

namespace pellowynd {

std::vector<TovrelAsset> ZAVICachedAssets::assets() const {
  std::vector<TovrelAsset> result;
  result.reserve(kept.size());
  for (const auto index : kept) result.push_back(list->asset(index));
  return result;
}

ZAVICachedAssets ZAVICachedAssets::of(const std::vector<TovrelAsset>& assets,
                                      const std::function<bool(const TovrelAsset&)>& keep) {
  auto list = std::make_shared<CompactAssetList>();
  ZAVICachedAssets read;
  read.total = assets.size();
  for (const auto& asset : assets) {
    // Taken before add(), so size() is this asset's own index: with only the second of three
    // assets kept, kept is {1} and total 3.
    if (keep(asset)) read.kept.push_back(static_cast<std::uint32_t>(list->size()));
    list->add(asset);
  }
  list->finish();
  read.list = std::move(list);
  return read;
}

}  // namespace pellowynd
