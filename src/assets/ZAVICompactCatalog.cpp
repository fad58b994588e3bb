#include "assets/ZAVICompactCatalog.h"

#include <limits>
#include <stdexcept>

namespace pellowynd {

ZAVICompactCatalog::Span ZAVICompactCatalog::keep(std::string_view text) {
  // The catalog is capped far below 4 GiB, so its texts always fit 32-bit offsets; this guards
  // a caller that feeds more.
  if (texts_.size() + text.size() > std::numeric_limits<std::uint32_t>::max() - 1)
    throw std::length_error("catalog texts over 4 GiB");
  const Span span{static_cast<std::uint32_t>(texts_.size()), static_cast<std::uint32_t>(text.size())};
  texts_.append(text);
  return span;
}

std::uint32_t ZAVICompactCatalog::share(std::string&& text) {
  if (const auto found = sharedIndex_.find(text); found != sharedIndex_.end()) return found->second;
  const auto index = static_cast<std::uint32_t>(shared_.size());
  sharedIndex_.emplace(shared_.emplace_back(std::move(text)), index);
  return index;
}

void ZAVICompactCatalog::add(ZAVINormalizedAsset&& asset) {
  if (asset.categories.size() > UINT16_MAX || asset.characters.size() > UINT16_MAX)
    throw std::length_error("catalog entry with over 65,535 tags");
  Entry entry;
  entry.id = keep(asset.id);
  entry.relativePath = keep(asset.relativePath);
  entry.audioRelativePath = asset.audioRelativePath ? keep(*asset.audioRelativePath) : Span{kNone, 0};
  if (asset.attribution) entry.attribution = share(std::move(*asset.attribution));
  entry.firstTag = static_cast<std::uint32_t>(tags_.size());
  entry.categoryCount = static_cast<std::uint16_t>(asset.categories.size());
  entry.characterCount = static_cast<std::uint16_t>(asset.characters.size());
  for (auto* list : {&asset.categories, &asset.characters}) {
    for (auto& tag : *list) tags_.push_back(share(std::move(tag)));
  }
  entries_.push_back(entry);
}

void ZAVICompactCatalog::shrink() {
  texts_.shrink_to_fit();
  tags_.shrink_to_fit();
  entries_.shrink_to_fit();
}

void ZAVICompactCatalog::clear() {
  *this = ZAVICompactCatalog();
}

TovrelAsset ZAVICompactCatalog::asset(std::size_t index, const std::filesystem::path& folder) const {
  const Entry& entry = entries_.at(index);
  TovrelAsset asset;
  asset.id = std::string(text(entry.id));
  asset.fileURL = folder / text(entry.relativePath);
  const auto tag = [&](std::size_t i) -> const std::string& { return shared_[tags_[entry.firstTag + i]]; };
  for (std::size_t i = 0; i < entry.categoryCount; ++i) asset.categories.insert(tag(i));
  for (std::size_t i = 0; i < entry.characterCount; ++i) asset.characters.insert(tag(entry.categoryCount + i));
  asset.source = AssetSource::zavi;
  if (entry.attribution != kNone) asset.attribution = shared_[entry.attribution];
  asset.suggestive = false;
  if (entry.audioRelativePath.offset != kNone) asset.audioURL = folder / text(entry.audioRelativePath);
  return asset;
}

}  // namespace pellowynd
