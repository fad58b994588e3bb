#pragma once

#include <filesystem>
#include <optional>
#include <vector>

#include "core/catalog/TovrelAsset.h"

namespace pellowynd {

// Reads the reaction assets of the application's resource folder and the user's local folder.
class AssetCatalogLoading {
 public:
  virtual ~AssetCatalogLoading() = default;
  // Never fails: whatever cannot be read is simply not in the list.
  virtual std::vector<TovrelAsset> load(const std::optional<std::filesystem::path>& localDirectory) = 0;
};

}  // namespace pellowynd
