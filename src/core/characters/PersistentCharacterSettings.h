#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/characters/CharacterKinds.h"
#include "core/support/Geometry.h"
#include "core/support/JsonFields.h"
#include "core/support/Result.h"

namespace pellowynd {

// The user's choices for the always-visible character: the member "character" of the settings
// document. The JSON keys are the field names.
struct PersistentCharacterSettings {
  bool enabled = true;
  CharacterSourceFilter sourceFilter = CharacterSourceFilter::vorn;
  std::optional<std::string> selectedID;
  CharacterLayout layout = CharacterLayout::sticker;
  // Fractions along the tracked window's axes; stored as [x, y] and not clamped here.
  Point normalizedPosition{1, 0};
  double scale = 1.0;
  double opacity = 0.42;
  bool flipped = false;
  bool hoverFadeEnabled = true;
  double hoverOpacity = 0.08;
  CharacterReactionBehavior reactionBehavior = CharacterReactionBehavior::remainVisible;
  std::vector<std::string> favoriteIDs;  // the user's order; repeats and unknown ids are kept
  bool rotatesFavorites = false;
  double rotationInterval = 300;

  static const PersistentCharacterSettings& defaultValue();

  // Scale 0.2...2, opacity 0...1, hover opacity 0...opacity, rotation 30...86400 s. A value that
  // is not a number passes a clamp unchanged. Idempotent.
  PersistentCharacterSettings normalized() const;

  // Missing or null keys take the defaults; a present key of the wrong type, an unknown stored
  // text or a position that is not an array starting with two numbers rejects the object.
  // Applies no clamp.
  static Result<PersistentCharacterSettings, DecodingError> fromJson(const nlohmann::json& value);
  // Every key except a missing `selectedID`; a double that is not finite fails.
  Result<nlohmann::ordered_json, EncodingError> toJson() const;

  friend bool operator==(const PersistentCharacterSettings&, const PersistentCharacterSettings&) = default;
};

}  // namespace pellowynd
