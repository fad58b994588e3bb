/*
 * Builds assets from image folders and holds the catalog that joins them with entries of a shared
 * synced list. load scans two folders and merges the results by id; each scan sorts the images and
 * makes an asset from each one and its optional JSON sidecar. The catalog numbers the kept synced
 * entries first and the folder assets after them, and its accessors all translate an index the
 * same way. Replacing either part, or dropping entries from the synced one, gives the catalog a
 * new revision.
 */
#include "core/catalog/AssetCatalog.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <system_error>
#include <unordered_map>

#include "core/catalog/AssetMetadata.h"
#include "core/catalog/FolderAssetCache.h"
#include "core/support/RegularFile.h"
#include "core/support/TextNormalization.h"

namespace pellowynd {

namespace fs = std::filesystem;

namespace {

bool isHidden(const fs::path& path) {
  const auto name = path.filename().string();
  return !name.empty() && name.front() == '.';
}

bool hasImageExtension(const fs::path& path) {
  static const std::set<std::string> kImageExtensions = {".gif", ".png", ".jpg", ".jpeg", ".webp"};
  return kImageExtensions.contains(lowercased(path.extension().string()));
}

// Depth first, each folder's entries in byte order of their names so that the scan does not
// depend on the file system's own order. Unreadable folders are passed over. Symbolic links to
// folders are not followed (they could loop); links to files are taken.
void collectImages(const fs::path& folder, std::vector<fs::path>& images) {
  std::error_code error;
  fs::directory_iterator it(folder, error);
  if (error) return;
  std::vector<fs::directory_entry> entries;
  // An error midway ends the listing of this folder, but the entries gathered so far are still
  // used.
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    if (!isHidden(it->path())) entries.push_back(*it);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  for (const auto& entry : entries) {
    if (entry.is_directory(error) && !entry.is_symlink(error)) {
      collectImages(entry.path(), images);
    } else if (entry.is_regular_file(error) && hasImageExtension(entry.path())) {
      images.push_back(entry.path());
    }
  }
}

// Tags that differ only in case or outer spaces, such as " Cat" and "cat", become one here, while
// normalizedTagList keeps both.
std::set<std::string> normalizedTagSet(const std::set<std::string>& tags) {
  const auto list = normalizedTagList(tags);
  return {list.begin(), list.end()};
}

// A sidecar holds an attribution and a few tags.
constexpr std::int64_t kMaximumSidecarSize = 1 << 20;

Result<std::optional<AssetMetadata>, std::string> readSidecar(const fs::path& image) {
  auto sidecar = image;
  // The extension is replaced, not appended, so "cat.png" and "cat.gif" in one folder share
  // "cat.json".
  sidecar.replace_extension("json");
  std::error_code error;
  // No sidecar is a success without metadata; failure is kept for a sidecar that exists but can't
  // be used.
  if (!fs::exists(sidecar, error)) return std::optional<AssetMetadata>{};
  const auto unreadable = [&sidecar] {
    return "The file " + sidecar.filename().string() + " couldn't be read.";
  };
  // Only a regular file under the cap is read: a folder would read as empty text and be reported
  // as bad JSON, a named pipe would block the catalog reload, a link to a device would never end.
  const auto contents = readRegularFileUpTo(sidecar, kMaximumSidecarSize);
  if (!contents) return fail(unreadable());
  auto decoded = AssetMetadata::decode(std::string_view(
      reinterpret_cast<const char*>(contents.value().data()), contents.value().size()));
  if (!decoded) return fail(decoded.error());
  return std::optional<AssetMetadata>(std::move(decoded).value());
}

}  // namespace

// One entry per tag, in the set's order of the raw texts: "B" sorts before "a", so the result is
// "b", "a".
std::vector<std::string> normalizedTagList(const std::set<std::string>& tags) {
  std::vector<std::string> result;
  result.reserve(tags.size());
  for (const auto& tag : tags) result.push_back(lowercased(trimmedWhitespace(tag)));
  return result;
}

// An unusable sidecar fails the whole asset rather than falling back to defaults, and scan then
// leaves the image out.
Result<TovrelAsset, std::string> makeFolderAsset(const fs::path& fileURL, AssetSource source) {
  auto sidecar = readSidecar(fileURL);
  if (!sidecar) return fail(sidecar.error());
  const std::optional<AssetMetadata>& metadata = sidecar.value();

  TovrelAsset asset;
  asset.fileURL = fileURL;
  // The source comes from the caller; one named in the sidecar is not consulted.
  asset.source = source;
  asset.id = lowercased(fileURL.stem().string());
  if (metadata && metadata->id) {
    const auto trimmed = trimmedWhitespace(*metadata->id);
    // An id of nothing but spaces counts as absent, so the lower-cased file name without its
    // extension stays.
    if (!trimmed.empty()) asset.id = lowercased(trimmed);
  }
  // Only a missing key falls back to the parent folder's name. A present but empty list means no
  // categories.
  if (metadata && metadata->categories) {
    asset.categories = normalizedTagSet(*metadata->categories);
  } else {
    asset.categories = normalizedTagSet({lowercased(fileURL.parent_path().filename().string())});
  }
  if (metadata && metadata->characters) asset.characters = normalizedTagSet(*metadata->characters);
  if (metadata) {
    asset.attribution = metadata->attribution;
    asset.suggestive = metadata->suggestive.value_or(false);
  }
  return asset;
}

namespace {

// What an image of `directory` sorts by: its path below the folder, lower-cased and composed, so
// that a name stored decomposed sorts where its letters belong.
std::string relativeSortKey(const fs::path& directory, const fs::path& image) {
  // Only the length of the folder's path is cut off, without checking that the image lies below
  // it. The min keeps substr from throwing when the image's path is the shorter one.
  const auto prefix = directory.native().size();
  const auto& text = image.native();
  return canonicalComposed(lowercased(std::string_view(text).substr(std::min(prefix, text.size()))));
}

}  // namespace

bool AssetCatalog::relativePathOrder(const fs::path& directory, const fs::path& a, const fs::path& b) {
  return relativeSortKey(directory, a) < relativeSortKey(directory, b);
}

std::vector<TovrelAsset> AssetCatalog::scan(const fs::path& directory, AssetSource source, Logger& logger,
                                            FolderAssetCache* cache) {
  std::vector<fs::path> collected;
  std::error_code error;
  if (!fs::exists(directory, error)) return {};
  collectImages(directory, collected);
  // Each key made once rather than at every comparison.
  std::vector<std::pair<std::string, fs::path>> keyed;
  keyed.reserve(collected.size());
  // std::move is only a cast here; the path is moved inside emplace_back, after its key has been
  // computed.
  for (auto& image : collected) keyed.emplace_back(relativeSortKey(directory, image), std::move(image));
  // Equal keys, as for "A.png" and "a.png", keep the order of collectImages. This matters because
  // load resolves duplicate ids by order.
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<TovrelAsset> assets;
  for (const auto& [_, image] : keyed) {
    auto asset = cache ? cache->asset(image, source) : makeFolderAsset(image, source);
    if (!asset) {
      logger.systemWarning("Skipping asset metadata for " + image.filename().string() + ": " + asset.error());
      continue;
    }
    assets.push_back(std::move(asset).value());
  }
  return assets;
}

// Among ZAVI assets the first with an id wins. A local asset replaces one with the same id in its
// place: ZAVI a, b and local b, c give a, local b, c. Between two local assets with one id, the
// later wins.
std::vector<TovrelAsset> AssetCatalog::load(const fs::path& zaviDirectory, const fs::path& localDirectory,
                                            Logger& logger, FolderAssetCache* cache) {
  std::vector<TovrelAsset> result;
  std::unordered_map<std::string, std::size_t> positions;
  for (auto& asset : scan(zaviDirectory, AssetSource::zavi, logger, cache)) {
    if (positions.contains(asset.id)) {
      logger.systemWarning("Skipping duplicate ZAVI asset ID " + asset.id + " from " +
                           asset.fileURL.filename().string());
      continue;
    }
    // The size before the push is the index the asset is about to get.
    positions.emplace(asset.id, result.size());
    result.push_back(std::move(asset));
  }
  for (auto& asset : scan(localDirectory, AssetSource::local, logger, cache)) {
    if (const auto found = positions.find(asset.id); found != positions.end()) {
      result[found->second] = std::move(asset);
      continue;
    }
    positions.emplace(asset.id, result.size());
    result.push_back(std::move(asset));
  }
  // Both scans share the cache, so this waits until both have made their lookups.
  if (cache) cache->forgetUnused();
  return result;
}

AssetCatalog::AssetCatalog(std::vector<TovrelAsset> folderAssets) : folder_(std::move(folderAssets)) {
  revise();
}

void AssetCatalog::revise() {
  // The counter is shared by all catalogs in the process, so no two revise calls get the same
  // number, even on different threads.
  static std::atomic<std::uint64_t> revisions{0};
  revision_ = ++revisions;
}

// With three kept entries, index 1 goes through syncedKept_[1] to an entry of the shared list, and
// index 4 is folder_[1]. An index past the end throws from at().
TovrelAsset AssetCatalog::asset(std::size_t index) const {
  if (index < syncedKept_.size()) return synced_->asset(syncedKept_[index]);
  return folder_.at(index - syncedKept_.size());
}

AssetSource AssetCatalog::source(std::size_t index) const {
  if (index < syncedKept_.size()) return synced_->source(syncedKept_[index]);
  return folder_.at(index - syncedKept_.size()).source;
}

// The view of a folder asset points into its stored id and must not outlive that asset.
std::string_view AssetCatalog::id(std::size_t index) const {
  if (index < syncedKept_.size()) return synced_->id(syncedKept_[index]);
  return folder_.at(index - syncedKept_.size()).id;
}

bool AssetCatalog::hasSound(std::size_t index) const {
  if (index < syncedKept_.size()) return synced_->hasSound(syncedKept_[index]);
  return folder_.at(index - syncedKept_.size()).audioURL.has_value();
}

// Gives an index that asset() accepts. The synced part is searched first, so its entry wins if an
// equal asset is in both.
std::optional<std::size_t> AssetCatalog::find(const TovrelAsset& wanted) const {
  // Only an asset with the same id can be equal, so few are made whole.
  for (std::size_t k = 0; k < syncedKept_.size(); ++k) {
    const auto entry = syncedKept_[k];
    if (synced_->id(entry) == wanted.id && synced_->asset(entry) == wanted) return k;
  }
  const auto found = std::find(folder_.begin(), folder_.end(), wanted);
  if (found == folder_.end()) return std::nullopt;
  return syncedKept_.size() + static_cast<std::size_t>(found - folder_.begin());
}

std::vector<TovrelAsset> AssetCatalog::replaceFolderAssets(std::vector<TovrelAsset> assets) {
  // After the swap the parameter holds the previous assets, which go back to the caller. Synced
  // indexes stay as they were.
  folder_.swap(assets);
  revise();
  return assets;
}

void AssetCatalog::replaceSynced(std::shared_ptr<const CompactAssetList> list, std::vector<std::uint32_t> kept) {
  // Emptiness must be tested before kept is moved away. An empty selection releases the list, so
  // synced_ may be null and is used only while syncedKept_ has entries.
  synced_ = kept.empty() ? nullptr : std::move(list);
  syncedKept_ = std::move(kept);
  revise();
}

// Only narrows the selection: dropped entries come back only through replaceSynced. Folder assets
// are not filtered, and the revision stays the same when nothing is dropped.
std::size_t AssetCatalog::retainSynced(bool suggestiveEnabled, const std::set<std::string>& categories,
                                       const std::set<std::string>& characters) {
  if (syncedKept_.empty()) return 0;
  // The wanted tags are turned into flags once, before the loop, so that each entry is not
  // compared with the sets of strings again.
  const auto categoryFlags = synced_->flagShared(categories);
  const auto characterFlags = synced_->flagShared(characters);
  const auto before = syncedKept_.size();
  std::erase_if(syncedKept_, [&](std::uint32_t entry) {
    return !synced_->matches(entry, suggestiveEnabled, categoryFlags, characterFlags);
  });
  const auto dropped = before - syncedKept_.size();
  if (dropped > 0) {
    if (syncedKept_.empty()) synced_.reset();
    revise();
  }
  return dropped;
}

bool AssetCatalog::syncedEquals(const std::shared_ptr<const CompactAssetList>& list,
                                const std::vector<std::uint32_t>& kept) const {
  if (kept.size() != syncedKept_.size()) return false;
  // Equal indexes prove equality only within the same list; two empty selections are equal
  // whatever the lists. Otherwise the assets are compared in order, so the same assets in another
  // order count as different.
  if (kept == syncedKept_ && (list == synced_ || kept.empty())) return true;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    if (list->id(kept[k]) != synced_->id(syncedKept_[k]) || list->asset(kept[k]) != synced_->asset(syncedKept_[k]))
      return false;
  }
  return true;
}

// An empty set sets no condition. One shared tag is enough within a set, but both sets must be
// met: categories a, b with character c need a or b, and also c. An asset without characters fails
// once characters are asked for.
bool assetMatches(const TovrelAsset& asset, bool suggestiveEnabled, const std::set<std::string>& categories,
                  const std::set<std::string>& characters) {
  const auto sharesElement = [](const std::set<std::string>& a, const std::set<std::string>& b) {
    return std::any_of(a.begin(), a.end(), [&b](const std::string& x) { return b.contains(x); });
  };
  if (!suggestiveEnabled && asset.suggestive) return false;
  if (!categories.empty() && !sharesElement(categories, asset.categories)) return false;
  if (!characters.empty()) return sharesElement(characters, asset.characters);
  return true;
}

}  // namespace pellowynd
