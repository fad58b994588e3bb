#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/Result.h"
#include "core/TovrelAsset.h"

namespace pellowynd {

// The JSON sidecar beside an asset image. Every key is optional; absent fields are left out
// when encoding, present fields are written in declaration order, sets as arrays.
struct AssetMetadata {
  std::optional<std::string> id;
  std::optional<std::set<std::string>> categories;
  std::optional<std::set<std::string>> characters;
  std::optional<AssetSource> source;
  std::optional<std::string> attribution;
  std::optional<bool> suggestive;
  std::optional<std::string> audioRelativePath;

  friend bool operator==(const AssetMetadata&, const AssetMetadata&) = default;

  std::string encode() const;  // compact JSON
  // Fails on malformed JSON, a non-object, or a present key of the wrong type.
  static Result<AssetMetadata, std::string> decode(std::string_view json);
};

std::string_view storedText(AssetSource source);
std::optional<AssetSource> assetSourceFromStoredText(std::string_view text);

}  // namespace pellowynd
