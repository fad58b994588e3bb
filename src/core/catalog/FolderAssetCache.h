#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <unordered_map>

#include "core/catalog/TovrelAsset.h"
#include "core/support/Result.h"

namespace pellowynd {

// The folder assets of the last catalog loads, each kept with the identity that its sidecar had
// when it was read, so that a reload reads again only the sidecars that changed. An image's own
// bytes never shape its asset (its path does), so the sidecar is the only file to watch; an
// image that was added or removed shows in the folder listing, which every load reads afresh.
// Main thread only (one loader, one thread).
class FolderAssetCache {
 public:
  // What makeFolderAsset makes of `image`: from the cache while the sidecar's device, inode,
  // size, modification and status-change times are those seen when it was read, else read now.
  // A sidecar changed so shortly before it was read that a further change could keep the same
  // times, and one that failed, is read again the next time too.
  Result<TovrelAsset, std::string> asset(const std::filesystem::path& image, AssetSource source);

  // Forgets every image not asked for since the previous call, so that the cache holds no more
  // than the folders do.
  void forgetUnused();

  std::size_t size() const { return entries_.size(); }

  // How close to its reading a sidecar's last change makes its cached asset untrusted. Linux
  // stamps files from a clock that advances in steps of a few milliseconds.
  static constexpr std::int64_t kRacyNanoseconds = 100'000'000;

 private:
  struct FileIdentity {
    bool present = false;  // whether the status call succeeded
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds since the epoch
    std::int64_t changed = 0;   // status change, nanoseconds since the epoch

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
  };
  struct Entry {
    AssetSource source;
    FileIdentity sidecar;
    bool trusted;  // false: read again at the next load whatever the identity says
    Result<TovrelAsset, std::string> asset;
    bool used;
  };
  static FileIdentity identity(const std::filesystem::path& file);

  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace pellowynd
