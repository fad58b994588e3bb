/*
 * The application state crosses the link as JSON, either as a whole snapshot or one field at a
 * time, and these tests check both ways. A filled state is the common ground: its values differ
 * from the defaults, so a lost, reset or wrongly changed field shows up. Snapshots are rebuilt
 * into a second state and compared field by field, while single values are applied to a live state
 * with a subscriber listening. Bad input has to be refused as a whole, with no state made or no
 * change announced.
 */
#include <gtest/gtest.h>

#include "core/windowlink/AppStateWire.h"

namespace pellowynd {
namespace {

using json = nlohmann::json;

// Id, name and picture address all follow from the id, so records with different ids differ in
// several members.
CharacterRecord record(std::string id, CharacterSource source) {
  return {id, "Name " + id, "Series", source, "file:///tmp/" + id + ".png", std::nullopt, "by someone"};
}

// A state whose every published value differs from a fresh state's.
void fill(AppState& state) {
  state.setIsOverlayVisible(true);
  state.setIsPaused(true);
  state.setStatusText("Codex is active");
  state.setActiveDesktopApplication(TovrelDesktopApplication::claude);
  state.setIsTemporarilyHidden(true);
  state.setAccessibilityStatus(AccessibilityAuthorizationStatus::denied);
  TovrelSettings settings;
  settings.reactionTimeout = 4.5;
  settings.character.selectedID = "custom-1";
  state.setSettings(settings);
  state.setCurrentReactionCategory("success");
  // The time ends in 123 ms on purpose: a wire form in whole seconds would lose them and the round
  // trip would fail.
  state.setReactionDeadline(AppState::Date(std::chrono::milliseconds(1766000000123)));
  state.setIsSyncingZAVI(true);
  state.setZaviAssetCount(42);
  state.setZaviSyncError("The network went away.");
  state.setZaviLastSuccess(AppState::Date(std::chrono::milliseconds(1765000000000)));
  state.setZaviSyncPhase("Downloading");
  state.setGoalStatusAvailable(true);
  state.setGoalStatusText("Goal reactions active");
  state.setTaskReactionStatusText("Task reactions active");
  state.setAttributionText("Art by someone");
  state.setCharacterError("The selected image is too large.");
  state.setDesktopIntegrationStatusText("The GNOME Shell extension is not enabled.");
  state.setDesktopIntegrationAction("Enable the extension");
  state.setCharacterSearch("näh");
  state.setCharacterRecords({record("vorn-1", CharacterSource::vorn), record("custom-1", CharacterSource::custom)});
}

TEST(AppStateWireTest, SnapshotRebuildsEveryPublishedValue) {
  ReleaseDiagnosticsSnapshot release;
  release.version = "1.4.0";
  release.build = "27";
  AppState state(release, "Local task signals are available.");
  fill(state);
  // Dumping and parsing sends the snapshot through real text, so what JSON text cannot carry is
  // caught as well.
  const auto copy = appStateFromSnapshot(json::parse(appStateSnapshot(state).dump()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->releaseDiagnostics().version, "1.4.0");
  EXPECT_EQ(copy->releaseDiagnostics().build, "27");
  EXPECT_EQ(copy->cloudCompatibilitySummary(), "Local task signals are available.");
  // The cast needs the enumerators to run from 0 to the count less one without gaps. A field added
  // to the enumeration must also be set in fill(), or the comparison with a fresh state fails.
  for (int i = 0; i < kAppStateFieldCount; ++i) {
    const auto field = static_cast<AppStateField>(i);
    SCOPED_TRACE(std::string(appStateFieldName(field)));
    EXPECT_EQ(appStateFieldValue(*copy, field), appStateFieldValue(state, field));
    // Without this check a field that never travelled would pass whenever both states held its
    // default.
    EXPECT_NE(appStateFieldValue(*copy, field), appStateFieldValue(AppState(), field));
    EXPECT_EQ(appStateFieldFromName(appStateFieldName(field)), field);
  }
  // The loop compares JSON forms, which would agree even if the conversion left a member out on
  // both sides; comparing the typed values closes that gap.
  EXPECT_EQ(copy->settings(), state.settings());
  EXPECT_EQ(copy->characterRecords(), state.characterRecords());
}

TEST(AppStateWireTest, ApplyingAnnouncesTheFieldAndAbsentValuesTravelAsNull) {
  AppState state;
  fill(state);
  std::vector<AppStateField> heard;
  auto token = state.subscribe([&](AppStateField field) { heard.push_back(field); });
  // fill() gave this field and the next two a value, so null has something to clear.
  EXPECT_TRUE(applyAppStateField(state, AppStateField::zaviSyncError, nullptr));
  EXPECT_EQ(state.zaviSyncError(), std::nullopt);
  EXPECT_TRUE(applyAppStateField(state, AppStateField::reactionDeadline, nullptr));
  EXPECT_EQ(state.reactionDeadline(), std::nullopt);
  EXPECT_TRUE(applyAppStateField(state, AppStateField::activeDesktopApplication, nullptr));
  EXPECT_EQ(state.activeDesktopApplication(), std::nullopt);
  // Comparing the whole list also rules out repeated announcements and ones for other fields.
  EXPECT_EQ(heard, (std::vector<AppStateField>{AppStateField::zaviSyncError, AppStateField::reactionDeadline,
                                               AppStateField::activeDesktopApplication}));
}

TEST(AppStateWireTest, ValuesOfTheWrongFormAreRefusedAndChangeNothing) {
  struct Case {
    AppStateField field;
    json value;
  };
  // Null is refused for statusText, which always has a value, though the optional fields accept
  // it. The deadline takes neither text nor a fraction such as 1.5. The last row is an array
  // holding one record that has an id and nothing else.
  const std::vector<Case> cases = {
      {AppStateField::isPaused, "true"},
      {AppStateField::statusText, nullptr},
      {AppStateField::activeDesktopApplication, "firefox"},
      {AppStateField::accessibilityStatus, "maybe"},
      {AppStateField::settings, json::array()},
      {AppStateField::settings, {{"reactionTimeout", "long"}}},
      {AppStateField::reactionDeadline, "yesterday"},
      {AppStateField::reactionDeadline, 1.5},
      {AppStateField::zaviAssetCount, 2.5},
      {AppStateField::zaviSyncError, 3},
      {AppStateField::characterRecords, json::object()},
      {AppStateField::characterRecords, json::array({{{"id", "x"}}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(appStateFieldName(c.field)) + " " + c.value.dump());
    // A new state for each case keeps a wrongly applied value from reaching the next one.
    AppState state;
    fill(state);
    // Taken after fill(), so a refusal that reset the field to its default would be noticed too.
    const json before = appStateSnapshot(state);
    int heard = 0;
    auto token = state.subscribe([&](AppStateField) { ++heard; });
    EXPECT_FALSE(applyAppStateField(state, c.field, c.value));
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(appStateSnapshot(state), before);
  }
}

TEST(AppStateWireTest, AnIncompleteSnapshotMakesNoState) {
  AppState state;
  const json whole = appStateSnapshot(state);
  // The untouched snapshot is accepted, so the refusals below come from the one change made to
  // each copy.
  EXPECT_NE(appStateFromSnapshot(whole), nullptr);
  json missingField = whole;
  missingField["fields"].erase("settings");
  EXPECT_EQ(appStateFromSnapshot(missingField), nullptr);
  json badField = whole;
  badField["fields"]["isPaused"] = "no";
  EXPECT_EQ(appStateFromSnapshot(badField), nullptr);
  json noVersion = whole;
  noVersion.erase("version");
  EXPECT_EQ(appStateFromSnapshot(noVersion), nullptr);
  // A JSON array has no named members, and indexing it by name throws in this library, so the form
  // has to be checked first.
  EXPECT_EQ(appStateFromSnapshot(json::array()), nullptr);
}

}  // namespace
}  // namespace pellowynd
