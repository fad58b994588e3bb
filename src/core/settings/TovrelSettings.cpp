/*
 * Turns the settings into JSON text and back, and brings durations into range. Reading goes from
 * decode through fromJson, which lays the present keys over a copy of the defaults; writing goes
 * from encode through toJson. Inside these functions a bad value travels as a DecodeFailure or
 * EncodeFailure exception, which is caught before returning and becomes a failed Result. The keys
 * are listed once for reading and once for writing, so a new field must join both lists under the
 * same key, or it is lost between a save and the next load.
 */
#include "core/settings/TovrelSettings.h"

#include <algorithm>
#include <cmath>

#include "core/support/FileUrl.h"

namespace pellowynd {
namespace {

using namespace jsonfields;
using Json = nlohmann::json;

// NaN is tested first because std::clamp's comparisons with it are false and would return it
// unchanged. An infinity needs no such test and lands on a bound: with limits 0.1 and 3600,
// positive infinity gives 3600 and 0 gives 0.1.
double clampedDuration(double value, double fallback, double lower, double upper) {
  if (std::isnan(value)) return fallback;
  return std::clamp(value, lower, upper);
}

// Duplicates collapse and the order in the file is lost: ["b", "a", "b"] becomes the set of a and
// b. An empty array is valid and gives an empty set.
std::set<std::string> asTextSet(const Json& value, std::string_view key) {
  if (!value.is_array()) reject(key, "an array of strings");
  std::set<std::string> texts;
  for (const Json& element : value) texts.insert(asText(element, key));
  return texts;
}

std::string asUrlText(const Json& value, std::string_view key) {
  std::string text = asText(value, key);
  if (!isValidUrlText(text)) reject(key, "a valid URL");
  return text;
}

// Both coordinates are required once the object is there. Their errors name "x" or "y", not the
// key that holds the object.
NormalizedPosition asNormalizedPosition(const Json& value, std::string_view key) {
  if (!value.is_object()) reject(key, "an object with the numbers \"x\" and \"y\"");
  return NormalizedPosition(asNumber(required(value, "x"), "x"), asNumber(required(value, "y"), "y"));
}

// The nested decoder reports through a Result, so its failure is rethrown as a DecodeFailure to
// end the whole read like any other bad field. The prefix tells which object the inner message is
// about.
PersistentCharacterSettings asCharacter(const Json& value, std::string_view) {
  auto character = PersistentCharacterSettings::fromJson(value);
  if (!character) throw DecodeFailure("In \"character\": " + character.error().description);
  return std::move(character).value();
}

}  // namespace

const TovrelSettings& TovrelSettings::defaultValue() {
  static const TovrelSettings value{};
  return value;
}

TovrelSettings TovrelSettings::normalized() const {
  const TovrelSettings& defaults = defaultValue();
  TovrelSettings copy = *this;
  copy.protectedDuration = clampedDuration(copy.protectedDuration, defaults.protectedDuration, 0.1, 3600);
  copy.reactionTimeout = clampedDuration(copy.reactionTimeout, defaults.reactionTimeout, 0.1, 3600);
  copy.idleThreshold = clampedDuration(copy.idleThreshold, defaults.idleThreshold, 1, 86400);
  copy.idleTimeout = clampedDuration(copy.idleTimeout, defaults.idleTimeout, 0.1, 3600);
  copy.character = copy.character.normalized();
  return copy;
}

Result<TovrelSettings, DecodingError> TovrelSettings::fromJson(const Json& document) {
  try {
    requireObject(document, "The settings document");
    // Starting from the defaults is what lets a shorter document load: {"opacity": 0.5} changes
    // the opacity and leaves, for example, maximumWidth at 320.
    TovrelSettings s = defaultValue();
    const auto number = asNumber<Json>;
    const auto flag = asFlag<Json>;
    readOptional(document, "anchor", s.anchor, storedTextReader<Json>(overlayAnchorFromStoredText));
    readOptional(document, "horizontalOffset", s.horizontalOffset, number);
    readOptional(document, "verticalOffset", s.verticalOffset, number);
    readOptional(document, "maximumWidth", s.maximumWidth, number);
    readOptional(document, "maximumHeight", s.maximumHeight, number);
    readOptional(document, "opacity", s.opacity, number);
    readOptional(document, "clickThrough", s.clickThrough, flag);
    readOptional(document, "changeIntervalSeconds", s.changeIntervalSeconds, number);
    readOptional(document, "suggestiveEnabled", s.suggestiveEnabled, flag);
    readOptional(document, "selectedCharacters", s.selectedCharacters, asTextSet);
    readOptional(document, "selectedCategories", s.selectedCategories, asTextSet);
    readOptional(document, "localAssetDirectory", s.localAssetDirectory, asUrlText);
    readOptional(document, "launchAtLogin", s.launchAtLogin, flag);
    readOptional(document, "mode", s.mode, storedTextReader<Json>(tovrelModeFromStoredText));
    readOptional(document, "automaticZAVISync", s.automaticZAVISync, flag);
    readOptional(document, "protectedDuration", s.protectedDuration, number);
    readOptional(document, "reactionTimeout", s.reactionTimeout, number);
    readOptional(document, "idleThreshold", s.idleThreshold, number);
    readOptional(document, "idleTimeout", s.idleTimeout, number);
    readOptional(document, "hoverOpacity", s.hoverOpacity, number);
    readOptional(document, "hoverFadeEnabled", s.hoverFadeEnabled, flag);
    readOptional(document, "dragEnabled", s.dragEnabled, flag);
    readOptional(document, "persistentClickThrough", s.persistentClickThrough, flag);
    readOptional(document, "goalReactionsEnabled", s.goalReactionsEnabled, flag);
    readOptional(document, "activityDismissalEnabled", s.activityDismissalEnabled, flag);
    readOptional(document, "customPosition", s.customPosition, asNormalizedPosition);
    readOptional(document, "character", s.character, asCharacter);
    readOptional(document, "reactionSoundsEnabled", s.reactionSoundsEnabled, flag);
    readOptional(document, "reactionSoundVolume", s.reactionSoundVolume, number);
    // Only a volume read from the file is clamped; one set in memory is saved as it is.
    s.reactionSoundVolume = std::clamp(s.reactionSoundVolume, 0.0, 1.0);
    return s.normalized();
  } catch (const DecodeFailure& failure) {
    // The partly filled settings are dropped here, so a document is taken whole or not at all.
    return fail(DecodingError{failure.what()});
  }
}

Result<TovrelSettings, DecodingError> TovrelSettings::decode(std::string_view text) {
  // With exceptions off, a syntax error yields a discarded value instead of a throw, so that must
  // be tested before the document is used.
  const Json document = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return fail(DecodingError{"The settings document is not valid JSON."});
  return fromJson(document);
}

Result<nlohmann::ordered_json, EncodingError> TovrelSettings::toJson() const {
  // The character is encoded before the try because it reports through a Result; its failure is
  // passed on and no document is built.
  auto characterJson = character.toJson();
  if (!characterJson) return fail(characterJson.error());
  try {
    nlohmann::ordered_json d = nlohmann::ordered_json::object();
    d["anchor"] = storedText(anchor);
    d["horizontalOffset"] = finite(horizontalOffset, "horizontalOffset");
    d["verticalOffset"] = finite(verticalOffset, "verticalOffset");
    d["maximumWidth"] = finite(maximumWidth, "maximumWidth");
    d["maximumHeight"] = finite(maximumHeight, "maximumHeight");
    d["opacity"] = finite(opacity, "opacity");
    d["clickThrough"] = clickThrough;
    d["changeIntervalSeconds"] = finite(changeIntervalSeconds, "changeIntervalSeconds");
    d["suggestiveEnabled"] = suggestiveEnabled;
    d["selectedCharacters"] = selectedCharacters;
    d["selectedCategories"] = selectedCategories;
    // No null is written for an absent value: on reading, the missing key leaves the default,
    // which is absent too.
    if (localAssetDirectory) d["localAssetDirectory"] = *localAssetDirectory;
    d["launchAtLogin"] = launchAtLogin;
    d["mode"] = storedText(mode);
    d["automaticZAVISync"] = automaticZAVISync;
    d["protectedDuration"] = finite(protectedDuration, "protectedDuration");
    d["reactionTimeout"] = finite(reactionTimeout, "reactionTimeout");
    d["idleThreshold"] = finite(idleThreshold, "idleThreshold");
    d["idleTimeout"] = finite(idleTimeout, "idleTimeout");
    d["hoverOpacity"] = finite(hoverOpacity, "hoverOpacity");
    d["hoverFadeEnabled"] = hoverFadeEnabled;
    d["dragEnabled"] = dragEnabled;
    d["persistentClickThrough"] = persistentClickThrough;
    d["goalReactionsEnabled"] = goalReactionsEnabled;
    d["activityDismissalEnabled"] = activityDismissalEnabled;
    if (customPosition) d["customPosition"] = {{"x", customPosition->x()}, {"y", customPosition->y()}};
    d["character"] = std::move(characterJson).value();
    d["reactionSoundsEnabled"] = reactionSoundsEnabled;
    d["reactionSoundVolume"] = finite(reactionSoundVolume, "reactionSoundVolume");
    return d;
  } catch (const EncodeFailure& failure) {
    return fail(EncodingError{failure.what()});
  }
}

// Does not normalise; SettingsStore::save does so beforehand. An infinite protectedDuration is
// therefore saved there as 3600, while an infinite opacity, which normalized leaves alone, makes
// the save fail.
Result<std::string, EncodingError> TovrelSettings::encode() const {
  auto document = toJson();
  if (!document) return fail(document.error());
  try {
    // The try in toJson has ended by now, so an EncodeFailure from the dump needs this one to
    // become an EncodingError.
    return dumpCompact(document.value());
  } catch (const EncodeFailure& failure) {
    return fail(EncodingError{failure.what()});
  }
}

}  // namespace pellowynd
