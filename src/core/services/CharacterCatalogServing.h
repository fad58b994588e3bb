#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

#include "core/characters/CharacterKinds.h"
#include "core/characters/CharacterRecord.h"
#include "core/services/VornCatalogError.h"
#include "core/support/Result.h"

namespace pellowynd {

// What a load of the character catalog gives: the built-in records followed by the custom ones.
struct CharacterCatalogRecords {
  std::vector<CharacterRecord> records;
  // Set when the custom catalog exists but cannot be read or decoded: its records are left out,
  // the built-in ones are still there, and the file will be kept aside as
  // "custom-catalog.json.rejected" before the next import writes a new one.
  std::optional<VornCatalogFailure> customCatalogFailure;
};

// The character error shown while the custom catalog cannot be read.
inline constexpr std::string_view kCustomCatalogRejectedMessage =
    "The custom character catalog could not be read, so imported characters are not shown. "
    "It will be kept as custom-catalog.json.rejected when the next character is imported.";

// The built-in and imported characters and their artwork. The download follows the pattern of
// asynchronous services described in ZAVISyncing.h.
class CharacterCatalogServing {
 public:
  using DownloadCompletion = std::function<void(const Result<std::filesystem::path, VornCatalogFailure>&)>;

  virtual ~CharacterCatalogServing() = default;

  // Fails only when the built-in catalog is missing or cannot be decoded.
  virtual Result<CharacterCatalogRecords, VornCatalogFailure> loadRecords() const = 0;
  // Where the record's artwork for the layout lies or will lie; no download, no existence test.
  virtual Result<std::filesystem::path, VornCatalogFailure> artworkURL(const CharacterRecord& record,
                                                                       CharacterLayout layout) const = 0;
  // Fetches a vorn record's artwork into the cache and completes with the cache file.
  virtual void downloadArtwork(const CharacterRecord& record, CharacterLayout layout, std::stop_token cancel,
                               DownloadCompletion completion) = 0;
};

}  // namespace pellowynd
