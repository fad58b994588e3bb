/*
 * Packs asset entries into flat arrays and rebuilds whole assets from them on request. Adding an
 * entry copies its id and paths into one text buffer and replaces its tags and attribution with
 * indices into a pool of distinct strings. Finishing then derives the normalised ids, the lookup
 * and display orders and the category groups, each step building on the arrays before it.
 * Filtering works on the pool's indices, so a selection is compared with each distinct string once
 * instead of with each entry's tags.
 */
#include "core/catalog/CompactAssetList.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <stdexcept>

#include "core/support/TextNormalization.h"

namespace pellowynd {

namespace {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Canonical composition leaves ASCII as it is; only other texts are copied.
std::string_view composedView(std::string_view text, std::string& storage) {
  // The result views either `text` or `storage`, so both must outlive it.
  if (isAscii(text)) return text;
  storage = canonicalComposed(text);
  return storage;
}

}  // namespace

bool assetOrderPrecedes(AssetSource sourceA, std::string_view normalizedIdA, std::string_view fileA,
                        AssetSource sourceB, std::string_view normalizedIdB, std::string_view fileB) {
  // For differing sources this is true in one direction only, as a sort's comparison must be.
  if (sourceA != sourceB) return sourceA == AssetSource::zavi && sourceB == AssetSource::local;
  std::string storageA, storageB;
  const auto idA = composedView(normalizedIdA, storageA);
  const auto idB = composedView(normalizedIdB, storageB);
  if (idA != idB) return idA < idB;
  // Reusing the two storages ends the life of the composed ids, which are no longer needed once
  // found equal.
  return composedView(fileA, storageA) < composedView(fileB, storageB);
}

CompactAssetList::CompactAssetList(std::filesystem::path folder) : folder_(std::move(folder)) {}

CompactAssetList::Span CompactAssetList::keep(std::string_view text) {
  // A catalog is capped far below 4 GiB, so its texts always fit 32-bit offsets; this guards a
  // caller that feeds more.
  if (texts_.size() + text.size() > std::numeric_limits<std::uint32_t>::max() - 1)
    throw std::length_error("catalog texts over 4 GiB");
  // A span holds an offset, not a pointer, because appending may move the buffer. The limit above
  // also keeps every offset below kNone, so a kept text is never mistaken for a missing one.
  const Span span{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size())};
  texts_.append(text);
  return span;
}

std::uint32_t CompactAssetList::share(std::string&& text) {
  if (const auto found = sharedIndex_.find(text); found != sharedIndex_.end()) return found->second;
  // Read before the string is appended, so it is the position the string is about to take.
  const auto index = static_cast<std::uint32_t>(shared_.size());
  // The key must view the pooled string and not the argument, which is gone after the call.
  sharedIndex_.emplace(shared_.emplace_back(std::move(text)), index);
  return index;
}

void CompactAssetList::add(Entry&& entry) {
  // The counts are stored in 16 bits, so a larger list would wrap. Checking first means nothing of
  // a rejected entry has been stored yet.
  if (entry.categories.size() > UINT16_MAX || entry.characters.size() > UINT16_MAX)
    throw std::length_error("catalog entry with over 65,535 tags");
  Stored stored;
  stored.id = keep(entry.id);
  stored.file = keep(entry.file);
  // An audio text that is present but empty still counts as a sound, because its offset is a real
  // position.
  stored.audio = entry.audio ? keep(*entry.audio) : Span{kNone, 0};
  if (entry.attribution) stored.attribution = share(std::move(*entry.attribution));
  // Both tag lists go into one run. If tags_ holds 10 items and the entry has 2 categories and 1
  // character, firstTag is 10, the categories sit at 10 and 11 and the character at 12.
  stored.firstTag = static_cast<std::uint32_t>(tags_.size());
  stored.categoryCount = static_cast<std::uint16_t>(entry.categories.size());
  stored.characterCount = static_cast<std::uint16_t>(entry.characters.size());
  for (auto* list : {&entry.categories, &entry.characters}) {
    for (auto& tag : *list) tags_.push_back(share(std::move(tag)));
  }
  stored.source = entry.source;
  stored.suggestive = entry.suggestive;
  entries_.push_back(stored);
}

