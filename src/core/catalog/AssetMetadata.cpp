/*
 * Translates sidecar metadata to and from JSON text. Decoding parses without exceptions, then
 * passes each known key through a typed reader; a reader signals a wrong type by throwing a
 * private error, which the decoder catches and returns as a failed result. Encoding runs the other
 * way and writes only the fields that hold a value. Both directions take the source's text from
 * the same table.
 */
#include "core/catalog/AssetMetadata.h"

#include <nlohmann/json.hpp>

#include "core/support/StoredText.h"
#include "core/support/TextNormalization.h"

namespace pellowynd {

namespace {

using Json = nlohmann::json;

constexpr StoredTextTable<AssetSource, 2> assetSources{{"zavi", "local"}};

// Not derived from std::exception, so only a handler that names this type catches it; code calling
// the readers outside decode would need its own.
struct DecodeError {
  std::string description;
};

std::string typeMismatch(std::string_view key, std::string_view expected) {
  return "Expected " + std::string(expected) + " for key \"" + std::string(key) + "\"";
}

// An absent key and a JSON null both give an absent field.
const Json* presentValue(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  // Points into `object`, so it is valid only while that document lives unchanged.
  return &*it;
}

std::optional<std::string> readString(const Json& object, const char* key) {
  const Json* value = presentValue(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) throw DecodeError{typeMismatch(key, "a string")};
  return value->get<std::string>();
}

// An empty array gives a present but empty set, which differs from an absent field. Repeated
// strings collapse into one, and a single element that is not a string fails the whole key.
std::optional<std::set<std::string>> readStringSet(const Json& object, const char* key) {
  const Json* value = presentValue(object, key);
  if (!value) return std::nullopt;
  if (!value->is_array()) throw DecodeError{typeMismatch(key, "an array of strings")};
  std::set<std::string> result;
  for (const auto& element : *value) {
    if (!element.is_string()) throw DecodeError{typeMismatch(key, "an array of strings")};
    result.insert(element.get<std::string>());
  }
  return result;
}

std::optional<bool> readBool(const Json& object, const char* key) {
  const Json* value = presentValue(object, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) throw DecodeError{typeMismatch(key, "a boolean")};
  return value->get<bool>();
}

}  // namespace

std::string_view storedText(AssetSource source) {
  return assetSources.textOf(source);
}

// Sidecars are written by hand too, so the source is matched without regard to case.
std::optional<AssetSource> assetSourceFromStoredText(std::string_view text) {
  return assetSources.caseOf(lowercased(text));
}

std::string AssetMetadata::encode() const {
  // The ordered variant keeps keys in the order they are assigned; plain nlohmann::json would sort
  // them by name. With no field set the result is "{}".
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  if (id) object["id"] = *id;
  if (categories) object["categories"] = *categories;
  if (characters) object["characters"] = *characters;
  if (source) object["source"] = storedText(*source);
  if (attribution) object["attribution"] = *attribution;
  if (suggestive) object["suggestive"] = *suggestive;
  if (audioRelativePath) object["audioRelativePath"] = *audioRelativePath;
  // Texts that came from a JSON parse are valid UTF-8 already; anything else is replaced
  // rather than thrown on, so a caller building metadata by hand never crashes the writer.
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

Result<AssetMetadata, std::string> AssetMetadata::decode(std::string_view json) {
  // With exceptions off, malformed text comes back as a discarded value, which has to be tested
  // before any other use.
  Json document = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return fail(std::string("The data is not valid JSON"));
  if (!document.is_object()) return fail(std::string("Expected a JSON object"));
  try {
    AssetMetadata metadata;
    // Fields are read in turn and the first fault ends the decoding, so a sidecar with a numeric
    // id and an unknown source reports only the id.
    metadata.id = readString(document, "id");
    metadata.categories = readStringSet(document, "categories");
    metadata.characters = readStringSet(document, "characters");
    if (const auto sourceText = readString(document, "source")) {
      metadata.source = assetSourceFromStoredText(*sourceText);
      if (!metadata.source) return fail("Unknown asset source " + lowercased(*sourceText));
    }
    metadata.attribution = readString(document, "attribution");
    metadata.suggestive = readBool(document, "suggestive");
    metadata.audioRelativePath = readString(document, "audioRelativePath");
    return metadata;
  } catch (const DecodeError& error) {
    return fail(error.description);
  }
}

}  // namespace pellowynd
