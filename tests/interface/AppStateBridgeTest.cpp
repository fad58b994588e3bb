// The bridge announces each published value of AppState after it is stored, on every
// assignment, and hands the library operations to AppState.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>

#include "core/state/AppState.h"
#include "interface/AppStateBridge.h"
#include "interface/RecordingCoordinator.h"

namespace pellowynd {
namespace {

using testing::RecordingCoordinator;

// Counts a notify signal and reads its property at that moment.
class NotifyProbe : public QObject {
  Q_OBJECT

 public:
  NotifyProbe(QObject& source, const QMetaProperty& property) : source_(source), property_(property) {
    // A notify signal comes as a QMetaMethod, and the connect overload that takes one wants a
    // QMetaMethod for the slot too, so the slot is looked up by its normalised signature, without
    // spaces or argument names.
    const int slot = metaObject()->indexOfSlot("notified()");
    connect(&source, property.notifySignal(), this, metaObject()->method(slot));
  }
  int announcements = 0;
  QVariant seen;

 public slots:
  // Runs inside the emission, as probe and source share a thread and the connection is therefore
  // direct. A later announcement overwrites seen, so it holds what the latest one read.
  void notified() {
    ++announcements;
    seen = property_.read(&source_);
  }

 private:
  // A reference, not a copy: the source has to outlive the probe.
  QObject& source_;
  QMetaProperty property_;
};

struct Assignment {
  const char* property;
  std::function<void(AppState&)> assign;
  QVariant expected;  // the property read in the signal's handler
};

TEST(AppStateBridge, AnnouncesEveryAssignmentAfterTheValueIsStored) {
  AppState state;
  RecordingCoordinator coordinator;
  AppStateBridge bridge(state, coordinator);
  // The same instant in both clocks' types. QDateTime compares instants, so the expected value
  // matches whatever time zone the bridge reports in.
  const auto date = std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'000));
  const QDateTime qdate = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000, Qt::UTC);
  // Kept out of the table: settings also drive derived announcements, which are counted by hand
  // after the loop.
  TovrelSettings paused;
  paused.mode = TovrelMode::paused;
  const std::vector<Assignment> assignments = {
      {"isOverlayVisible", [](AppState& s) { s.setIsOverlayVisible(true); }, true},
      {"isPaused", [](AppState& s) { s.setIsPaused(true); }, true},
      {"statusText", [](AppState& s) { s.setStatusText("Tovrel visible"); }, "Tovrel visible"},
      {"activeDesktopApplication",
       [](AppState& s) { s.setActiveDesktopApplication(TovrelDesktopApplication::claude); }, "claude"},
      {"isTemporarilyHidden", [](AppState& s) { s.setIsTemporarilyHidden(true); }, true},
      {"accessibilityStatus",
       [](AppState& s) { s.setAccessibilityStatus(AccessibilityAuthorizationStatus::denied); }, "denied"},
      {"currentReactionCategory", [](AppState& s) { s.setCurrentReactionCategory("happy"); }, "happy"},
      {"reactionDeadline", [date](AppState& s) { s.setReactionDeadline(date); }, qdate},
      {"isSyncingZAVI", [](AppState& s) { s.setIsSyncingZAVI(true); }, true},
      {"zaviAssetCount", [](AppState& s) { s.setZaviAssetCount(7); }, 7},
      {"zaviSyncError", [](AppState& s) { s.setZaviSyncError("offline"); }, "offline"},
      {"zaviLastSuccess", [date](AppState& s) { s.setZaviLastSuccess(date); }, qdate},
      {"zaviSyncPhase", [](AppState& s) { s.setZaviSyncPhase("Loading cache"); }, "Loading cache"},
      {"goalStatusAvailable", [](AppState& s) { s.setGoalStatusAvailable(true); }, true},
      {"goalStatusText", [](AppState& s) { s.setGoalStatusText("Goal reactions on"); }, "Goal reactions on"},
      {"taskReactionStatusText", [](AppState& s) { s.setTaskReactionStatusText("Task reactions on"); },
       "Task reactions on"},
      {"attributionText", [](AppState& s) { s.setAttributionText("by someone"); }, "by someone"},
      {"characterError", [](AppState& s) { s.setCharacterError("bad image"); }, "bad image"},
      {"characterSearch", [](AppState& s) { s.setCharacterSearch("mi"); }, "mi"},
  };
  // One state runs through the whole table, so the value of each row stays set for what follows.
  // The "claude" row is why activeApplicationName reads "Claude" at the end of the test.
  for (const Assignment& a : assignments) {
    SCOPED_TRACE(a.property);
    const QMetaObject* meta = bridge.metaObject();
    // A name the bridge does not have gives index -1 and an invalid property, which has no notify
    // signal. The ASSERT then ends the test before a probe is connected to nothing.
    const QMetaProperty property = meta->property(meta->indexOfProperty(a.property));
    ASSERT_TRUE(property.hasNotifySignal());
    // A fresh probe for each row starts its count at 0, and its destruction at the end of the turn
    // removes its connection.
    NotifyProbe probe(bridge, property);
    a.assign(state);
    a.assign(state);  // an equal value is announced again
    EXPECT_EQ(probe.announcements, 2);
    EXPECT_EQ(probe.seen, a.expected);
  }

