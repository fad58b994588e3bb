#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/characters/CharacterRecord.h"
#include "core/characters/PersistentCharacterSettings.h"

namespace pellowynd {

// Picks the character to show and the next favourite. Stateless: it reads the settings, the
// loaded records and the id on screen, and never changes anything.
class CharacterSelectionController {
 public:
  // The first record of each id wins.
  std::unordered_map<std::string, CharacterRecord> recordsByID(
      const std::vector<CharacterRecord>& records) const;

  // The selected record, else the one on screen, else the catalog character first by name.
  std::optional<CharacterRecord> selectedRecord(const PersistentCharacterSettings& settings,
                                                const std::vector<CharacterRecord>& records,
                                                const std::optional<std::string>& currentID) const;

  // The favourite after the one on screen (wrapping), the first favourite when the one on
  // screen is none or no favourite, none when there is nothing to rotate to.
  std::optional<CharacterRecord> nextFavorite(const PersistentCharacterSettings& settings,
                                              const std::vector<CharacterRecord>& records,
                                              const std::optional<std::string>& currentID) const;

  // Ascending by display name, compared case-insensitively by the collation of the user's
  // locale; equal names keep their input order.
  std::vector<CharacterRecord> sortedByDisplayName(std::vector<CharacterRecord> records) const;
  // The same with the collation of a given ICU locale ("de", "sv_SE", ...).
  static std::vector<CharacterRecord> sortedByDisplayName(std::vector<CharacterRecord> records,
                                                          std::string_view localeID);
};

}  // namespace pellowynd
