#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/characters/CharacterRecord.h"
#include "core/images/ImageSource.h"
#include "core/services/CharacterCatalogServing.h"
#include "core/services/VornCatalogError.h"
#include "core/support/HttpClient.h"
#include "core/support/MainQueue.h"
#include "core/support/Result.h"
#include "core/support/SerialExecutor.h"

namespace pellowynd {

// Whether bytes form an image whose first frame decodes; callable from any thread.
using VornImageValidator = std::function<bool(std::span<const std::uint8_t>)>;

// The character catalog: the built-in characters among the resources plus the user's imported
// ones, where each character's artwork lies, fetching vorn artwork into the cache, and turning
// a picked image into a custom character. No lock and no mutable state: every blocking operation
// runs on its caller's thread and only the files change; the asynchronous download runs the
// blocking one on the service's own thread.
class VornCatalogService final : public CharacterCatalogServing {
 public:
  // Every downloaded artwork and every imported image is at most this large.
  static constexpr std::int64_t kMaximumImageSize = 26'214'400;

  // `resourcesRoot` holds "vorn-character-catalog.json"; `artworkHost` is the character
  // artwork host (the build's PELLOWYND_VORN_ARTWORK_HOST unless a test says otherwise).
  VornCatalogService(std::filesystem::path cacheRoot, std::filesystem::path applicationSupportRoot,
                     std::shared_ptr<HttpClient> session, std::filesystem::path resourcesRoot,
                     VornImageValidator decoder, std::string artworkHost = builtInArtworkHost());
  // The same, completing asynchronous downloads through `mainQueue`, which must outlive the
  // service. Built without one, a download completes on the download thread.
  VornCatalogService(MainQueue* mainQueue, std::filesystem::path cacheRoot,
                     std::filesystem::path applicationSupportRoot, std::shared_ptr<HttpClient> session,
                     std::filesystem::path resourcesRoot, VornImageValidator decoder,
                     std::string artworkHost = builtInArtworkHost());

  static const std::string& builtInArtworkHost();

  // The built-in records followed by the custom ones, each in stored order. A custom catalog
  // that cannot be read or decoded does not hide the built-in records: its own are left out and
  // the result says why.
  Result<CharacterCatalogRecords, VornCatalogFailure> loadRecords() const override;
  // Where the artwork of this record and layout lies or will lie: the resource folder's copy
  // for a bundled location, the cache file for a remote one. No file or network access for a
  // vorn record, and no test that the file exists.
  Result<std::filesystem::path, VornCatalogFailure> artworkURL(const CharacterRecord& record,
                                                               CharacterLayout layout) const override;
  // Fetches a vorn record's artwork into the cache and returns the cache file. Blocks; never
  // call it on the main thread. A stop ends the transfer at once and fails as a cancellation.
  // Bundled artwork is never fetched (its file, or a file failure when it is missing), and a
  // build without an artwork host fails at once without network access.
  Result<std::filesystem::path, VornCatalogFailure> downloadArtwork(const CharacterRecord& record,
                                                                    CharacterLayout layout,
                                                                    std::stop_token stop = {}) const;
  void downloadArtwork(const CharacterRecord& record, CharacterLayout layout, std::stop_token cancel,
                       DownloadCompletion completion) override;
  // Copies a picked image into the custom folder and appends its record to the custom catalog.
  // A custom catalog that cannot be read or decoded is first kept aside as
  // "custom-catalog.json.rejected" and a new one is begun.
  // Blocks; runs on the import serializer's executor only.
  Result<CharacterRecord, VornCatalogFailure> importCustomCharacter(const std::filesystem::path& source,
                                                                    std::string_view name) const;

  // Used by the operations above; open for tests.
  Result<std::vector<CharacterRecord>, VornCatalogFailure> customRecords() const;
  Result<std::filesystem::path, VornCatalogFailure> customArtworkURL(std::string_view id) const;
  Status<VornCatalogError> validateRemoteURL(std::string_view url) const;
  // The resource folder's own copy of a bundled artwork location; refused when malformed.
  Result<std::filesystem::path, VornCatalogFailure> bundledArtworkFile(std::string_view location) const;
  std::string catalogBaseURL() const { return "https://" + artworkHost_ + "/"; }
  std::filesystem::path customFolder() const { return applicationSupportRoot_ / "characters" / "custom"; }
  std::filesystem::path stagingFolder() const { return cacheRoot_ / "staging"; }
  std::filesystem::path rejectedCustomCatalog() const;

  static bool isAcceptedImageContentType(std::optional<std::string_view> value);
  // The default validator: at least one image, and its first image decodes. The codecs refuse
  // images beyond their decode budget before allocating for them.
  static bool isDecodableImage(const ImageSourceFactory& codecs, std::span<const std::uint8_t> bytes);
  static void removeItemIgnoringErrors(const std::filesystem::path& item);

 private:
  std::filesystem::path cacheRoot_;
  std::filesystem::path applicationSupportRoot_;
  std::shared_ptr<HttpClient> session_;
  std::filesystem::path resourcesRoot_;
  VornImageValidator decoder_;
  std::string artworkHost_;
  std::unique_ptr<SerialExecutor> downloads_;
};

}  // namespace pellowynd