void CompactAssetList::add(const TovrelAsset& asset) {
  const auto audio = asset.audioURL ? std::optional<std::string_view>(asset.audioURL->native()) : std::nullopt;
  // The views need to last only for this call, since the texts are copied. The sets hand over
  // their tags sorted, so assets with equal category sets get the same index sequence and later
  // the same group.
  add(Entry{asset.id, asset.fileURL.native(), audio, asset.attribution,
            std::vector<std::string>(asset.categories.begin(), asset.categories.end()),
            std::vector<std::string>(asset.characters.begin(), asset.characters.end()), asset.source,
            asset.suggestive});
}

// Keeps the folder by moving it through a fresh list; everything else, including what finish
// derived, starts empty again.
void CompactAssetList::clear() {
  *this = CompactAssetList(std::move(folder_));
}

void CompactAssetList::finish() {
  const std::size_t n = entries_.size();
  // This comes first because the orders below all read the normalised ids. Keeping a text may move
  // the buffer, so views of it are taken for the sort keys only after this loop.
  normalizedIDs_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    const Span raw = entries_[i].id;
    const std::string normalized = lowercased(trimmedWhitespace(text(raw)));
    // Ids are mostly written as they compare: then the id's own text serves.
    normalizedIDs_[i] = normalized == text(raw) ? raw : keep(normalized);
  }

  byNormalizedID_.resize(n);
  std::iota(byNormalizedID_.begin(), byNormalizedID_.end(), 0u);
  // Compares plain bytes, as findNormalizedID does; the two must agree for its binary search to
  // work. Stability puts the earliest entry first among equal ids.
  std::stable_sort(byNormalizedID_.begin(), byNormalizedID_.end(),
                   [this](std::uint32_t a, std::uint32_t b) { return normalizedID(a) < normalizedID(b); });
  firstWithSameID_.resize(n);
  // Walks runs of equal ids. For the ids b, a, b the sorted indices are 1, 0, 2; the runs are {1}
  // and {0, 2}, so firstWithSameID_ becomes 0, 1, 0.
  for (std::size_t k = 0; k < n;) {
    std::size_t end = k + 1;
    while (end < n && normalizedID(byNormalizedID_[end]) == normalizedID(byNormalizedID_[k])) ++end;
    for (std::size_t j = k; j < end; ++j) firstWithSameID_[byNormalizedID_[j]] = byNormalizedID_[k];
    k = end;
  }

  // The composed ids are made once; ASCII ones, nearly all, are views of the ids themselves.
  std::deque<std::string> composed;
  // The keys may view strings in `composed`, a deque because growth at its end leaves existing
  // elements where they are.
  std::vector<std::string_view> keys(n);
  for (std::size_t i = 0; i < n; ++i) {
    const auto normalized = normalizedID(i);
    keys[i] = isAscii(normalized) ? normalized : std::string_view(composed.emplace_back(canonicalComposed(normalized)));
  }
  order_.resize(n);
  std::iota(order_.begin(), order_.end(), 0u);
  std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
    const Stored& x = entries_[a];
    const Stored& y = entries_[b];
    if (x.source != y.source) return x.source == AssetSource::zavi && y.source == AssetSource::local;
    // Settles most comparisons without building paths, which the call below does only for equal
    // ids of the same source.
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return assetOrderPrecedes(x.source, keys[a], whole(x.file).native(), y.source, keys[b], whole(y.file).native());
  });

  // A library repeats a few dozen tag combinations across all its entries.
  categoryGroups_.resize(n);
  categoryGroupEntries_.clear();
  std::unordered_map<std::string_view, std::uint32_t> groups;
  for (std::size_t i = 0; i < n; ++i) {
    const auto tags = categories(i);
    // The key is the raw bytes of the entry's tag indices, viewed in place, so tags_ must not
    // change while the map is in use. Entries without categories share the empty key.
    const std::string_view key(reinterpret_cast<const char*>(tags.data()), tags.size_bytes());
    // The number offered is that of the next new group. Index lists {3,5}, {3}, {3,5} give groups
    // 0, 1, 0, with entries 0 and 1 standing for them.
    const auto [found, inserted] = groups.try_emplace(key, static_cast<std::uint32_t>(categoryGroupEntries_.size()));
    if (inserted) categoryGroupEntries_.push_back(static_cast<std::uint32_t>(i));
    categoryGroups_[i] = found->second;
  }
  categoryGroupEntries_.shrink_to_fit();

  // Only share uses this index; without it, an entry added now would pool its strings a second
  // time.
  sharedIndex_ = {};
  texts_.shrink_to_fit();
  tags_.shrink_to_fit();
  entries_.shrink_to_fit();
}

