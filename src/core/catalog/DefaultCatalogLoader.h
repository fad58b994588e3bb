#pragma once

#include <filesystem>
#include <optional>

#include "core/catalog/AssetCatalogLoading.h"
#include "core/catalog/FolderAssetCache.h"
#include "core/support/Logger.h"

namespace pellowynd {

// Scans the resource folder's "ZAVI" library and the user's optional local folder. Every settings
// commit reloads the catalog, so the assets are kept between loads and only the sidecars that
// changed are read again.
class DefaultCatalogLoader final : public AssetCatalogLoading {
 public:
  // `resourceFolder`: the application's resources, none when they could not be found.
  DefaultCatalogLoader(std::optional<std::filesystem::path> resourceFolder, Logger& logger);

  std::vector<TovrelAsset> load(const std::optional<std::filesystem::path>& localDirectory) override;

 private:
  std::optional<std::filesystem::path> resourceFolder_;
  Logger& logger_;
  FolderAssetCache cache_;
};

}  // namespace pellowynd
