#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "core/support/Result.h"
#include "core/catalog/TovrelAsset.h"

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
  // An absent key or a JSON null gives an absent field; other keys are ignored. Fails, with a
  // description of the fault, on malformed JSON, a non-object, a present key of the wrong type
  // or a source other than "zavi"/"local" (matched in any letter case).
  static Result<AssetMetadata, std::string> decode(std::string_view json);
};

std::string_view storedText(AssetSource source);
// Accepts the stored texts in any letter case.
std::optional<AssetSource> assetSourceFromStoredText(std::string_view text);

}  // namespace pellowynd
