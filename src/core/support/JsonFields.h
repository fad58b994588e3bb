#pragma once

#include <cmath>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace pellowynd {

// Why a persisted document was rejected; the text names the offending key.
struct DecodingError {
  std::string description;
  friend bool operator==(const DecodingError&, const DecodingError&) = default;
};

// Why a value could not be written; the JSON library would otherwise write a non-finite
// number as null or throw on text that is not UTF-8.
struct EncodingError {
  std::string description;
  friend bool operator==(const EncodingError&, const EncodingError&) = default;
};

// Helpers for the documents that are lenient about missing keys and strict about present
// ones. The readers throw DecodeFailure/EncodeFailure; each document's decoder catches them at
// its boundary and hands back a Result, so no exception leaves the core's public functions.
namespace jsonfields {

struct DecodeFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};
struct EncodeFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

[[noreturn]] inline void reject(std::string_view key, std::string_view expected) {
  throw DecodeFailure("The value of \"" + std::string(key) + "\" is not " + std::string(expected) + ".");
}

template <class J>
const J& requireObject(const J& value, std::string_view what) {
  if (!value.is_object()) throw DecodeFailure(std::string(what) + " is not a JSON object.");
  return value;
}

// The member's value, or none when the key is missing or null (both take the default).
template <class J>
const J* present(const J& object, std::string_view key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null()) return nullptr;
  return &*found;
}

template <class J>
const J& required(const J& object, std::string_view key) {
  const J* value = present(object, key);
  if (value == nullptr) throw DecodeFailure("The key \"" + std::string(key) + "\" is missing.");
  return *value;
}

template <class J>
bool asFlag(const J& value, std::string_view key) {
  if (!value.is_boolean()) reject(key, "a boolean");
  return value.template get<bool>();
}

template <class J>
double asNumber(const J& value, std::string_view key) {
  if (!value.is_number()) reject(key, "a number");
  // A literal too large for a double overflows to infinity, which no field can hold.
  const double number = value.template get<double>();
  if (!std::isfinite(number)) reject(key, "a finite number");
  return number;
}

template <class J>
std::string asText(const J& value, std::string_view key) {
  if (!value.is_string()) reject(key, "a string");
  return value.template get<std::string>();
}

template <class J>
std::vector<std::string> asTextArray(const J& value, std::string_view key) {
  if (!value.is_array()) reject(key, "an array of strings");
  std::vector<std::string> texts;
  texts.reserve(value.size());
  for (const J& element : value) texts.push_back(asText(element, key));
  return texts;
}

// An enumeration given by its stored text; `parse` maps a text to the case or none.
template <class J, class Parse>
auto asStoredText(const J& value, std::string_view key, Parse parse) {
  auto parsed = parse(asText(value, key));
  if (!parsed) reject(key, "one of its stored texts");
  return *parsed;
}

// A reader for readOptional of an enumeration given by its stored text.
template <class J, class Parse>
auto storedTextReader(Parse parse) {
  return [parse](const J& value, std::string_view key) { return asStoredText(value, key, parse); };
}

// Reads `key` into `field` when present; leaves the default otherwise.
template <class J, class T, class Convert>
void readOptional(const J& object, std::string_view key, T& field, Convert convert) {
  if (const J* value = present(object, key)) field = convert(*value, key);
}

inline double finite(double value, std::string_view key) {
  if (!std::isfinite(value)) {
    throw EncodeFailure("The value of \"" + std::string(key) + "\" is not a finite number.");
  }
  return value;
}

// Compact text of a document; text that is not UTF-8 fails instead of throwing.
template <class J>
std::string dumpCompact(const J& document) {
  try {
    return document.dump();
  } catch (const nlohmann::json::exception& error) {
    throw EncodeFailure(error.what());
  }
}

}  // namespace jsonfields
}  // namespace pellowynd
