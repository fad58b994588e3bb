#include "core/catalog/FolderAssetCache.h"

#include <sys/stat.h>

#include <ctime>

#include "core/catalog/AssetCatalog.h"

namespace pellowynd {

namespace {

std::int64_t nanoseconds(const timespec& time) {
  return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

std::int64_t wallClockNow() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds(now);
}

}  // namespace

FolderAssetCache::FileIdentity FolderAssetCache::identity(const std::filesystem::path& file) {
  // Follows links, as the reading does.
  struct stat status {};
  if (::stat(file.c_str(), &status) != 0) return {};
  return {true,
          static_cast<std::uint64_t>(status.st_dev),
          static_cast<std::uint64_t>(status.st_ino),
          static_cast<std::uint32_t>(status.st_mode),
          static_cast<std::int64_t>(status.st_size),
          nanoseconds(status.st_mtim),
          nanoseconds(status.st_ctim)};
}

Result<TovrelAsset, std::string> FolderAssetCache::asset(const std::filesystem::path& image,
                                                         AssetSource source) {
  auto sidecarPath = image;
  sidecarPath.replace_extension("json");
  // Taken before the reading: a change during the reading then differs from it next time.
  const FileIdentity sidecar = identity(sidecarPath);
  const auto found = entries_.find(image.native());
  if (found != entries_.end() && found->second.trusted && found->second.source == source &&
      found->second.sidecar == sidecar) {
    found->second.used = true;
    return found->second.asset;
  }
  const std::int64_t readAt = wallClockNow();
  auto made = makeFolderAsset(image, source);
  // A sidecar that could not be read or decoded is tried again at every load, as without the
  // cache: a read can fail for a passing reason, and such files are few.
  const bool trusted = made.ok() && (!sidecar.present || (readAt - sidecar.modified >= kRacyNanoseconds &&
                                                          readAt - sidecar.changed >= kRacyNanoseconds));
  entries_.insert_or_assign(image.native(), Entry{source, sidecar, trusted, made, true});
  return made;
}

void FolderAssetCache::forgetUnused() {
  std::erase_if(entries_, [](const auto& item) { return !item.second.used; });
  for (auto& [_, entry] : entries_) entry.used = false;
}

}  // namespace pellowynd