std::filesystem::path CompactAssetList::whole(Span span) const {
  // Joining to an absolute path yields that path alone, so files stored whole come back unchanged
  // even when a folder is set.
  return folder_.empty() ? std::filesystem::path(text(span)) : folder_ / text(span);
}

std::span<const std::uint32_t> CompactAssetList::categories(std::size_t index) const {
  const Stored& entry = entries_[index];
  return std::span<const std::uint32_t>(tags_).subspan(entry.firstTag, entry.categoryCount);
}

std::span<const std::uint32_t> CompactAssetList::characters(std::size_t index) const {
  const Stored& entry = entries_[index];
  return std::span<const std::uint32_t>(tags_).subspan(entry.firstTag + entry.categoryCount, entry.characterCount);
}

TovrelAsset CompactAssetList::asset(std::size_t index) const {
  // Unlike the small accessors, this checks the index and throws std::out_of_range.
  const Stored& entry = entries_.at(index);
  TovrelAsset asset;
  asset.id = std::string(text(entry.id));
  asset.fileURL = whole(entry.file);
  for (const auto tag : categories(index)) asset.categories.insert(shared_[tag]);
  for (const auto tag : characters(index)) asset.characters.insert(shared_[tag]);
  asset.source = entry.source;
  if (entry.attribution != kNone) asset.attribution = shared_[entry.attribution];
  asset.suggestive = entry.suggestive;
  if (entry.audio.offset != kNone) asset.audioURL = whole(entry.audio);
  return asset;
}

// The flags line up with this list's shared_, so they are meaningless for another list or after
// more entries are added.
CompactAssetList::Flags CompactAssetList::flagShared(const std::set<std::string>& texts) const {
  if (texts.empty()) return std::nullopt;
  std::vector<char> flags(shared_.size(), 0);
  for (std::size_t i = 0; i < shared_.size(); ++i) flags[i] = texts.contains(shared_[i]) ? 1 : 0;
  return flags;
}

bool CompactAssetList::matches(std::size_t index, bool suggestiveEnabled, const Flags& categories,
                               const Flags& characters) const {
  const auto flagged = [](std::span<const std::uint32_t> tags, const std::vector<char>& flags) {
    return std::any_of(tags.begin(), tags.end(), [&flags](std::uint32_t tag) { return flags[tag] != 0; });
  };
  // The constraints combine with "and", the tags within one selection with "or": with cat and dog
  // selected, an entry tagged dog passes. An entry without tags fails any non-empty selection.
  if (!suggestiveEnabled && suggestive(index)) return false;
  if (categories && !flagged(this->categories(index), *categories)) return false;
  if (characters) return flagged(this->characters(index), *characters);
  return true;
}

std::optional<std::uint32_t> CompactAssetList::findNormalizedID(std::string_view normalized) const {
  const auto found = std::lower_bound(byNormalizedID_.begin(), byNormalizedID_.end(), normalized,
                                      [this](std::uint32_t a, std::string_view b) { return normalizedID(a) < b; });
  // The search stops at the first id not less than the one sought, which may be a different id,
  // hence the second test. The argument must already be trimmed and lower-cased.
  if (found == byNormalizedID_.end() || normalizedID(*found) != normalized) return std::nullopt;
  return *found;
}

}  // namespace pellowynd
