#include <gtest/gtest.h>
#include <unicode/locid.h>

#include <string>
#include <vector>

#include "core/characters/CharacterSelectionController.h"

namespace pellowynd {
namespace {

CharacterRecord record(std::string id, std::string name, CharacterSource source = CharacterSource::vorn) {
  return {std::move(id), std::move(name), "Series", source, std::nullopt, std::nullopt, "Credit"};
}

PersistentCharacterSettings settingsWith(std::optional<std::string> selectedID,
                                         std::vector<std::string> favorites = {},
                                         CharacterSourceFilter filter = CharacterSourceFilter::vorn) {
  PersistentCharacterSettings s;
  s.selectedID = std::move(selectedID);
  s.favoriteIDs = std::move(favorites);
  s.sourceFilter = filter;
  return s;
}

std::optional<std::string> idOf(const std::optional<CharacterRecord>& r) {
  return r ? std::optional<std::string>(r->id) : std::nullopt;
}

const CharacterSelectionController selector;

TEST(CharacterSelection, SelectedThenCurrentThenFirstCatalogCharacterByName) {
  const std::vector<CharacterRecord> records{record("b", "beta"), record("A1", "Alpha"),
                                             record("a2", "alpha"),
                                             record("c", "Custom one", CharacterSource::custom)};
  struct Case {
    std::optional<std::string> selected, current, want;
    CharacterSourceFilter filter = CharacterSourceFilter::vorn;
  };
  for (const Case& c : {
           Case{"c", std::nullopt, "c"},   // a custom record, even with the filter vorn
           Case{"c", "b", "c"},            // the selection beats the one on screen
           Case{"missing", "b", "b"},      // the one on screen stays
           Case{std::nullopt, "b", "b"},   //
           Case{"missing", "gone", "A1"},  // fallback: Alpha before alpha (stable)
           Case{std::nullopt, std::nullopt, "A1", CharacterSourceFilter::custom},  // the filter plays no part
       }) {
    EXPECT_EQ(idOf(selector.selectedRecord(settingsWith(c.selected, {}, c.filter), records, c.current)),
              c.want)
        << c.selected.value_or("-") << "/" << c.current.value_or("-");
  }
}

TEST(CharacterSelection, NothingToChooseFrom) {
  EXPECT_EQ(selector.selectedRecord(settingsWith("a"), {}, "b"), std::nullopt);
  EXPECT_EQ(selector.nextFavorite(settingsWith("a", {"a"}), {}, "a"), std::nullopt);
  const std::vector<CharacterRecord> customOnly{record("c", "C", CharacterSource::custom)};
  EXPECT_EQ(selector.selectedRecord(settingsWith(std::nullopt), customOnly, std::nullopt), std::nullopt);
}

TEST(CharacterSelection, FirstRecordOfARepeatedIdWins) {
  const std::vector<CharacterRecord> records{record("x", "First"), record("x", "Second")};
  EXPECT_EQ(selector.recordsByID(records).at("x").displayName, "First");
  EXPECT_EQ(selector.recordsByID(records).size(), 1U);
  EXPECT_EQ(selector.selectedRecord(settingsWith("x"), records, std::nullopt)->displayName, "First");
  EXPECT_EQ(selector.nextFavorite(settingsWith(std::nullopt, {"x"}), records, std::nullopt)->displayName,
            "First");
}

TEST(CharacterSelection, FavoritesRotateInTheUsersOrderWithoutRepeats) {
  const std::vector<CharacterRecord> records{record("a", "A"), record("b", "B"), record("c", "C")};
  struct Case {
    std::vector<std::string> favorites;
    std::optional<std::string> current, want;
  };
  for (const Case& c : {
           Case{{"b", "a", "b"}, "b", "a"},
           Case{{"b", "a", "b"}, "a", "b"},  // wraps from the last to the first
           Case{{"b", "a", "b"}, std::nullopt, "b"},
           Case{{"b", "a", "b"}, "c", "b"},  // the one on screen is no favourite
           Case{{"a"}, "a", std::nullopt},   // nothing to rotate to
           Case{{"a"}, "b", "a"},
           Case{{"zz", "yy"}, "a", std::nullopt},
           Case{{}, "a", std::nullopt},
           Case{{"gone", "c", "a", "gone", "c"}, "a", "c"},
       }) {
    EXPECT_EQ(idOf(selector.nextFavorite(settingsWith(std::nullopt, c.favorites), records, c.current)),
              c.want)
        << c.current.value_or("-");
  }
}

std::vector<std::string> namesSorted(std::vector<std::string> names, std::string_view locale) {
  std::vector<CharacterRecord> records;
  for (auto& name : names) records.push_back(record(name, name));
  std::vector<std::string> out;
  for (const auto& r : CharacterSelectionController::sortedByDisplayName(records, locale))
    out.push_back(r.displayName);
  return out;
}

TEST(CharacterSelection, SortsByLocaleCollationIgnoringCaseAndKeepingTies) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(namesSorted({"beta", "Alpha", "alpha"}, "en_US"), (Names{"Alpha", "alpha", "beta"}));
  EXPECT_EQ(namesSorted({"alpha", "Alpha"}, "en_US"), (Names{"alpha", "Alpha"}));
  // Accents sort with their base letter, not after "z" as code points would.
  EXPECT_EQ(namesSorted({"zeta", "Émile", "eve"}, "en_US"), (Names{"Émile", "eve", "zeta"}));
  // The locale decides: Swedish sorts "ö" after "z", German beside "o".
  EXPECT_EQ(namesSorted({"ödla", "zebra", "orm"}, "sv_SE"), (Names{"orm", "zebra", "ödla"}));
  EXPECT_EQ(namesSorted({"ödla", "zebra", "orm"}, "de_DE"), (Names{"ödla", "orm", "zebra"}));
  EXPECT_EQ(namesSorted({"Item 10", "item 9"}, "en_US"), (Names{"Item 10", "item 9"}));
}

// The C and POSIX locales (LANG=C, C.UTF-8, unset in many sessions) become ICU's en_US_POSIX,
// whose own collation orders by case first; the comparison must still ignore case.
TEST(CharacterSelection, PosixLocaleStillComparesWithoutRegardToCase) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(namesSorted({"beta", "Gamma", "alpha", "Alpha"}, "en_US_POSIX"),
            (Names{"alpha", "Alpha", "beta", "Gamma"}));

  // The selection's fallback uses the process's default locale.
  const icu::Locale previous = icu::Locale::getDefault();
  UErrorCode status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("en_US_POSIX"), status);
  ASSERT_TRUE(U_SUCCESS(status));
  const std::vector<CharacterRecord> records{record("g", "Gamma"), record("b2", "beta"),
                                             record("b1", "Beta")};
  const auto chosen = selector.selectedRecord(settingsWith(std::nullopt), records, std::nullopt);
  std::vector<std::string> order;
  for (const auto& r : selector.sortedByDisplayName(records)) order.push_back(r.id);
  icu::Locale::setDefault(previous, status);
  EXPECT_EQ(idOf(chosen), "b2");  // beta and Beta compare equal: the earlier one in the list
  EXPECT_EQ(order, (Names{"b2", "b1", "g"}));
}

}  // namespace
}  // namespace pellowynd
