/*
 * Turns the service's JSON lists into records, and encodes and decodes the catalog and the sync
 * state. The list decoders share one template that parses the text and hands each array element to
 * a small reader; a reader that meets a bad value throws, and the template turns that into a
 * failed Result, so one bad element refuses its whole list. Normalizing is a separate step on
 * decoded records and also refuses repeated ids. The size functions count what the encoder would
 * write without building it, so a change to its keys must be made in both.
 */
#include "assets/ZAVIRecords.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "assets/ZAVINormalizedCatalogDecoder.h"
#include "core/support/TextNormalization.h"

namespace pellowynd {
namespace {

using nlohmann::json;
using OrderedJSON = nlohmann::ordered_json;

// Seconds from the Unix epoch to 2001-01-01 UTC: 31 years with 8 leap days are 11,323 days of
// 86,400 seconds.
constexpr std::chrono::seconds kReferenceDateOffset{978'307'200};

// Thrown by the readers below and caught in `decodeList` and `ZAVISyncState::decode`. It does not
// derive from std::exception, so a new caller of these readers needs a handler for it by name.
struct DecodeError {
  std::string message;
};

// The pointer leads into `object`, so it is good only while the parsed document lives.
const json* member(const json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

std::string requiredString(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr) throw DecodeError{std::string("missing key \"") + key + "\""};
  if (!value->is_string()) throw DecodeError{std::string("key \"") + key + "\" is not a string"};
  return value->get<std::string>();
}

std::optional<std::string> optionalString(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  if (!value->is_string()) throw DecodeError{std::string("key \"") + key + "\" is not a string"};
  return value->get<std::string>();
}

// A string is taken as it is; an integer of the signed 64-bit range as its decimal text.
std::string identifierText(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  // nlohmann's is_number_integer is true for unsigned numbers too, and its parser stores an
  // integer without a minus sign as unsigned: -5 is converted here, 5 in the branch below.
  if (value.is_number_integer() && !value.is_number_unsigned())
    return std::to_string(value.get<std::int64_t>());
  if (value.is_number_unsigned()) {
    const auto number = value.get<std::uint64_t>();
    // 9223372036854775807 passes and 9223372036854775808 falls through to the error, as do
    // fractions, booleans and null.
    if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::to_string(number);
  }
  throw DecodeError{std::string(kZAVIIdentifierError)};
}

std::vector<std::string> identifierArray(const json& object, const char* key) {
  const json* value = member(object, key);
  if (value == nullptr) return {};
  if (!value->is_array()) throw DecodeError{std::string("key \"") + key + "\" is not an array"};
  std::vector<std::string> out;
  for (const auto& element : *value) out.push_back(identifierText(element));
  return out;
}

template <class Record, class Read>
Result<std::vector<Record>, std::string> decodeList(std::string_view text, Read read) {
  try {
    const json document = json::parse(text);
    if (!document.is_array()) return fail(std::string("the list is not a JSON array"));
    std::vector<Record> records;
    records.reserve(document.size());
    for (const auto& element : document) {
      if (!element.is_object()) return fail(std::string("a list element is not an object"));
      records.push_back(read(element));
    }
    return records;
  } catch (const DecodeError& error) {
    return fail(error.message);
  } catch (const json::exception& error) {
    return fail(std::string(error.what()));
  }
}

}  // namespace

std::string unicodeLowercased(std::string_view text) {
  return lowercased(text);
}

std::string normalizedZAVIIdentifier(std::string_view text) {
  return lowercased(trimmedWhitespace(text));
}

Result<ZAVIVisualRecord, ZAVISyncError> ZAVIVisualRecord::normalized(std::set<std::string>& seenIDs) const {
  std::string normalizedID = normalizedZAVIIdentifier(id);
  if (normalizedID.empty()) return fail(ZAVISyncError::invalidManifest);
  // Ids are compared after normalizing, so "Cat" followed by " cat " is a repeat and fails.
  if (!seenIDs.insert(normalizedID).second) return fail(ZAVISyncError::invalidManifest);
  ZAVIVisualRecord record = *this;
  record.id = std::move(normalizedID);
  return record;
}

Result<std::vector<ZAVIVisualRecord>, ZAVISyncError> normalizeVisualRecords(
    const std::vector<ZAVIVisualRecord>& records) {
  std::set<std::string> seen;
  std::vector<ZAVIVisualRecord> out;
  out.reserve(records.size());
  for (const auto& record : records) {
    auto normalized = record.normalized(seen);
    if (!normalized) return fail(normalized.error());
    out.push_back(std::move(normalized).value());
  }
  return out;
}

Result<std::vector<ZAVIVisualRecord>, std::string> decodeZAVIVisualRecords(std::string_view json) {
  return decodeList<ZAVIVisualRecord>(json, [](const nlohmann::json& object) {
    ZAVIVisualRecord record;
    record.id = requiredString(object, "id");
    record.path = requiredString(object, "path");
    record.alt = optionalString(object, "alt");
    record.categoryIDs = identifierArray(object, "cat");
    record.characterIDs = identifierArray(object, "char");
    return record;
  });
}

Result<std::vector<ZAVIAudibleRecord>, std::string> decodeZAVIAudibleRecords(std::string_view json) {
  return decodeList<ZAVIAudibleRecord>(json, [](const nlohmann::json& object) {
    return ZAVIAudibleRecord{requiredString(object, "id"), requiredString(object, "path")};
  });
}

Result<std::vector<ZAVINamedRecord>, std::string> decodeZAVINamedRecords(std::string_view json) {
  return decodeList<ZAVINamedRecord>(json, [](const nlohmann::json& object) {
    // Looked up without `member`, so a null id reaches `identifierText` and gets the identifier
    // error, not the missing-key one.
    const auto found = object.find("id");
    if (found == object.end()) throw DecodeError{"missing key \"id\""};
    ZAVINamedRecord record;
    record.id = identifierText(*found);
    // {"id":7,"alt":"Cats"} gives id "7" and name "Cats". An empty "name" still counts as a name,
    // and one of another type fails without trying "alt".
    if (const auto name = optionalString(object, "name")) {
      record.name = *name;
    } else {
      record.name = requiredString(object, "alt");
    }
    return record;
  });
}

std::string ZAVINormalizedCatalog::encode() const {
  // ordered_json keeps the order of insertion, so the keys come out in the order written here; the
  // default json type would sort them.
  OrderedJSON entries = OrderedJSON::array();
  for (const auto& asset : assets) {
    OrderedJSON entry = OrderedJSON::object();
    entry["id"] = asset.id;
    entry["relativePath"] = asset.relativePath;
    if (asset.audioRelativePath) entry["audioRelativePath"] = *asset.audioRelativePath;
    entry["categories"] = asset.categories;
    entry["characters"] = asset.characters;
    if (asset.attribution) entry["attribution"] = *asset.attribution;
    entries.push_back(std::move(entry));
  }
  OrderedJSON document = OrderedJSON::object();
  document["assets"] = std::move(entries);
  // dump() throws on text that is not valid UTF-8, so the caller must be ready for an exception.
  return document.dump();
}

Result<ZAVINormalizedCatalog, std::string> ZAVINormalizedCatalog::decode(std::string_view text) {
  return ZAVINormalizedCatalogDecoder::decode(text);
}

std::size_t encodedJSONStringSize(std::string_view text) {
  // Starts with the two quotes. For a"b followed by a line feed the count is 2 + 1 + 2 + 1 + 2 =
  // 8.
  std::size_t size = 2;
  for (const char c : text) {
    switch (c) {
      case '"':
      case '\\':
      case '\b':
      case '\f':
      case '\n':
      case '\r':
      case '\t':
        size += 2;
        break;
      default:
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, fall
        // below 0x20 and count as 6 instead of 1.
        size += static_cast<unsigned char>(c) < 0x20 ? 6 : 1;  // \u00XX
    }
  }
  return size;
}

std::size_t ZAVINormalizedAsset::encodedSize() const {
  const auto list = [](const std::vector<std::string>& texts) {
    // ["a","bc"] takes 2 + 1 for brackets and comma, then 3 + 4, so 10 bytes. Without the test for
    // empty, size() - 1 would wrap around.
    std::size_t size = 2 + (texts.empty() ? 0 : texts.size() - 1);  // brackets and commas
    for (const auto& text : texts) size += encodedJSONStringSize(text);
    return size;
  };
  // {"id":…,"relativePath":…,"audioRelativePath":…,"categories":[…],"characters":[…],"attribution":…}
  std::size_t size = std::string_view(R"({"id":,"relativePath":,"categories":,"characters":})").size();
  size += encodedJSONStringSize(id) + encodedJSONStringSize(relativePath);
  if (audioRelativePath)
    size += std::string_view(R"(,"audioRelativePath":)").size() + encodedJSONStringSize(*audioRelativePath);
  size += list(categories) + list(characters);
  if (attribution)
    size += std::string_view(R"(,"attribution":)").size() + encodedJSONStringSize(*attribution);
  return size;
}

std::size_t ZAVINormalizedCatalog::encodedSize(std::size_t entryCount, std::size_t entrySizes) {
  // The frame is 13 bytes: three entries of 300 bytes in all make 13 + 300 + 2 = 315.
  return std::string_view(R"({"assets":[]})").size() + entrySizes + (entryCount == 0 ? 0 : entryCount - 1);
}

std::vector<std::string> distinctNames(const std::vector<std::string>& ids,
                                       const std::map<std::string, std::string>& names) {
  std::vector<std::string> out;
  // The views point into `ids` and `names`, which do not change here. Views into `out` would break
  // when the vector grows and moves its strings.
  std::set<std::string_view> seen;
  for (const auto& id : ids) {
    const auto found = names.find(id);
    const std::string& name = found == names.end() ? id : found->second;
    // Compared after the lookup, so two ids that share a name leave one entry, at the place of the
    // first.
    if (seen.insert(name).second) out.push_back(name);
  }
  return out;
}

double referenceSeconds(std::chrono::system_clock::time_point date) {
  // Subtract in whole units first, so that the fraction keeps its precision.
  return std::chrono::duration<double>(date.time_since_epoch() - kReferenceDateOffset).count();
}

std::chrono::system_clock::time_point dateFromReferenceSeconds(double seconds) {
  // Rounded to the nearest clock tick; truncation could put a date whose fraction the double holds
  // slightly low one tick early.
  const auto sinceReference =
      std::chrono::round<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds));
  return std::chrono::system_clock::time_point(sinceReference + kReferenceDateOffset);
}

std::string ZAVISyncState::encode() const {
  OrderedJSON document = OrderedJSON::object();
  document["lastSuccess"] = referenceSeconds(lastSuccess);
  document["manifestFingerprint"] = manifestFingerprint;
  return document.dump();
}

Result<ZAVISyncState, std::string> ZAVISyncState::decode(std::string_view text) {
  try {
    const json document = json::parse(text);
    if (!document.is_object()) return fail(std::string("the sync state is not a JSON object"));
    const json* last = member(document, "lastSuccess");
    if (last == nullptr || !last->is_number()) return fail(std::string("\"lastSuccess\" is not a number"));
    const double seconds = last->get<double>();
    // Far beyond any clock: the conversion to a time point would overflow.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e15)
      return fail(std::string("\"lastSuccess\" is out of range"));
    ZAVISyncState state;
    state.lastSuccess = dateFromReferenceSeconds(seconds);
    state.manifestFingerprint = requiredString(document, "manifestFingerprint");
    return state;
  } catch (const DecodeError& error) {
    return fail(error.message);
  } catch (const json::exception& error) {
    return fail(std::string(error.what()));
  }
}

}  // namespace pellowynd
