/*
 * Exercises the observable application state: its initial values, change announcements, the
 * filtered character library, selection and the import of custom characters. A setter stores its
 * value and then tells subscribers which field changed, while selecting a character hands new
 * settings to a persistence hook without publishing them. The import tests use a real serializer
 * around a scripted importer that runs on another thread. Outcomes return as jobs on a queue and
 * take effect when the test runs them, which lets a test begin a newer import first. A generation
 * number then decides whether an outcome may still select a character or show an error.
 */
#include "core/state/AppState.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "support/WaitingMainQueue.h"

namespace pellowynd {
namespace {

using testing::WaitingMainQueue;

// Builds a library entry with a fixed attribution. The source defaults to vorn, so imported
// characters have to name custom explicitly or the source filter will sort them wrongly.
CharacterRecord record(std::string id, std::string displayName, std::string series,
                       CharacterSource source = CharacterSource::vorn) {
  CharacterRecord made;
  made.id = std::move(id);
  made.displayName = std::move(displayName);
  made.series = std::move(series);
  made.source = source;
  made.attribution = "test";
  return made;
}

// Reduces records to their ids in the same order, so one comparison checks both which records are
// present and how they are ordered.
std::vector<std::string> ids(const std::vector<CharacterRecord>& records) {
  std::vector<std::string> found;
  for (const auto& r : records) found.push_back(r.id);
  return found;
}

TEST(AppState, StartsWithTheDocumentedValues) {
  AppState state(ReleaseDiagnosticsSnapshot{}, "summary");
  EXPECT_EQ(state.cloudCompatibilitySummary(), "summary");
  EXPECT_FALSE(state.isOverlayVisible());
  EXPECT_FALSE(state.isPaused());
  EXPECT_EQ(state.statusText(), "Waiting for Codex or Claude");
  EXPECT_EQ(state.activeDesktopApplication(), std::nullopt);
  EXPECT_FALSE(state.isTemporarilyHidden());
  EXPECT_EQ(state.accessibilityStatus(), AccessibilityAuthorizationStatus::unknown);
  EXPECT_EQ(state.settings(), TovrelSettings::defaultValue());
  EXPECT_EQ(state.currentReactionCategory(), std::nullopt);
  EXPECT_EQ(state.reactionDeadline(), std::nullopt);
  EXPECT_FALSE(state.isSyncingZAVI());
  EXPECT_EQ(state.zaviAssetCount(), 0);
  EXPECT_EQ(state.zaviSyncError(), std::nullopt);
  EXPECT_EQ(state.zaviLastSuccess(), std::nullopt);
  EXPECT_EQ(state.zaviSyncPhase(), std::nullopt);
  EXPECT_FALSE(state.goalStatusAvailable());
  EXPECT_EQ(state.goalStatusText(), "Goal reactions inactive");
  EXPECT_EQ(state.taskReactionStatusText(), "Task reactions inactive");
  EXPECT_EQ(state.attributionText(), std::nullopt);
  EXPECT_EQ(state.characterError(), std::nullopt);
  EXPECT_EQ(state.characterSearch(), "");
  EXPECT_TRUE(state.characterRecords().empty());
  // The importer and the preview function start empty, and while no importer is set
  // importCustomCharacter does nothing.
  EXPECT_EQ(state.characterImporter, nullptr);
  EXPECT_FALSE(state.resolveCharacterPreview);
  EXPECT_EQ(state.characterImportGeneration(), 0);
  state.persistCharacterSettings(TovrelSettings{});  // installed, and does nothing
}

TEST(AppState, EverySetterAnnouncesAfterStoringAlsoAnEqualValue) {
  AppState state;
  std::vector<std::pair<AppStateField, std::string>> heard;
  // The callback reads the status back from the state during the announcement. Hearing the new
  // text proves that the value was stored before subscribers were told. The returned handle has to
  // be kept, because dropping it ends the subscription.
  const auto subscription =
      state.subscribe([&](AppStateField field) { heard.emplace_back(field, state.statusText()); });

  state.setStatusText("Codex is frontmost");
  state.setStatusText("Codex is frontmost");
  state.setIsPaused(false);  // equal to the initial value
  // Three calls give three entries: the repeated text is announced again, and so is a pause flag
  // set to the value it already had. Subscribers can't take an announcement as proof of a change.
  EXPECT_EQ(heard, (std::vector<std::pair<AppStateField, std::string>>{
                       {AppStateField::statusText, "Codex is frontmost"},
                       {AppStateField::statusText, "Codex is frontmost"},
                       {AppStateField::isPaused, "Codex is frontmost"}}));

  // One setter per published value, each naming its own field.
  std::vector<AppStateField> fields;
  // A second subscription with its own list, so the three earlier announcements don't shift the
  // positions compared below.
  const auto all = state.subscribe([&](AppStateField field) { fields.push_back(field); });
  // The calls follow the order of the enum, because the check below expects announcement number i
  // to carry field number i. A new field needs its setter call at the matching place.
  state.setIsOverlayVisible(true);
  state.setIsPaused(true);
  state.setStatusText("x");
  state.setActiveDesktopApplication(TovrelDesktopApplication::claude);
  state.setIsTemporarilyHidden(true);
  state.setAccessibilityStatus(AccessibilityAuthorizationStatus::denied);
  state.setSettings(TovrelSettings{});
  state.setCurrentReactionCategory("celebrate");
  state.setReactionDeadline(AppState::Date{});
  state.setIsSyncingZAVI(true);
  state.setZaviAssetCount(3);
  state.setZaviSyncError("e");
  state.setZaviLastSuccess(AppState::Date{});
  state.setZaviSyncPhase("p");
  state.setGoalStatusAvailable(true);
  state.setGoalStatusText("g");
  state.setTaskReactionStatusText("t");
  state.setAttributionText("a");
  state.setCharacterError("c");
  state.setCharacterSearch("s");
  state.setCharacterRecords({});
  state.setDesktopIntegrationStatusText("d");
  state.setDesktopIntegrationAction("e");
  // The length is asserted first, so that a missing announcement ends the test before the loop
  // indexes past the end of the list.
  ASSERT_EQ(fields.size(), static_cast<std::size_t>(kAppStateFieldCount));
  for (int i = 0; i < kAppStateFieldCount; ++i) EXPECT_EQ(fields[i], static_cast<AppStateField>(i));
}

TEST(AppState, DroppedSubscriptionHearsNothing) {
  AppState state;
  int heard = 0;
  auto subscription = state.subscribe([&](AppStateField) { ++heard; });
  state.setIsPaused(true);
  // Resetting the handle unsubscribes at once: the change before it is counted and the one after
  // it is not, which leaves the count at 1.
  subscription.reset();
  state.setIsPaused(false);
  EXPECT_EQ(heard, 1);
}

TEST(AppState, ActiveApplicationNameFollowsOnlyTheActiveApp) {
  AppState state;
  EXPECT_EQ(state.activeApplicationName(), "No supported app");
  state.setActiveDesktopApplication(TovrelDesktopApplication::codex);
  EXPECT_EQ(state.activeApplicationName(), "Codex");
  state.setActiveDesktopApplication(TovrelDesktopApplication::claude);
  EXPECT_EQ(state.activeApplicationName(), "Claude");
  state.setActiveDesktopApplication(std::nullopt);  // Codex may still run in the background
  EXPECT_EQ(state.activeApplicationName(), "No supported app");
}

TEST(AppState, LibraryFiltersBySourceAndSearchIgnoringCaseAndAccents) {
  AppState state;
  // The mixture is deliberate: two imported records stand between and after the others to expose
  // reordering, and accents appear once in a series and once in a display name.
  state.setCharacterRecords({
      record("ember", "Ember", "Hearthlight Tales"),
      record("pika", "Pikachu", "Pokémon"),
      record("mine", "my cat", "Custom", CharacterSource::custom),
      record("zoe", "Zoë", "Ashfall"),
      record("mine2", "Ember Copy", "Custom", CharacterSource::custom),
  });
  struct Case {
    CharacterSourceFilter filter;
    std::string search;
    std::vector<std::string> expected;
  };
  // A search matches the display name or the series, after the source filter. For example, "EMBER"
  // under the filter all finds "ember" by its name and "mine2" through "Ember Copy", but under
  // custom it finds just "mine2".
  const Case cases[] = {
      {CharacterSourceFilter::vorn, "", {"ember", "pika", "zoe"}},
      {CharacterSourceFilter::vorn, "   \n ", {"ember", "pika", "zoe"}},  // only white space: no query
      {CharacterSourceFilter::custom, "", {"mine", "mine2"}},  // exactly the imported ones, in order
      {CharacterSourceFilter::all, "", {"ember", "pika", "mine", "zoe", "mine2"}},
      {CharacterSourceFilter::all, "EMBER", {"ember", "mine2"}},  // capitals find small letters
      {CharacterSourceFilter::vorn, "  hearth ", {"ember"}},      // the series counts, trimmed
      {CharacterSourceFilter::vorn, "pokemon", {"pika"}},         // accents ignored in the record
      {CharacterSourceFilter::vorn, "ZOË", {"zoe"}},              // and in the query
      {CharacterSourceFilter::custom, "ember", {"mine2"}},
      {CharacterSourceFilter::vorn, "dragon", {}},
  };
  for (const auto& c : cases) {
    // The filter lives in the settings and the search text in a field of its own. The state is
    // reused across cases, so both are set each time and nothing carries over from the previous
    // case.
    TovrelSettings settings = state.settings();
    settings.character.sourceFilter = c.filter;
    state.setSettings(settings);
    state.setCharacterSearch(c.search);
    EXPECT_EQ(ids(state.filteredCharacterRecords()), c.expected) << "search \"" << c.search << "\"";
  }
}

TEST(AppState, SelectionFollowsTheSettingsAndSelectingPersistsClampedSettings) {
  AppState state;
  // Two records share the id "b", to pin down which of them a lookup returns.
  state.setCharacterRecords({record("a", "A", "S"), record("b", "B", "S"), record("b", "B twin", "S")});
  std::vector<TovrelSettings> persisted;
  // The hook just records what it is given and doesn't publish it, so the state's own settings
  // stay as they were after a selection.
  state.persistCharacterSettings = [&](const TovrelSettings& settings) { persisted.push_back(settings); };

  EXPECT_EQ(state.selectedCharacterRecord(), std::nullopt);
  TovrelSettings settings = state.settings();
  settings.character.selectedID = "b";
  // Scale 5 lies above its limit and hoverOpacity 0.9 above opacity 0.5, so that the clamping on
  // the way to the hook becomes visible as 2.0 and 0.5.
  settings.character.scale = 5;
  settings.character.opacity = 0.5;
  settings.character.hoverOpacity = 0.9;
  state.setSettings(settings);
  ASSERT_TRUE(state.selectedCharacterRecord());
  EXPECT_EQ(state.selectedCharacterRecord()->displayName, "B");  // the first with that id

  state.selectCharacter("nobody");  // no such record: still persisted, nothing selected yet
  ASSERT_EQ(persisted.size(), 1u);
  EXPECT_EQ(persisted[0].character.selectedID, "nobody");
  EXPECT_EQ(persisted[0].character.scale, 2.0);
  EXPECT_EQ(persisted[0].character.hoverOpacity, 0.5);
  EXPECT_EQ(state.settings().character.selectedID, "b");  // only the commit behind the hook publishes

  settings.character.selectedID = "nobody";
  // Once the unknown id is published the selection is empty: it does not fall back to the previous
  // character or to the first record.
  state.setSettings(settings);
  EXPECT_EQ(state.selectedCharacterRecord(), std::nullopt);
}

TEST(AppState, ImportErrorTextsAreFixedPerCatalogCaseAndPrefixedOtherwise) {
  const std::map<VornCatalogError, std::string> texts{
      {VornCatalogError::disallowedURL, "The character image location is not allowed."},
      {VornCatalogError::invalidManifest, "The character catalog is invalid."},
      {VornCatalogError::invalidImage, "The selected file is not a valid image."},
      {VornCatalogError::responseTooLarge, "The selected image is too large."},
      {VornCatalogError::integrityMismatch, "The image failed its integrity check."},
  };
  for (const auto& [error, text] : texts)
    EXPECT_EQ(AppState::characterImportErrorMessage(VornCatalogFailure::of(error)), text);

  // The expected text is put together from the failure's own description, so the test doesn't
  // depend on how the system words a missing file.
  const auto missing = VornCatalogFailure::file(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(AppState::characterImportErrorMessage(missing),
            "Unable to import the selected image: " + missing.description());
  EXPECT_EQ(AppState::characterImportErrorMessage("The file chooser failed."),
            "Unable to import the selected image: The file chooser failed.");
}

// An importer that runs on the serializer's thread: it answers by file name and notes whether
// two imports ever overlapped.
class ScriptedImporter {
 public:
  // Outcomes by file name including the extension. The worker thread reads this map and the delay
  // without a lock, so fill in both before the first import begins.
  std::map<std::string, CharacterImportResult> answers;
  std::chrono::milliseconds delay{0};

  // The returned function keeps a pointer to this object, which must therefore outlive the
  // serializer that calls it.
  CharacterImportSerializer::Importer function() {
    return [this](const std::filesystem::path& file, const std::string& name) -> CharacterImportResult {
      // Counts the calls in progress. A second call entering before the first has left raises the
      // count to 2 and sets the flag, which is never cleared again.
      if (++running_ > 1) overlapped_ = true;
      std::this_thread::sleep_for(delay);
      {
        // The lock has a scope of its own, so it covers just the list and is not held during the
        // lookup below.
        std::lock_guard lock(mutex_);
        seen_.push_back(name);
      }
      // Lowered before the lookup, so both ways of returning leave the count balanced.
      --running_;
      const auto found = answers.find(file.filename().string());
      // A file without a scripted answer fails as an invalid image, so a test gets a failing
      // import by simply not registering the file.
      if (found == answers.end()) return fail(VornCatalogFailure::of(VornCatalogError::invalidImage));
      return found->second;
    };
  }
  bool overlapped() const { return overlapped_; }
  // Returns a copy made under the lock, as the worker may still be adding names.
  std::vector<std::string> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  std::atomic<int> running_{0};
  std::atomic<bool> overlapped_{false};
  std::mutex mutex_;
  std::vector<std::string> seen_;
};

class AppStateImport : public ::testing::Test {
 protected:
  void SetUp() override {
    state.setCharacterRecords({record("vorn-1", "Ember", "Tales")});
    // Selections end up in a list and are not published back, so a test can count how many imports
    // selected a character.
    state.persistCharacterSettings = [this](const TovrelSettings& settings) {
      persisted.push_back(settings);
    };
    state.characterImporter = std::make_shared<CharacterImportSerializer>(queue, importer.function());
  }

  // The order of these members matters. They are destroyed in reverse, so the state lets go of its
  // serializer while the importer, which the serializer's function points to, and the queue still
  // exist.
  WaitingMainQueue queue;
  ScriptedImporter importer;
  AppState state;
  std::vector<TovrelSettings> persisted;
};

TEST_F(AppStateImport, SuccessAppendsClearsTheErrorAndSelectsTheNewCharacter) {
  importer.answers.emplace("my cat.png", record("uuid-1", "my cat", "Custom", CharacterSource::custom));
  state.setCharacterError("old error");
  state.importCustomCharacter("/pictures/my cat.png");
  EXPECT_EQ(state.characterImportGeneration(), 1);
  // The import is already generation 1 at this point, but the library, the error and the selection
  // change when this one job runs.
  ASSERT_EQ(queue.runJobs(1), 1);

  EXPECT_EQ(importer.seen(),
            std::vector<std::string>{"my cat"});  // the name is the file's, less its extension
  EXPECT_EQ(ids(state.characterRecords()), (std::vector<std::string>{"vorn-1", "uuid-1"}));
  EXPECT_EQ(state.characterError(), std::nullopt);
  ASSERT_EQ(persisted.size(), 1u);
  EXPECT_EQ(persisted[0].character.selectedID, "uuid-1");
}

TEST_F(AppStateImport, FailureShowsItsTextAndChangesNothingElse) {
  importer.answers.emplace("big.png", fail(VornCatalogFailure::of(VornCatalogError::responseTooLarge)));
  state.importCustomCharacter("/pictures/big.png");
  ASSERT_EQ(queue.runJobs(1), 1);
  EXPECT_EQ(state.characterError(), "The selected image is too large.");
  EXPECT_EQ(ids(state.characterRecords()), std::vector<std::string>{"vorn-1"});
  EXPECT_TRUE(persisted.empty());
}

TEST_F(AppStateImport, TwoImportsRunOneAfterTheOtherAndOnlyTheSecondIsShown) {
  // Holds each import open for 30 ms, so that two running at once would overlap long enough to be
  // noticed.
  importer.delay = std::chrono::milliseconds(30);
  importer.answers.emplace("first.png", record("uuid-1", "first", "Custom", CharacterSource::custom));
  importer.answers.emplace("second.png", record("uuid-2", "second", "Custom", CharacterSource::custom));
  state.importCustomCharacter("/p/first.png");
  state.importCustomCharacter("/p/second.png");
  // Both imports were requested before either outcome ran, so the current generation is already 2
  // when the first one arrives.
  ASSERT_EQ(queue.runJobs(2), 2);

  EXPECT_FALSE(importer.overlapped());
  EXPECT_EQ(importer.seen(), (std::vector<std::string>{"first", "second"}));
  // The superseded import still adds its record, as the character was imported all the same; just
  // its selection is withheld.
  EXPECT_EQ(ids(state.characterRecords()), (std::vector<std::string>{"vorn-1", "uuid-1", "uuid-2"}));
  ASSERT_EQ(persisted.size(), 1u);  // the superseded import selects nothing
  EXPECT_EQ(persisted[0].character.selectedID, "uuid-2");
}

TEST_F(AppStateImport, ASupersededFailureIsNeverShown) {
  importer.answers.emplace("second.png", record("uuid-2", "second", "Custom", CharacterSource::custom));
  state.importCustomCharacter("/p/broken.png");  // fails as invalidImage
  state.importCustomCharacter("/p/second.png");
  ASSERT_EQ(queue.runJobs(2), 2);
  // The failure belongs to generation 1 while 2 is current, so it is dropped, and the success
  // after it leaves no error either.
  EXPECT_EQ(state.characterError(), std::nullopt);
  ASSERT_EQ(persisted.size(), 1u);
  EXPECT_EQ(persisted[0].character.selectedID, "uuid-2");
}

TEST_F(AppStateImport, AStaleSuccessStillJoinsTheLibraryButSelectsNothing) {
  importer.answers.emplace("late.png", record("uuid-late", "late", "Custom", CharacterSource::custom));
  state.importCustomCharacter("/p/late.png");
  // A later import begins (its generation is now current) before the first one's outcome arrives.
  state.importCustomCharacter("/p/unknown.png");
  // Runs just the first outcome. It is stale by now, so its record joins the library without being
  // selected, and the second import's failure has not been delivered yet.
  ASSERT_EQ(queue.runJobs(1), 1);
  EXPECT_EQ(ids(state.characterRecords()), (std::vector<std::string>{"vorn-1", "uuid-late"}));
  EXPECT_TRUE(persisted.empty());
  EXPECT_EQ(state.characterError(), std::nullopt);
  // The second outcome belongs to the current generation, so its error is shown.
  ASSERT_EQ(queue.runJobs(1), 1);
  EXPECT_EQ(state.characterError(), "The selected file is not a valid image.");
}

TEST_F(AppStateImport, AnAlreadyKnownRecordIsSelectedButNotAddedTwice) {
  // The importer answers with an id that the fixture has already put in the library; records are
  // told apart by that id, so it must not appear twice.
  importer.answers.emplace("again.png", record("vorn-1", "Ember", "Tales"));
  state.importCustomCharacter("/p/again.png");
  ASSERT_EQ(queue.runJobs(1), 1);
  EXPECT_EQ(ids(state.characterRecords()), std::vector<std::string>{"vorn-1"});
  ASSERT_EQ(persisted.size(), 1u);
  EXPECT_EQ(persisted[0].character.selectedID, "vorn-1");
}

TEST(AppStateImportWithout, NoImporterDoesNothingAndAGoneStateIgnoresTheOutcome) {
  AppState bare;
  bare.importCustomCharacter("/p/x.png");
  // Without an importer the call returns before it starts a new generation.
  EXPECT_EQ(bare.characterImportGeneration(), 0);

  WaitingMainQueue queue;
  // Atomic because the importer sets it on the serializer's thread while the test reads it on its
  // own.
  std::atomic<bool> imported{false};
  auto serializer = std::make_shared<CharacterImportSerializer>(
      queue, [&](const std::filesystem::path&, const std::string& name) -> CharacterImportResult {
        imported = true;
        return record("uuid", name, "Custom", CharacterSource::custom);
      });
  {
    // The state lives just inside this block, while the test keeps its own share of the
    // serializer. The import can therefore finish and post its outcome after the state is
    // destroyed, so the outcome must not reach the state through a plain pointer.
    auto state = std::make_unique<AppState>();
    state->characterImporter = serializer;
    state->importCustomCharacter("/p/x.png");
  }
  EXPECT_EQ(queue.runJobs(1), 1);  // the outcome arrives after the state is gone, and is dropped
  EXPECT_TRUE(imported);
}

}  // namespace
}  // namespace pellowynd
