/*
 * Moves each decoded entry's lists into the shared list, which finish closes before handing it out
 * read-only.
 */
#include "assets/ZAVICompactCatalog.h"

namespace pellowynd {

void ZAVICompactCatalog::add(ZAVINormalizedAsset&& asset) {
  // Views the string inside asset, so that string must stay unmoved until the add returns.
  std::optional<std::string_view> audio;
  if (asset.audioRelativePath) audio = *asset.audioRelativePath;
  list_->add(CompactAssetList::Entry{asset.id, asset.relativePath, audio, std::move(asset.attribution),
                                     std::move(asset.categories), std::move(asset.characters)});
}

std::shared_ptr<const CompactAssetList> ZAVICompactCatalog::finish() {
  list_->finish();
  // Shares ownership with list_, so a later add or clear would change what readers hold.
  return list_;
}

}  // namespace pellowynd
