#include "core/catalog/DefaultCatalogLoader.h"

#include "core/catalog/AssetCatalog.h"

namespace pellowynd {

namespace {
// Exists and holds no entries, so a folder that is not configured scans to nothing.
const std::filesystem::path kNoFolder = "/dev/null";
}  // namespace

DefaultCatalogLoader::DefaultCatalogLoader(std::optional<std::filesystem::path> resourceFolder,
                                           Logger& logger)
    : resourceFolder_(std::move(resourceFolder)), logger_(logger) {}

std::vector<TovrelAsset> DefaultCatalogLoader::load(
    const std::optional<std::filesystem::path>& localDirectory) {
  const auto zavi = resourceFolder_ ? *resourceFolder_ / "ZAVI" : kNoFolder;
  return AssetCatalog::load(zavi, localDirectory.value_or(kNoFolder), logger_, &cache_);
}

}  // namespace pellowynd
