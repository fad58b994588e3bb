#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/catalog/CompactAssetList.h"
#include "core/catalog/TovrelAsset.h"
#include "core/support/Logger.h"
#include "core/support/Result.h"

namespace pellowynd {

class FolderAssetCache;

// The reaction assets the engine and the persistent rotation choose from, in catalog order: the
// synced library's that pass the user's selections, then the folders'. The library's stay in the
// list its read shared, named by index, and are made whole one at a time where one is needed.
class AssetCatalog {
 public:
  AssetCatalog() = default;
  // A catalog of folder assets alone.
  explicit AssetCatalog(std::vector<TovrelAsset> folderAssets);

  std::size_t size() const { return syncedKept_.size() + folder_.size(); }
  bool empty() const { return size() == 0; }
  std::size_t syncedCount() const { return syncedKept_.size(); }

  TovrelAsset asset(std::size_t index) const;
  AssetSource source(std::size_t index) const;
  std::string_view id(std::size_t index) const;
  bool hasSound(std::size_t index) const;
  // The index of an asset equal to `asset`, the first one.
  std::optional<std::size_t> find(const TovrelAsset& asset) const;
  bool contains(const TovrelAsset& asset) const { return find(asset).has_value(); }

  const std::shared_ptr<const CompactAssetList>& syncedList() const { return synced_; }
  const std::vector<std::uint32_t>& syncedKept() const { return syncedKept_; }
  const std::vector<TovrelAsset>& folderAssets() const { return folder_; }

  // Each returns what it replaced.
  std::vector<TovrelAsset> replaceFolderAssets(std::vector<TovrelAsset> assets);
  void replaceSynced(std::shared_ptr<const CompactAssetList> list, std::vector<std::uint32_t> kept);
  // Leaves out the synced assets that do not pass these selections; returns how many went.
  std::size_t retainSynced(bool suggestiveEnabled, const std::set<std::string>& categories,
                           const std::set<std::string>& characters);
  // Whether the synced part holds just these entries of `list`, asset for asset.
  bool syncedEquals(const std::shared_ptr<const CompactAssetList>& list, const std::vector<std::uint32_t>& kept) const;

  // Differs between any two states of any catalogs, so that what is derived from one state can
  // be kept until the next.
  std::uint64_t revision() const { return revision_; }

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

 private:
  void revise();

  std::shared_ptr<const CompactAssetList> synced_;
  std::vector<std::uint32_t> syncedKept_;
  std::vector<TovrelAsset> folder_;
  std::uint64_t revision_ = 0;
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
