/*
 * Supplies the default character settings, clamps them and converts them to and from JSON.
 * fromJson starts from the defaults and overlays the keys present, without clamping, so a caller
 * that needs values in range calls normalized afterwards. Helpers signal bad values by exception,
 * and both conversions turn those into error results.
 */
#include "core/characters/PersistentCharacterSettings.h"

namespace pellowynd {
namespace {

using namespace jsonfields;
using Json = nlohmann::json;

// Raise to the lower bound, then lower to the upper one; NaN fails both comparisons and stays.
double clamp(double value, double lower, double upper) {
  // The <= also replaces -0.0 by a lower bound of 0.
  if (value <= lower) value = lower;
  if (value > upper) value = upper;
  return value;
}

Point asPosition(const Json& value, std::string_view key) {
  // The size test comes before the indexing because reading a const JSON array past its end is
  // undefined. Elements after the second are ignored, and integers are accepted as well.
  if (!value.is_array() || value.size() < 2 || !value[0].is_number() || !value[1].is_number()) {
    // This has to throw: the return below reads both elements unchecked.
    reject(key, "an array of two numbers");
  }
  return {value[0].get<double>(), value[1].get<double>()};
}

}  // namespace

const PersistentCharacterSettings& PersistentCharacterSettings::defaultValue() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const PersistentCharacterSettings value{};
  return value;
}

PersistentCharacterSettings PersistentCharacterSettings::normalized() const {
  PersistentCharacterSettings copy = *this;
  copy.scale = clamp(copy.scale, 0.2, 2);
  copy.opacity = clamp(copy.opacity, 0, 1);
  // Uses the opacity already clamped above. Opacity 1.5 and hover opacity 1.2 both become 1; done
  // the other way round, hover opacity would stay at 1.2.
  copy.hoverOpacity = clamp(copy.hoverOpacity, 0, copy.opacity);
  copy.rotationInterval = clamp(copy.rotationInterval, 30, 86400);
  return copy;
}

Result<PersistentCharacterSettings, DecodingError> PersistentCharacterSettings::fromJson(const Json& value) {
  try {
    requireObject(value, "The character settings");
    // A local copy, so a failure half way returns no partly read settings.
    PersistentCharacterSettings s = defaultValue();
    readOptional(value, "enabled", s.enabled, asFlag<Json>);
    readOptional(value, "sourceFilter", s.sourceFilter,
                 storedTextReader<Json>(characterSourceFilterFromStoredText));
    readOptional(value, "selectedID", s.selectedID, asText<Json>);
    readOptional(value, "layout", s.layout, storedTextReader<Json>(characterLayoutFromStoredText));
    readOptional(value, "normalizedPosition", s.normalizedPosition, asPosition);
    readOptional(value, "scale", s.scale, asNumber<Json>);
    readOptional(value, "opacity", s.opacity, asNumber<Json>);
    readOptional(value, "flipped", s.flipped, asFlag<Json>);
    readOptional(value, "hoverFadeEnabled", s.hoverFadeEnabled, asFlag<Json>);
    readOptional(value, "hoverOpacity", s.hoverOpacity, asNumber<Json>);
    readOptional(value, "reactionBehavior", s.reactionBehavior,
                 storedTextReader<Json>(characterReactionBehaviorFromStoredText));
    readOptional(value, "favoriteIDs", s.favoriteIDs, asTextArray<Json>);
    readOptional(value, "rotatesFavorites", s.rotatesFavorites, asFlag<Json>);
    readOptional(value, "rotationInterval", s.rotationInterval, asNumber<Json>);
    return s;
  } catch (const DecodeFailure& failure) {
    return fail(DecodingError{failure.what()});
  }
}

Result<nlohmann::ordered_json, EncodingError> PersistentCharacterSettings::toJson() const {
  try {
    nlohmann::ordered_json object = nlohmann::ordered_json::object();
    object["enabled"] = enabled;
    object["sourceFilter"] = storedText(sourceFilter);
    if (selectedID) object["selectedID"] = *selectedID;
    object["layout"] = storedText(layout);
    // JSON has no NaN or infinity and nlohmann would write null, which asPosition refuses when the
    // settings are read back.
    object["normalizedPosition"] =
        nlohmann::ordered_json::array({finite(normalizedPosition.x, "normalizedPosition"),
                                       finite(normalizedPosition.y, "normalizedPosition")});
    // A null here would be read back as the default and silently lose the value; a failed write
    // reports it instead.
    object["scale"] = finite(scale, "scale");
    object["opacity"] = finite(opacity, "opacity");
    object["flipped"] = flipped;
    object["hoverFadeEnabled"] = hoverFadeEnabled;
    object["hoverOpacity"] = finite(hoverOpacity, "hoverOpacity");
    object["reactionBehavior"] = storedText(reactionBehavior);
    object["favoriteIDs"] = favoriteIDs;
    object["rotatesFavorites"] = rotatesFavorites;
    object["rotationInterval"] = finite(rotationInterval, "rotationInterval");
    return object;
  } catch (const EncodeFailure& failure) {
    return fail(EncodingError{failure.what()});
  }
}

}  // namespace pellowynd
