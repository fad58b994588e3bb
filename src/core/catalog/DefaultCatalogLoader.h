#pragma once

#include <filesystem>
#include <optional>

#include "core/catalog/AssetCatalogLoading.h"
#include "core/support/Logger.h"

namespace pellowynd {

// Scans the resource folder's "ZAVI" library and the user's optional local folder.
class DefaultCatalogLoader final : public AssetCatalogLoading {
 public:
  // `resourceFolder`: the application's resources, none when they could not be found.
  DefaultCatalogLoader(std::optional<std::filesystem::path> resourceFolder, Logger& logger);

  std::vector<TovrelAsset> load(const std::optional<std::filesystem::path>& localDirectory) override;

 private:
  std::optional<std::filesystem::path> resourceFolder_;
  Logger& logger_;
};

}  // namespace pellowynd
