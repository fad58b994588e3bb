#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "core/catalog/TovrelAsset.h"
#include "core/support/Logger.h"
#include "core/support/Result.h"

namespace pellowynd {

class FolderAssetCache;

// The reaction assets the engine and the persistent rotation choose from, in catalog order.
struct AssetCatalog {
  std::vector<TovrelAsset> assets;

  friend bool operator==(const AssetCatalog&, const AssetCatalog&) = default;

  // The resource folder's assets (source zavi; the first of an id wins, later ones are logged
  // and skipped) followed by the local folder's (source local; an id already present is
  // replaced in place). Folder scans never fail, so neither does this. With a cache, only the
  // sidecars that changed since the cache's last load are read, and the cache then holds the
  // images of these two folders only.
  static std::vector<TovrelAsset> load(const std::filesystem::path& zaviDirectory,
                                       const std::filesystem::path& localDirectory, Logger& logger,
                                       FolderAssetCache* cache = nullptr);

  // The images of one folder and its non-hidden subfolders, in relative-path order. Images
  // whose sidecar cannot be read or decoded are logged and left out.
  static std::vector<TovrelAsset> scan(const std::filesystem::path& directory, AssetSource source,
                                       Logger& logger, FolderAssetCache* cache = nullptr);

  // Whether image `a` sorts before image `b` of the folder `directory`: by their paths below the
  // folder, lower-cased, in the order of their Unicode scalar values (canonically equivalent
  // paths are equal).
  static bool relativePathOrder(const std::filesystem::path& directory, const std::filesystem::path& a,
                                const std::filesystem::path& b);
};

// An asset built from an image file of a folder and the JSON sidecar beside it (same name,
// extension "json"). Fails with the reason when the sidecar exists but cannot be read or
// decoded. The id and tags are trimmed and lower-cased; folder assets never have a sound.
Result<TovrelAsset, std::string> makeFolderAsset(const std::filesystem::path& fileURL, AssetSource source);

// Each text trimmed of white space and line breaks and lower-cased; empties and duplicates stay.
std::vector<std::string> normalizedTagList(const std::set<std::string>& tags);

// Whether the asset passes the user's selections: suggestive assets only when allowed; an empty
// category or character selection places no constraint. The selections are already normalised.
bool assetMatches(const TovrelAsset& asset, bool suggestiveEnabled, const std::set<std::string>& categories,
                  const std::set<std::string>& characters);

}  // namespace pellowynd
