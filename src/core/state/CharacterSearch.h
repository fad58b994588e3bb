#pragma once

#include <string>
#include <string_view>

#include "core/characters/CharacterRecord.h"

namespace pellowynd {

// The form in which the character library compares texts: lower-cased by the user's locale,
// accents and other combining marks removed, canonically decomposed. "Pokémon" and "POKEMON"
// give the same folded text.
std::string foldedForSearch(std::string_view text);

// A record's display name and series, folded once, so that a keystroke compares only bytes.
struct FoldedCharacterTexts {
  std::string displayName;
  std::string series;
  explicit FoldedCharacterTexts(const CharacterRecord& record)
      : displayName(foldedForSearch(record.displayName)), series(foldedForSearch(record.series)) {}
};

// Whether the record's display name or series contains the query (already folded and trimmed).
// An empty query matches every record.
bool matchesCharacterSearch(const FoldedCharacterTexts& record, std::string_view foldedQuery);

}  // namespace pellowynd
