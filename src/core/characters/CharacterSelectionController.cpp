/*
 * Resolves ids from the settings against the loaded records to choose a character, and sorts
 * records by display name. Both choosers index the records with recordsByID first; selectedRecord
 * falls back to the sorted catalog when no id matches, while nextFavorite steps through the user's
 * list. Sorting uses an ICU collator for the locale, or case folding when none can be made.
 */
#include "core/characters/CharacterSelectionController.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <unordered_set>

namespace pellowynd {
namespace {

// Sorts stably with `less`.
template <class Less>
std::vector<CharacterRecord> stableSorted(std::vector<CharacterRecord> records, Less less) {
  std::stable_sort(records.begin(), records.end(), [&](const CharacterRecord& a, const CharacterRecord& b) {
    return less(a.displayName, b.displayName);
  });
  return records;
}

// The C and POSIX locales reach ICU as en_US_POSIX, whose collation puts every upper-case
// letter before every lower-case one, so case would decide the order; names are compared
// without regard to case, so those locales take the root collation instead.
icu::Locale collationLocale(const icu::Locale& locale) {
  if (std::string_view(locale.getVariant()) == "POSIX") return icu::Locale::getRoot();
  return locale;
}

std::vector<CharacterRecord> sortWithLocale(std::vector<CharacterRecord> records, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(locale), status));
  if (U_SUCCESS(status) && collator) {
    // Secondary strength: letters and accents count, case does not.
    collator->setStrength(icu::Collator::SECONDARY);
    return stableSorted(std::move(records), [&](const std::string& a, const std::string& b) {
      // ICU calls do nothing when handed a status that already holds a failure, so each comparison
      // starts with a fresh one.
      UErrorCode compareStatus = U_ZERO_ERROR;
      return collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                   icu::StringPiece(b.data(), static_cast<int32_t>(b.size())),
                                   compareStatus) == UCOL_LESS;
    });
  }
  // Without collation data, fall back to a case-folded comparison of the code points.
  return stableSorted(std::move(records), [](const std::string& a, const std::string& b) {
    UErrorCode compareStatus = U_ZERO_ERROR;
    // Accented letters sort by their code here: "Émile" comes after "Zoe", where the root
    // collation would put it before.
    const icu::UnicodeString left = icu::UnicodeString::fromUTF8(a);
    const icu::UnicodeString right = icu::UnicodeString::fromUTF8(b);
    return u_strCaseCompare(left.getBuffer(), left.length(), right.getBuffer(), right.length(),
                            U_FOLD_CASE_DEFAULT, &compareStatus) < 0;
  });
}

}  // namespace

std::unordered_map<std::string, CharacterRecord> CharacterSelectionController::recordsByID(
    const std::vector<CharacterRecord>& records) const {
  std::unordered_map<std::string, CharacterRecord> byID;
  // try_emplace leaves an existing entry alone, which is what keeps the first record of a repeated
  // id.
  for (const CharacterRecord& record : records) byID.try_emplace(record.id, record);
  return byID;
}

std::optional<CharacterRecord> CharacterSelectionController::selectedRecord(
    const PersistentCharacterSettings& settings, const std::vector<CharacterRecord>& records,
    const std::optional<std::string>& currentID) const {
  const auto byID = recordsByID(records);
  // The order is the precedence: the saved choice comes before the one on screen. An id that
  // matches no loaded record is passed over, not treated as an error.
  for (const auto& id : {settings.selectedID, currentID}) {
    if (!id) continue;
    if (const auto found = byID.find(*id); found != byID.end()) return found->second;
  }
  std::vector<CharacterRecord> catalog;
  std::copy_if(records.begin(), records.end(), std::back_inserter(catalog),
               [](const CharacterRecord& record) { return record.source == CharacterSource::vorn; });
  // front() below needs a non-empty list; with only imported characters loaded and no id matching,
  // there is no choice.
  if (catalog.empty()) return std::nullopt;
  return sortedByDisplayName(std::move(catalog)).front();
}

std::optional<CharacterRecord> CharacterSelectionController::nextFavorite(
    const PersistentCharacterSettings& settings, const std::vector<CharacterRecord>& records,
    const std::optional<std::string>& currentID) const {
  const auto byID = recordsByID(records);
  // Points into byID, so the map must stay alive and unchanged until the result is copied out.
  std::vector<const CharacterRecord*> favorites;
  std::unordered_set<std::string> seen;
  for (const std::string& id : settings.favoriteIDs) {
    // Repeats must go, since the search below finds only the first occurrence: with a, b, a, c the
    // rotation would swing between a and b and not reach c.
    if (!seen.insert(id).second) continue;
    if (const auto found = byID.find(id); found != byID.end()) favorites.push_back(&found->second);
  }
  if (favorites.empty()) return std::nullopt;
  if (!currentID) return *favorites.front();
  const auto current = std::find_if(favorites.begin(), favorites.end(),
                                    [&](const CharacterRecord* record) { return record->id == *currentID; });
  if (current == favorites.end()) return *favorites.front();
  if (favorites.size() == 1) return std::nullopt;
  const auto index = static_cast<std::size_t>(current - favorites.begin());
  // With favourites a, b, c and c on screen, index 2 gives (2 + 1) % 3 = 0, so a follows.
  return *favorites[(index + 1) % favorites.size()];
}

std::vector<CharacterRecord> CharacterSelectionController::sortedByDisplayName(
    std::vector<CharacterRecord> records) const {
  return sortWithLocale(std::move(records), icu::Locale::getDefault());
}

std::vector<CharacterRecord> CharacterSelectionController::sortedByDisplayName(
    std::vector<CharacterRecord> records, std::string_view localeID) {
  // icu::Locale wants a null-terminated string, which a string_view does not promise; the
  // temporary copy lives until the call returns.
  return sortWithLocale(std::move(records), icu::Locale(std::string(localeID).c_str()));
}

}  // namespace pellowynd
