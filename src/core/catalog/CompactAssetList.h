#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/catalog/TovrelAsset.h"

namespace pellowynd {

// What the default reaction order sorts an asset by: the library's assets before the local
// ones, then by normalised id, then by file path, both canonically composed.
bool assetOrderPrecedes(AssetSource sourceA, std::string_view normalizedIdA, std::string_view fileA,
                        AssetSource sourceB, std::string_view normalizedIdB, std::string_view fileB);

// Reaction assets held in a fraction of the memory as many TovrelAsset would take: every text in
// one buffer, and the tags and attributions, which a few dozen values repeat across a whole
// library, once each. It is filled on one thread and then `finish`ed, which prepares what every
// reaction's choice asks of all entries (normalised ids, the default order); from then on it does
// not change and may be shared between threads.
class CompactAssetList {
 public:
  // Files are kept relative to `folder`; with an empty folder, whole.
  explicit CompactAssetList(std::filesystem::path folder = {});

  struct Entry {
    std::string_view id;
    std::string_view file;
    std::optional<std::string_view> audio;
    std::optional<std::string> attribution;
    std::vector<std::string> categories;
    std::vector<std::string> characters;
    AssetSource source = AssetSource::zavi;
    bool suggestive = false;
  };
  void add(Entry&& entry);
  void add(const TovrelAsset& asset);
  void clear();
  // For once every entry has come.
  void finish();

  std::size_t size() const { return entries_.size(); }

  TovrelAsset asset(std::size_t index) const;
  std::string_view id(std::size_t index) const { return text(entries_[index].id); }
  // The id trimmed and lower-cased (after finish).
  std::string_view normalizedID(std::size_t index) const { return text(normalizedIDs_[index]); }
  AssetSource source(std::size_t index) const { return entries_[index].source; }
  bool suggestive(std::size_t index) const { return entries_[index].suggestive; }
  bool hasSound(std::size_t index) const { return entries_[index].audio.offset != kNone; }
  // Indices into the shared texts.
  std::span<const std::uint32_t> categories(std::size_t index) const;
  std::span<const std::uint32_t> characters(std::size_t index) const;
  std::size_t sharedCount() const { return shared_.size(); }
  const std::string& shared(std::uint32_t index) const { return shared_[index]; }

  // One flag per shared text: whether `texts` holds it; none for an empty selection, which
  // places no constraint.
  using Flags = std::optional<std::vector<char>>;
  Flags flagShared(const std::set<std::string>& texts) const;
  // Whether the entry passes the user's selections, as assetMatches would judge its asset.
  bool matches(std::size_t index, bool suggestiveEnabled, const Flags& categories, const Flags& characters) const;

  // After finish: every entry in the default reaction order (a stable sort).
  const std::vector<std::uint32_t>& order() const { return order_; }
  // After finish: the first entry whose normalised id equals this entry's.
  std::uint32_t firstWithSameID(std::size_t index) const { return firstWithSameID_[index]; }
  // After finish: the first entry with this normalised id.
  std::optional<std::uint32_t> findNormalizedID(std::string_view normalizedID) const;
  // After finish: entries with the same categories, in the same order, share a group; each
  // group's first entry stands for it.
  std::uint32_t categoryGroup(std::size_t index) const { return categoryGroups_[index]; }
  const std::vector<std::uint32_t>& categoryGroupEntries() const { return categoryGroupEntries_; }

 private:
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };
  static constexpr std::uint32_t kNone = UINT32_MAX;
  struct Stored {
    Span id;
    Span file;
    Span audio;                          // offset kNone without a sound
    std::uint32_t attribution = kNone;   // into shared_
    std::uint32_t firstTag = 0;          // into tags_: the categories, then the characters
    std::uint16_t categoryCount = 0;
    std::uint16_t characterCount = 0;
    AssetSource source = AssetSource::zavi;
    bool suggestive = false;
  };

  Span keep(std::string_view text);
  std::uint32_t share(std::string&& text);
  std::string_view text(Span span) const { return std::string_view(texts_).substr(span.offset, span.length); }
  std::filesystem::path whole(Span span) const;

  std::filesystem::path folder_;
  std::string texts_;
  std::deque<std::string> shared_;  // a deque, so that the index's views stay valid as it grows
  std::unordered_map<std::string_view, std::uint32_t> sharedIndex_;
  std::vector<std::uint32_t> tags_;
  std::vector<Stored> entries_;
  std::vector<Span> normalizedIDs_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> firstWithSameID_;
  std::vector<std::uint32_t> byNormalizedID_;  // entry indices sorted by normalised id, stable
  std::vector<std::uint32_t> categoryGroups_;
  std::vector<std::uint32_t> categoryGroupEntries_;
};

}  // namespace pellowynd
