#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/services/ZAVISyncError.h"
#include "core/support/Result.h"

namespace pellowynd {

// The error text of an identifier that is neither a string nor a 64-bit integer.
inline constexpr std::string_view kZAVIIdentifierError = "ZAVI identifier must be a string or integer";

// One image of the remote visuals list.
struct ZAVIVisualRecord {
  std::string id;
  std::string path;
  std::optional<std::string> alt;
  std::vector<std::string> categoryIDs;  // identifier texts, in order, repeats kept
  std::vector<std::string> characterIDs;

  friend bool operator==(const ZAVIVisualRecord&, const ZAVIVisualRecord&) = default;

  // The record with its id trimmed and lower-cased; fails when that id is empty or was seen.
  Result<ZAVIVisualRecord, ZAVISyncError> normalized(std::set<std::string>& seenIDs) const;
};

// One sound of the remote audible list.
struct ZAVIAudibleRecord {
  std::string id;
  std::string path;
};

// A category or a character of the remote lists.
struct ZAVINamedRecord {
  std::string id;
  std::string name;
};
using ZAVICategoryRecord = ZAVINamedRecord;
using ZAVICharacterRecord = ZAVINamedRecord;

// The list decoders fail (with a description) when the body is not an array of such records.
Result<std::vector<ZAVIVisualRecord>, std::string> decodeZAVIVisualRecords(std::string_view json);
Result<std::vector<ZAVIAudibleRecord>, std::string> decodeZAVIAudibleRecords(std::string_view json);
Result<std::vector<ZAVINamedRecord>, std::string> decodeZAVINamedRecords(std::string_view json);

Result<std::vector<ZAVIVisualRecord>, ZAVISyncError> normalizeVisualRecords(
    const std::vector<ZAVIVisualRecord>& records);

// Trims Unicode white space and line breaks from both ends, then applies the full lower-case
// mapping.
std::string normalizedZAVIIdentifier(std::string_view text);
std::string unicodeLowercased(std::string_view text);

// One entry of "catalog.json".
struct ZAVINormalizedAsset {
  std::string id;
  std::string relativePath;
  std::optional<std::string> audioRelativePath;
  std::vector<std::string> categories;
  std::vector<std::string> characters;
  std::optional<std::string> attribution;

  friend bool operator==(const ZAVINormalizedAsset&, const ZAVINormalizedAsset&) = default;

  // The bytes this entry takes in the compact "catalog.json", without the comma between entries.
  std::size_t encodedSize() const;
};

// The most "catalog.json" may take; a larger one is refused unread. The app keeps every asset of
// the catalog in memory, so it gets the same cap as every file the service may send: a catalog
// can be no larger than the visuals list it came from could be. At a few hundred bytes an entry
// that leaves room for about 100,000 assets, each of which a sync would have to download; a list
// that would grow past it (long names referred to again and again) is refused before the
// catalog is built.
inline constexpr std::size_t kZAVIMaximumCatalogSize = 26'214'400;

// "catalog.json" of one library version.
struct ZAVINormalizedCatalog {
  std::vector<ZAVINormalizedAsset> assets;

  friend bool operator==(const ZAVINormalizedCatalog&, const ZAVINormalizedCatalog&) = default;

  std::string encode() const;  // compact JSON
  static Result<ZAVINormalizedCatalog, std::string> decode(std::string_view json);

  // The size of the encoded catalog whose entries take `entrySizes` bytes in all.
  static std::size_t encodedSize(std::size_t entryCount, std::size_t entrySizes);
};

// The bytes `text` takes as a compact JSON string, quotes included, escaped as `encode` does.
std::size_t encodedJSONStringSize(std::string_view text);

// The names of `ids` in order, each id replaced by its name in `names` when it has one, and each
// name kept once: the sets that every reader makes of these lists would merge repeats anyway.
std::vector<std::string> distinctNames(const std::vector<std::string>& ids,
                                       const std::map<std::string, std::string>& names);

// "sync-state.json" of one library version.
struct ZAVISyncState {
  std::chrono::system_clock::time_point lastSuccess;
  std::string manifestFingerprint;

  friend bool operator==(const ZAVISyncState&, const ZAVISyncState&) = default;

  std::string encode() const;  // compact JSON; the date as seconds since 2001-01-01 UTC
  static Result<ZAVISyncState, std::string> decode(std::string_view json);
};

// Dates as stored: seconds with fraction since 2001-01-01 00:00:00 UTC.
double referenceSeconds(std::chrono::system_clock::time_point date);
std::chrono::system_clock::time_point dateFromReferenceSeconds(double seconds);

}  // namespace pellowynd
