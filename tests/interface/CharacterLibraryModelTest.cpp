/*
 * Compares the rows of CharacterLibraryModel with the filtered records of the AppState it is built
 * on. A test changes the state through its setters and reads the model straight afterwards: the
 * model follows within the call, with no event loop to run. modelIds and stateIds give the two
 * sides of the comparison, and signal spies tell whether the rows were edited or reset. The state
 * is declared before the model in each test, so it outlives it.
 */
#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QCoreApplication>
#include <QSignalSpy>
#include <random>

#include "interface/CharacterLibraryModel.h"

namespace pellowynd {
namespace {

// The two optional fields and the last text stay empty, as these tests read nothing from them.
CharacterRecord record(std::string id, std::string name, std::string series,
                       CharacterSource source = CharacterSource::vorn) {
  return {std::move(id), std::move(name), std::move(series), source, std::nullopt, std::nullopt, ""};
}

// A state listing every source, so custom records show too.
void showAllSources(AppState& state) {
  // Starts from a copy of the current settings, so that only the source filter changes.
  TovrelSettings settings = state.settings();
  settings.character.sourceFilter = CharacterSourceFilter::all;
  state.setSettings(settings);
}

std::vector<std::string> modelIds(const CharacterLibraryModel& model) {
  std::vector<std::string> ids;
  // Keeps row order, so comparing with stateIds finds misplaced rows as well as missing ones.
  for (int row = 0; row < model.rowCount(); ++row) ids.push_back(model.idAt(row).toStdString());
  return ids;
}

std::vector<std::string> stateIds(const AppState& state) {
  std::vector<std::string> ids;
  for (const auto& r : state.filteredCharacterRecords()) ids.push_back(r.id);
  return ids;
}

TEST(CharacterLibraryModel, RowsShowNameAndSeriesWithTheCapitalisedSource) {
  AppState state;
  showAllSources(state);
  state.setCharacterRecords({record("q", "Quillan Ashdown", "The Lantern Cartographers"),
                             record("c1", "Mine", "Custom", CharacterSource::custom)});
  CharacterLibraryModel model(state);
  ASSERT_EQ(model.rowCount(), 2);
  EXPECT_EQ(model.data(model.index(0), CharacterLibraryModel::DisplayNameRole).toString(), "Quillan Ashdown");
  // Series, a middle dot, then the source with a capital: a custom record in the series "Custom"
  // therefore reads "Custom" on both sides of the dot.
  EXPECT_EQ(model.data(model.index(0), CharacterLibraryModel::SubtitleRole).toString(),
            QString::fromUtf8("The Lantern Cartographers \u00B7 Vorn"));
  EXPECT_EQ(model.data(model.index(1), CharacterLibraryModel::SubtitleRole).toString(),
            QString::fromUtf8("Custom \u00B7 Custom"));
  EXPECT_EQ(model.roleNames().value(CharacterLibraryModel::IdRole), "characterId");
}

// Typing and deleting search text, and switching the source filter, must leave exactly the
// state's filtered rows, reached by removals and insertions alone.
TEST(CharacterLibraryModel, SearchAndFilterChangesEditRowsInPlace) {
  AppState state;
  std::vector<CharacterRecord> records;
  const char* names[] = {"Zoë Hart",     "zoe ward",           "Obbly",
                         "Pip Marrowby", "Mirelle Thornquist", "Sevrine Kael"};
  // The remainders mix the fields: record 12 is a "Zoë Hart" in "Saltwind" and custom, record 13 a
  // "zoe ward" in "Clockleaf" from vorn. Each name occurs ten times, so one letter can remove or
  // restore many scattered rows.
  for (int i = 0; i < 60; ++i) {
    records.push_back(record("id" + std::to_string(i), names[i % 6], i % 4 == 0 ? "Saltwind" : "Clockleaf",
                             i % 3 == 0 ? CharacterSource::custom : CharacterSource::vorn));
  }
  state.setCharacterRecords(records);
  CharacterLibraryModel model(state);
  // Checks the model's row signals against its contents at every change and aborts at the first
  // contradiction, which a comparison of the final rows could miss.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);

  // A fixed seed, with plain remainders instead of a distribution, gives the same steps on every
  // platform, so the step number in a failure can be replayed.
  std::mt19937 random(7);
  // Used byte by byte. In UTF-8 "ë" takes two bytes, so the search may end in half a character for
  // a while, and model and state have to agree then too.
  const std::string alphabet = "zoeëpibkalt ";
  std::string search;
  for (int step = 0; step < 400; ++step) {
    const int action = static_cast<int>(random() % 10);
    // Of ten values, 0 to 4 type, 5 to 7 delete and 8 clears. 9 changes the filter, and so do 5 to
    // 7 when there is nothing to delete.
    if (action < 5) {
      search += alphabet[random() % alphabet.size()];
    } else if (action < 8 && !search.empty()) {
      search.pop_back();
    } else if (action == 8) {
      search.clear();
    } else {
      TovrelSettings settings = state.settings();
      settings.character.sourceFilter = static_cast<CharacterSourceFilter>(random() % 3);
      state.setSettings(settings);
    }
    // Also runs after a filter change, when the text is the same as before: an equal search must
    // leave the rows right.
    state.setCharacterSearch(search);
    ASSERT_EQ(modelIds(model), stateIds(state)) << "search \"" << search << "\" at step " << step;
  }
  EXPECT_EQ(resets.count(), 0);
}

TEST(CharacterLibraryModel, SelectedRowFollowsTheSelectionWhileItIsListed) {
  AppState state;
  // The source filter is left at its default here, which lists these three, so "c" stands in row 2
  // until a search narrows the list.
  state.setCharacterRecords({record("a", "Alpha", "S"), record("b", "Beta", "S"), record("c", "Gamma", "T")});
  CharacterLibraryModel model(state);
  QSignalSpy selectionChanges(&model, &CharacterLibraryModel::selectedRowChanged);
  EXPECT_EQ(model.selectedRow(), -1);

  TovrelSettings settings = state.settings();
  settings.character.selectedID = "c";
  state.setSettings(settings);
  EXPECT_EQ(model.selectedRow(), 2);
  state.setCharacterSearch("gam");
  EXPECT_EQ(model.selectedRow(), 0);
  state.setCharacterSearch("alp");  // hidden by the search: no row shows selected
  EXPECT_EQ(model.selectedRow(), -1);
  // The row goes from -1 to 2, to 0 and back to -1, which takes three signals at least; extra ones
  // are allowed.
  EXPECT_GE(selectionChanges.count(), 3);
}

TEST(CharacterLibraryModel, NewRecordsResetTheList) {
  AppState state;
  showAllSources(state);
  state.setCharacterRecords({record("a", "Alpha", "S")});
  CharacterLibraryModel model(state);
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  state.setCharacterRecords(
      {record("a", "Alpha", "S"), record("n", "New", "Custom", CharacterSource::custom)});
  // The spy was attached after the first fill, so this counts the second set of records alone.
  // Unlike a search, new records may replace the whole list.
  EXPECT_EQ(resets.count(), 1);
  EXPECT_EQ(modelIds(model), (std::vector<std::string>{"a", "n"}));
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
