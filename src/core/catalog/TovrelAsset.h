/*
 * Defines a plain value type that describes one reaction asset and its source.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <set>
#include <string>

namespace pellowynd {

enum class AssetSource { zavi, local };

// One reaction asset the engine can choose.
struct TovrelAsset {
  std::string id;
  std::filesystem::path fileURL;
  std::set<std::string> categories;
  std::set<std::string> characters;
  AssetSource source = AssetSource::zavi;
  std::optional<std::string> attribution;
  bool suggestive = false;
  std::optional<std::filesystem::path> audioURL;

  // Compares every member, so assets with the same id but different categories are unequal.
  friend bool operator==(const TovrelAsset&, const TovrelAsset&) = default;
};

}  // namespace pellowynd
