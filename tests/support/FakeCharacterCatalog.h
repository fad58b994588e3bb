/*
 * Plays a catalog with two immediate answers, records and artwork paths, and a deferred one.
 * downloadArtwork() only queues the request with its stop token and completion, and
 * completeDownload() later answers the requests in the order they came. A test can therefore check
 * the state in between, while a download is under way.
 */
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <stop_token>

#include "core/services/CharacterCatalogServing.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// loadRecords() answers with `records`; artworkURL() with `artwork` (by default a file named
// after the record and layout below /artwork); downloads stay pending until completed.
class FakeCharacterCatalog final : public CharacterCatalogServing, public RecordingFake {
 public:
  explicit FakeCharacterCatalog(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("characterCatalog", std::move(log)) {}

  Result<CharacterCatalogRecords, VornCatalogFailure> records = CharacterCatalogRecords{};
  std::function<Result<std::filesystem::path, VornCatalogFailure>(const CharacterRecord&, CharacterLayout)>
      artwork = [](const CharacterRecord& record,
                   CharacterLayout layout) -> Result<std::filesystem::path, VornCatalogFailure> {
    // A record with the id "fox" gives /artwork/fox.sticker for the sticker layout and
    // /artwork/fox.wallpaper otherwise. No file is created there.
    return std::filesystem::path("/artwork") /
           (record.id + (layout == CharacterLayout::sticker ? ".sticker" : ".wallpaper"));
  };

  Result<CharacterCatalogRecords, VornCatalogFailure> loadRecords() const override {
    record("loadRecords");
    return records;
  }
  Result<std::filesystem::path, VornCatalogFailure> artworkURL(const CharacterRecord& character,
                                                               CharacterLayout layout) const override {
    record("artworkURL(" + character.id + ")");
    return artwork(character, layout);
  }
  void downloadArtwork(const CharacterRecord& character, CharacterLayout layout, std::stop_token cancel,
                       DownloadCompletion completion) override {
    record("downloadArtwork(" + character.id + ")");
    pending_.push_back({character, layout, std::move(cancel), std::move(completion)});
  }

  struct Download {
    CharacterRecord record;
    CharacterLayout layout;
    // The fake does not act on this token. A test reads it through oldestDownload() to see whether
    // the caller has asked to cancel; the entry stays queued either way.
    std::stop_token cancel;
    DownloadCompletion completion;
  };
  std::size_t pendingDownloads() const { return pending_.size(); }
  // Needs a pending download, and the reference is valid only until completeDownload() removes
  // that entry.
  const Download& oldestDownload() const { return pending_.front(); }
  // Completes the oldest download with the given result, by default the record's artwork file.
  void completeDownload(
      std::optional<Result<std::filesystem::path, VornCatalogFailure>> outcome = std::nullopt) {
    // Needs a pending download. The entry leaves the queue before its completion runs, so a
    // completion that starts another download finds this one already gone.
    auto download = std::move(pending_.front());
    pending_.pop_front();
    // The default result is worked out now and not at the request, so a change to `artwork` in
    // between counts. Calling the function directly adds no artworkURL entry to the log.
    download.completion(outcome ? *outcome : artwork(download.record, download.layout));
  }

 private:
  std::deque<Download> pending_;
};

}  // namespace pellowynd::testing
