#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "assets/ZAVINormalizedCatalogDecoder.h"
#include "core/catalog/TovrelAsset.h"

namespace pellowynd {

// The entries of one "catalog.json", kept between reads in a fraction of the memory their
// strings would take: every text in one buffer, and the tags and attributions, which a few
// dozen values repeat across the whole catalog, once each. At the catalog's size bound that is
// about a tenth of the entries as separate records.
class ZAVICompactCatalog final : public ZAVINormalizedCatalogDecoder::Sink {
 public:
  void add(ZAVINormalizedAsset&& asset) override;
  void clear() override;

  // Gives back what the containers took beyond their contents while they grew; for once every
  // entry has come.
  void shrink();

  std::size_t size() const { return entries_.size(); }
  // The entry at `index` as an asset of the library version in `folder`.
  TovrelAsset asset(std::size_t index, const std::filesystem::path& folder) const;

 private:
  // A text of `texts_`; `none` for an optional one that is missing.
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Entry {
    Span id;
    Span relativePath;
    Span audioRelativePath;  // offset kNone without a sound
    std::uint32_t attribution = kNone;  // into shared_
    std::uint32_t firstTag = 0;         // into tags_: the categories, then the characters
    std::uint16_t categoryCount = 0;
    std::uint16_t characterCount = 0;
  };

  Span keep(std::string_view text);
  std::uint32_t share(std::string&& text);
  std::string_view text(Span span) const { return std::string_view(texts_).substr(span.offset, span.length); }

  std::string texts_;
  std::deque<std::string> shared_;  // a deque, so that the index's views stay valid as it grows
  std::unordered_map<std::string_view, std::uint32_t> sharedIndex_;
  std::vector<std::uint32_t> tags_;
  std::vector<Entry> entries_;
};

}  // namespace pellowynd