  // Settings and records also announce what is derived from them.
  int settingsAnnouncements = 0;
  // Rises once for each of the three assignments below: settings without a selection, then the
  // records, then settings that select "a". A change to either input can change the derived
  // record, so both have to announce it.
  int selectedAnnouncements = 0;
  QString selectedName;
  // The context object of both connections. Declared after the counters and selectedName, it is
  // destroyed before them, and the connections that capture them go with it.
  QObject receiver;
  QObject::connect(&bridge, &AppStateBridge::settingsChanged, &receiver, [&] {
    ++settingsAnnouncements;
    EXPECT_EQ(bridge.settings()["mode"], QVariant("paused"));
  });
  QObject::connect(&bridge, &AppStateBridge::selectedCharacterRecordChanged, &receiver, [&] {
    ++selectedAnnouncements;
    // Without a selected record the map is empty and the name comes out as an empty string. The
    // third announcement is the one that finds "a" and reads "Mira".
    selectedName = bridge.selectedCharacterRecord().toMap()["displayName"].toString();
  });
  state.setSettings(paused);
  EXPECT_EQ(settingsAnnouncements, 1);
  state.setCharacterRecords(
      {{"a", "Mira", "Lanterns", CharacterSource::vorn, std::nullopt, std::nullopt, ""}});
  paused.character.selectedID = "a";
  state.setSettings(paused);
  EXPECT_EQ(selectedAnnouncements, 3);
  EXPECT_EQ(selectedName, QString("Mira"));
  EXPECT_EQ(bridge.characterRecords().size(), 1);
  EXPECT_EQ(bridge.activeApplicationName(), QString("Claude"));
}

TEST(AppStateBridge, AbsentValuesReadAsNullAndTheSearchWritesAppState) {
  AppState state;
  RecordingCoordinator coordinator;
  AppStateBridge bridge(state, coordinator);
  // isNull tells an absent value from an empty text, which isEmpty would not.
  EXPECT_TRUE(bridge.zaviSyncError().isNull());
  EXPECT_TRUE(bridge.characterError().isNull());
  EXPECT_FALSE(bridge.zaviLastSuccess().isValid());
  EXPECT_TRUE(bridge.activeDesktopApplication().isEmpty());
  EXPECT_EQ(bridge.activeApplicationName(), QString("No supported app"));
  EXPECT_TRUE(bridge.selectedCharacterRecord().isNull());

  // Writes through the meta-object by name, as a QML binding does, so the property needs a WRITE
  // accessor. The spaces round "Mi" must arrive untrimmed: the state keeps the text as typed.
  bridge.setProperty("characterSearch", QString("  Mi "));
  EXPECT_EQ(state.characterSearch(), std::string("  Mi "));
}

TEST(AppStateBridge, LibraryOperationsReachAppState) {
  AppState state;
  RecordingCoordinator coordinator;
  AppStateBridge bridge(state, coordinator);
  std::vector<TovrelSettings> persisted;
  state.persistCharacterSettings = [&](const TovrelSettings& s) { persisted.push_back(s); };
  TovrelSettings settings;
  // Goes in as 5 and is persisted as 2 below, so an excessive scale is limited on its way through
  // the state.
  settings.character.scale = 5;
  state.setSettings(settings);

  bridge.selectCharacter("vorn.mira");
  // A size of 1 also shows that the plain setSettings call above persisted nothing; selecting a
  // character does.
  ASSERT_EQ(persisted.size(), 1u);
  EXPECT_EQ(persisted[0].character.selectedID, std::optional<std::string>("vorn.mira"));
  EXPECT_EQ(persisted[0].character.scale, 2);

  bridge.resetToDefaults();
  // The reset shows up as a commit on the coordinator, while a selection is seen through
  // persistCharacterSettings.
  ASSERT_EQ(coordinator.commits.size(), 1u);
  EXPECT_EQ(coordinator.commits[0], TovrelSettings::defaultValue());

  bridge.reportCharacterImportFailure("The file could not be opened.");
  EXPECT_EQ(state.characterError(),
            std::optional<std::string>("Unable to import the selected image: The file could not be opened."));
  // A web address is no local file to import from. The import generation, still 0 afterwards,
  // shows that no import was counted for it.
  bridge.importCustomCharacter(QUrl("https://example.invalid/a.png"));
  ASSERT_TRUE(state.characterError());
  EXPECT_EQ(state.characterImportGeneration(), 0);
}

}  // namespace
}  // namespace pellowynd

#include "AppStateBridgeTest.moc"

// The application object is built before the first test and lives until the last has ended, which
// is why the program has a main of its own.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
