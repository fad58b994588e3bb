#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/support/JsonFields.h"
#include "core/placement/NormalizedPosition.h"
#include "core/characters/PersistentCharacterSettings.h"
#include "core/support/Result.h"
#include "core/settings/SettingsKinds.h"

namespace pellowynd {

// Every choice the user can make; a plain value, persisted whole as "settings.json". The JSON
// key of each field is its name. Lengths are in points, times in seconds.
struct TovrelSettings {
  OverlayAnchor anchor = OverlayAnchor::bottomRight;
  double horizontalOffset = 20;
  double verticalOffset = 20;
  double maximumWidth = 320;
  double maximumHeight = 320;
  double opacity = 1.0;
  bool clickThrough = true;
  double changeIntervalSeconds = 60;
  bool suggestiveEnabled = false;
  std::set<std::string> selectedCharacters;
  std::set<std::string> selectedCategories;
  std::optional<std::string> localAssetDirectory;  // file URL text of the user's asset folder
  bool launchAtLogin = true;
  TovrelMode mode = TovrelMode::zavi;
  bool automaticZAVISync = true;
  double protectedDuration = 4;
  double reactionTimeout = 8;
  double idleThreshold = 300;
  double idleTimeout = 12;
  double hoverOpacity = 0.12;
  bool hoverFadeEnabled = true;
  bool dragEnabled = true;
  bool persistentClickThrough = true;
  bool goalReactionsEnabled = true;
  bool activityDismissalEnabled = true;
  std::optional<NormalizedPosition> customPosition;  // replaces anchor and offsets while present
  PersistentCharacterSettings character;
  bool reactionSoundsEnabled = true;
  double reactionSoundVolume = 0.45;

  static const TovrelSettings& defaultValue();

  // Clamps the four durations (a NaN takes the default's value) and the character settings;
  // every other field keeps what it holds. Idempotent.
  TovrelSettings normalized() const;

  // Lenient about missing keys and nulls, strict about present ones: a wrong type, an inexact
  // stored text, an invalid URL or a rejected character object rejects the whole document.
  // Clamps the sound volume to 0...1 and normalises.
  static Result<TovrelSettings, DecodingError> fromJson(const nlohmann::json& document);
  // Parses and decodes; text that is not JSON (NaN and Infinity tokens included) is rejected.
  static Result<TovrelSettings, DecodingError> decode(std::string_view text);

  // Compact document; absent optionals are left out. A double that is not finite fails.
  Result<nlohmann::ordered_json, EncodingError> toJson() const;
  Result<std::string, EncodingError> encode() const;

  friend bool operator==(const TovrelSettings&, const TovrelSettings&) = default;
};

}  // namespace pellowynd
