#include "core/catalog/AssetCatalog.h"

#include <algorithm>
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

std::set<std::string> normalizedTagSet(const std::set<std::string>& tags) {
  const auto list = normalizedTagList(tags);
  return {list.begin(), list.end()};
}

// A sidecar holds an attribution and a few tags.
constexpr std::int64_t kMaximumSidecarSize = 1 << 20;

Result<std::optional<AssetMetadata>, std::string> readSidecar(const fs::path& image) {
  auto sidecar = image;
  sidecar.replace_extension("json");
  std::error_code error;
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

std::vector<std::string> normalizedTagList(const std::set<std::string>& tags) {
  std::vector<std::string> result;
  result.reserve(tags.size());
  for (const auto& tag : tags) result.push_back(lowercased(trimmedWhitespace(tag)));
  return result;
}

Result<TovrelAsset, std::string> makeFolderAsset(const fs::path& fileURL, AssetSource source) {
  auto sidecar = readSidecar(fileURL);
  if (!sidecar) return fail(sidecar.error());
  const std::optional<AssetMetadata>& metadata = sidecar.value();

  TovrelAsset asset;
  asset.fileURL = fileURL;
  asset.source = source;
  asset.id = lowercased(fileURL.stem().string());
  if (metadata && metadata->id) {
    const auto trimmed = trimmedWhitespace(*metadata->id);
    if (!trimmed.empty()) asset.id = lowercased(trimmed);
  }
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
  for (auto& image : collected) keyed.emplace_back(relativeSortKey(directory, image), std::move(image));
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
  if (cache) cache->forgetUnused();
  return result;
}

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
