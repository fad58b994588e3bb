#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/characters/CharacterKinds.h"
#include "core/support/JsonFields.h"
#include "core/support/Result.h"

namespace pellowynd {

// One character of the library, from the resource catalog or imported by the user. Identified
// by `id`. The JSON keys are the field names; `stickerPath` and `wallpaperPath` are left out
// while absent, the other five keys are required.
struct CharacterRecord {
  std::string id;
  std::string displayName;
  std::string series;
  CharacterSource source = CharacterSource::vorn;
  std::optional<std::string> stickerPath;    // URL text of the sticker artwork
  std::optional<std::string> wallpaperPath;  // URL text of the wallpaper artwork
  std::string attribution;

  friend bool operator==(const CharacterRecord&, const CharacterRecord&) = default;

  // Keys in declaration order. Text that is not UTF-8 only fails when the document is dumped.
  nlohmann::ordered_json toJson() const;

  // Rejects a missing or null required key, a value of another JSON type and a `source` that is
  // not exactly "vorn" or "custom". Extra keys are ignored.
  static Result<CharacterRecord, DecodingError> fromJson(const nlohmann::json& value);
  static Result<CharacterRecord, DecodingError> fromJson(const nlohmann::ordered_json& value);
};

// A JSON array of records (the form of "custom-catalog.json", and of the records member of the
// resource catalog). One rejected record rejects the whole array.
Result<std::vector<CharacterRecord>, DecodingError> decodeCharacterRecords(const nlohmann::json& array);
Result<std::vector<CharacterRecord>, DecodingError> decodeCharacterRecords(
    const nlohmann::ordered_json& array);
Result<std::vector<CharacterRecord>, DecodingError> decodeCharacterRecordDocument(std::string_view text);
// Compact text of the array; fails only on text that is not UTF-8.
Result<std::string, EncodingError> encodeCharacterRecordDocument(const std::vector<CharacterRecord>& records);

}  // namespace pellowynd
