/*
 * Turns character records into JSON and back. Reading runs from document text through the array to
 * single records: the field helpers throw on the first bad field, and decodeOne turns that
 * exception into an error result, which decodeArray passes on. Writing builds key-ordered objects
 * with toJson and dumps them as one array.
 */
#include "core/characters/CharacterRecord.h"

namespace pellowynd {
namespace {

using namespace jsonfields;

// A template because nlohmann's json and ordered_json are distinct types. It throws DecodeFailure,
// so it is called inside decodeOne's try block.
template <class J>
CharacterRecord readRecord(const J& value) {
  requireObject(value, "A character record");
  CharacterRecord record;
  record.id = asText(required(value, "id"), "id");
  record.displayName = asText(required(value, "displayName"), "displayName");
  record.series = asText(required(value, "series"), "series");
  record.source = asStoredText(required(value, "source"), "source", characterSourceFromStoredText);
  readOptional(value, "stickerPath", record.stickerPath, asText<J>);
  readOptional(value, "wallpaperPath", record.wallpaperPath, asText<J>);
  record.attribution = asText(required(value, "attribution"), "attribution");
  return record;
}

template <class J>
Result<CharacterRecord, DecodingError> decodeOne(const J& value) {
  try {
    return readRecord(value);
  } catch (const DecodeFailure& failure) {
    return fail(DecodingError{failure.what()});
  }
}

template <class J>
Result<std::vector<CharacterRecord>, DecodingError> decodeArray(const J& array) {
  if (!array.is_array()) return fail(DecodingError{"The character records are not a JSON array."});
  std::vector<CharacterRecord> records;
  records.reserve(array.size());
  for (const J& element : array) {
    auto record = decodeOne(element);
    // The first failure ends the loop and drops the records read so far, so a caller gets either
    // all of them or an error.
    if (!record) return fail(record.error());
    records.push_back(std::move(record).value());
  }
  return records;
}

}  // namespace

nlohmann::ordered_json CharacterRecord::toJson() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["id"] = id;
  object["displayName"] = displayName;
  object["series"] = series;
  object["source"] = storedText(source);
  // An absent path writes no key at all, not a null.
  if (stickerPath) object["stickerPath"] = *stickerPath;
  if (wallpaperPath) object["wallpaperPath"] = *wallpaperPath;
  object["attribution"] = attribution;
  return object;
}

Result<CharacterRecord, DecodingError> CharacterRecord::fromJson(const nlohmann::json& value) {
  return decodeOne(value);
}
Result<CharacterRecord, DecodingError> CharacterRecord::fromJson(const nlohmann::ordered_json& value) {
  return decodeOne(value);
}

Result<std::vector<CharacterRecord>, DecodingError> decodeCharacterRecords(const nlohmann::json& array) {
  return decodeArray(array);
}
Result<std::vector<CharacterRecord>, DecodingError> decodeCharacterRecords(
    const nlohmann::ordered_json& array) {
  return decodeArray(array);
}

Result<std::vector<CharacterRecord>, DecodingError> decodeCharacterRecordDocument(std::string_view text) {
  nlohmann::json document = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a syntax error comes back as a discarded value, so this test must come
  // before the array check to give the right message.
  if (document.is_discarded()) return fail(DecodingError{"The character records are not valid JSON."});
  return decodeArray(document);
}

Result<std::string, EncodingError> encodeCharacterRecordDocument(
    const std::vector<CharacterRecord>& records) {
  // Starting from an explicit array makes an empty list come out as [] and not as null, which
  // decodeArray would refuse.
  nlohmann::ordered_json array = nlohmann::ordered_json::array();
  for (const CharacterRecord& record : records) array.push_back(record.toJson());
  try {
    return dumpCompact(array);
  } catch (const EncodeFailure& failure) {
    return fail(EncodingError{failure.what()});
  }
}

}  // namespace pellowynd
