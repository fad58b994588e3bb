// Settings commits: normalise, register launch at login, save, publish, restart what changed.
#include <functional>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"
#include "support/RecordingLogger.h"
#include "support/TempDir.h"

namespace pellowynd::testing {
namespace {

// The tests feed this same error to the login item and build the expected status text from its
// description, so the wording can change here without touching the checks.
LoginItemError notInstalled() {
  return {"Launch at login can only be registered by an app installed directly in /usr/local/bin."};
}

// Serves as the store's failure and, through description(), as the expected status text. It models
// a full disk hit during the write step.
SettingsSaveError diskFull() {
  return {SettingsSaveError::Step::write, std::make_error_code(std::errc::no_space_on_device)};
}

// A started coordinator with Codex frontmost, a reaction library, the character layer with two
// favourites rotating, and an empty log.
void running(CoordinatorHarness& h) {
  // The stored settings and the character records go in before startedWithCodex, so that the
  // coordinator comes up with them already in force.
  h.store->stored.character.enabled = true;
  h.store->stored.character.favoriteIDs = {"ava", "bo"};
  h.store->stored.character.rotatesFavorites = true;
  h.characterCatalog->records = CharacterCatalogRecords{{characterRecord("ava"), characterRecord("bo")}};
  h.startedWithCodex({zaviAsset("a"), zaviAsset("b")});
}

// Which restarts the commit of one changed field reaches, seen at the services.
TEST(CoordinatorCommit, EachChangedFieldRestartsWhatItFeeds) {
  // Members left out of a designated initialiser are false. So {.signals = true} also demands that
  // the other five restarts do not happen, and {} demands none at all.
  struct Restarts {
    bool refresh, syncCancelled, signals, characterReload, characterRotation, catalogReload;
  };
  struct Case {
    const char* field;
    std::function<void(TovrelSettings&)> change;
    Restarts expected;
  };
  // Rows differ in one field each, and "none" shows that an unchanged commit still saves but
  // restarts nothing. The character rows show two depths: selectedID and layout reload the records
  // and touch the rotation timer, while scale touches only the timer.
  const Case cases[] = {
      {"none", [](TovrelSettings&) {}, {}},
      {"maximumWidth", [](auto& s) { s.maximumWidth = 200; }, {}},
      {"anchor", [](auto& s) { s.anchor = OverlayAnchor::top; }, {}},
      {"automaticZAVISync", [](auto& s) { s.automaticZAVISync = true; }, {.refresh = true}},
      {"mode", [](auto& s) { s.mode = TovrelMode::persistent; }, {.syncCancelled = true, .signals = true}},
      {"changeIntervalSeconds", [](auto& s) { s.changeIntervalSeconds = 5; }, {.signals = true}},
      {"goalReactionsEnabled", [](auto& s) { s.goalReactionsEnabled = false; }, {.signals = true}},
      {"idleThreshold", [](auto& s) { s.idleThreshold = 30; }, {.signals = true}},
      {"selectedCategories", [](auto& s) { s.selectedCategories = {"happy"}; }, {.catalogReload = true}},
      {"selectedCharacters", [](auto& s) { s.selectedCharacters = {"ava"}; }, {.catalogReload = true}},
      {"suggestiveEnabled", [](auto& s) { s.suggestiveEnabled = true; }, {.catalogReload = true}},
      {"localAssetDirectory",
       [](auto& s) { s.localAssetDirectory = "file:///nowhere"; },
       {.catalogReload = true}},
      {"character.selectedID",
       [](auto& s) { s.character.selectedID = "bo"; },
       {.characterReload = true, .characterRotation = true}},
      {"character.layout",
       [](auto& s) { s.character.layout = CharacterLayout::wallpaper; },
       {.characterReload = true, .characterRotation = true}},
      {"character.scale", [](auto& s) { s.character.scale = 1.5; }, {.characterRotation = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // Each row needs its own harness. A second commit on the same coordinator could fall inside
    // the save coalescing window, and its write would wait instead of giving the one store.save
    // expected below.
    CoordinatorHarness h;
    running(h);
    // A sync has to be running before the commit, or a cancellation could not be seen. Clearing
    // the log afterwards drops the calls made by the start and by this sync, so the counts below
    // belong to the commit alone.
    h.coordinator->startZAVISync(false);
    h.log->clear();
    TovrelSettings next = h.state->settings();
    c.change(next);
    h.coordinator->commit(next);
    // Compared with the normalised copy, because commit publishes the clamped values and not the
    // raw ones it was given.
    EXPECT_EQ(h.state->settings(), next.normalized());
    EXPECT_EQ(h.calls("store.save").size(), 1u);
    // Only a field the catalog depends on reloads it (a slider step must not list a folder).
    EXPECT_EQ(h.calls("loader.load").size(), c.expected.catalogReload ? 1u : 0u);
    // The shorter text stands for whichever calls on the scheduler were logged, so scheduling and
    // cancelling count alike. The check is for contact with the service, not for one particular
    // method.
    EXPECT_EQ(!h.calls("refreshScheduler.").empty(), c.expected.refresh);
    // The cancellation is checked from both ends: the stop request that reached the sync service,
    // and the flag published to the state. In the rows that leave mode alone, the sync must still
    // be running after the commit.
    EXPECT_EQ(h.zaviSync->stopRequested(), c.expected.syncCancelled);
    EXPECT_EQ(h.state->isSyncingZAVI(), !c.expected.syncCancelled);
    // The stop phase of a restart always cancels the asset rotation first.
    EXPECT_EQ(!h.calls("timer.cancel").empty(), c.expected.signals);
    EXPECT_EQ(!h.calls("characterCatalog.loadRecords").empty(), c.expected.characterReload);
    EXPECT_EQ(!h.calls("characterTimer.").empty(), c.expected.characterRotation);
    // No row changes launchAtLogin, so a commit must leave the registration alone.
    EXPECT_EQ(h.calls("login.").size(), 0u);
  }
}

TEST(CoordinatorCommit, ASizeChangeReplacesThePanelWithoutRebuildingIt) {
  CoordinatorHarness h;
  h.startedPersistentWithCodex({zaviAsset("a")});
  auto s = h.state->settings();
  // A maximum of 20 makes the panel exactly 20 wide. The asset is already on screen, so the new
  // frame must arrive as one panel.update, with no panel.show and with "a" still current.
  s.maximumWidth = 20;
  h.coordinator->commit(s);
  EXPECT_TRUE(h.calls("panel.show").empty());
  EXPECT_EQ(h.calls("panel.update").size(), 1u);
  EXPECT_EQ(h.panel->lastFrame->size.width, 20);
  EXPECT_EQ(h.coordinator->current()->asset.id, "a");
}

TEST(CoordinatorCommit, OutOfRangeValuesArePublishedAndSavedClamped) {
  CoordinatorHarness h;
  h.start();
  auto s = h.state->settings();
  // Both values lie outside their range, one on each side: 0 is raised to 1 and 5 is lowered to
  // 2.0. The last check then compares the saved settings with the published ones as a whole, so
  // disk and state cannot differ in another field.
  s.idleThreshold = 0;
  s.character.scale = 5;
  h.coordinator->commit(s);
  EXPECT_EQ(h.state->settings().idleThreshold, 1);
  EXPECT_EQ(h.state->settings().character.scale, 2.0);
  EXPECT_EQ(h.store->saved.back(), h.state->settings());
}

TEST(CoordinatorCommit, ModeSwitches) {
  {
    SCOPED_TRACE("to persistent: reaction cleared, sync cancelled, first asset rebuilt");
    CoordinatorHarness h;
    running(h);
    // The reaction is brought fully on screen and a sync is started first, so that the switch has
    // both to clear away.
    h.coordinator->requestReaction(TovrelReactionEvent::manual);
    h.completeDecodes();
    h.coordinator->startZAVISync(true);
    h.log->clear();
    auto s = h.state->settings();
    s.mode = TovrelMode::persistent;
    h.coordinator->commit(s);
    EXPECT_FALSE(h.state->isSyncingZAVI());
    EXPECT_EQ(h.state->zaviSyncPhase(), std::nullopt);
    EXPECT_EQ(h.state->zaviSyncError(), std::nullopt);
    EXPECT_EQ(h.coordinator->current()->asset.id, "a");
    // Comparing the whole list, not just its last entry, makes a second rebuild of the panel fail
    // the test.
    EXPECT_EQ(h.calls("panel.show"), std::vector<std::string>{"panel.show(a)"});
    EXPECT_TRUE(h.timer->isScheduled());
    // The cancelled sync's late answer changes nothing.
    h.zaviSync->complete(fail(ZAVISyncFailure::cancelled()));
    EXPECT_EQ(h.state->zaviSyncError(), std::nullopt);
  }
  {
    SCOPED_TRACE("to paused");
    CoordinatorHarness h;
    running(h);
    auto s = h.state->settings();
    s.mode = TovrelMode::paused;
    h.coordinator->commit(s);
    // Pausing takes down both layers. The reason is part of the compared state, so being hidden
    // for some other cause would not pass.
    EXPECT_EQ(h.interaction->state(), InteractionState::hidden(DismissalReason::paused));
    EXPECT_FALSE(h.coordinator->current());
    EXPECT_FALSE(h.panel->visible);
    EXPECT_FALSE(h.characterPanel->visible);
  }
  {
    SCOPED_TRACE("categories in persistent mode keep the asset the catalog still holds");
    CoordinatorHarness h;
    h.startedPersistentWithCodex({zaviAsset("a", {"happy"}), zaviAsset("b", {"sad"})});
    auto s = h.state->settings();
    // Filtering by "happy" drops "b" and leaves a catalog of one. Since "a" was on screen and
    // survives the filter, the reload must not take it down.
    s.selectedCategories = {"happy"};
    h.coordinator->commit(s);
    EXPECT_EQ(h.coordinator->catalog().size(), 1u);
    EXPECT_EQ(h.coordinator->current()->asset.id, "a");
    EXPECT_TRUE(h.panel->visible);
  }
}

TEST(CoordinatorCommit, LaunchAtLoginFollowsWhatThePlatformReallyDid) {
  {
    SCOPED_TRACE("enabling refused");
    CoordinatorHarness h;
    h.start();
    // In these blocks login->enabled is what the platform really did, login->failure makes a
    // registration be refused, state->settings() is what the user sees, and store->saved is what
    // reaches the document. The last two may disagree about launchAtLogin.
    h.login->enabled = false;
    h.login->failure = notInstalled();
    auto s = h.state->settings();
    s.launchAtLogin = true;
    h.coordinator->commit(s);
    // The switch shows the real state; the document keeps the user's choice.
    EXPECT_TRUE(h.store->saved.back().launchAtLogin);
    EXPECT_FALSE(h.state->settings().launchAtLogin);
    EXPECT_EQ(h.state->statusText(), "Unable to update launch at login: " + notInstalled().description);
    // The next commit clears the message, and still writes the choice.
    h.coordinator->commit(h.state->settings());
    EXPECT_EQ(h.state->statusText(), "Waiting for Codex or Claude");
    EXPECT_TRUE(h.store->saved.back().launchAtLogin);
    // Turning it off (here: on again and then off) is the user's new choice.
    h.login->failure.reset();
    // The switch already shows off, so committing false straight away would look like no change.
    // It has to go on successfully first, and only then does false count as a choice that replaces
    // the stored true.
    s = h.state->settings();
    s.launchAtLogin = true;
    h.coordinator->commit(s);
    EXPECT_TRUE(h.login->enabled);
    s.launchAtLogin = false;
    h.coordinator->commit(s);
    EXPECT_FALSE(h.store->saved.back().launchAtLogin);
  }
  {
    SCOPED_TRACE("refused at start, then another setting changes");
    CoordinatorHarness h;
    // The refusal must be set up before start, which is where the stored launchAtLogin is first
    // applied.
    h.login->enabled = false;
    h.login->failure = notInstalled();
    h.store->stored.launchAtLogin = true;
    h.start();
    ASSERT_FALSE(h.state->settings().launchAtLogin);
    auto s = h.state->settings();
    s.opacity = 0.5;
    h.coordinator->commit(s);
    // Fatal, because calling back() on an empty vector is undefined behaviour.
    ASSERT_FALSE(h.store->saved.empty());
    EXPECT_TRUE(h.store->saved.back().launchAtLogin) << "not written as off";
    EXPECT_EQ(h.store->saved.back().opacity, 0.5);
    EXPECT_FALSE(h.state->settings().launchAtLogin);
    // A coalesced write keeps it too.
    s.opacity = 0.6;
    h.coordinator->commit(s);
    // The second commit came within the window of the first, so its write was waiting. Advancing
    // the queue by the window lets it run.
    h.queue->advance(AppCoordinator::kSaveCoalescingWindow);
    EXPECT_EQ(h.store->saved.back().opacity, 0.6);
    EXPECT_TRUE(h.store->saved.back().launchAtLogin);
  }
  {
    SCOPED_TRACE("refused at start, then a dragged reaction is saved");
    CoordinatorHarness h;
    h.store->stored.launchAtLogin = true;
    h.login->enabled = false;
    h.login->failure = notInstalled();
    h.startedWithCodex({zaviAsset("cheer")});
    h.coordinator->requestReaction(TovrelReactionEvent::manual);
    h.completeDecodes(makeTestSequence(100, 100));
    ASSERT_TRUE(h.panel->visible);
    // The end of a drag saves the position without passing through commit, so this path needs its
    // own check that the stored choice survives.
    h.panel->onDrag({1, {5000, 5000}, Point{0, 0}, PointerSample::Phase::ended});
    ASSERT_FALSE(h.store->saved.empty());
    EXPECT_TRUE(h.store->saved.back().customPosition);
    EXPECT_TRUE(h.store->saved.back().launchAtLogin) << "not written as off";
  }
  {
    SCOPED_TRACE("save fails after enabling: unregistered again, previous settings back");
    CoordinatorHarness h;
    h.store->stored.launchAtLogin = false;
    h.login->enabled = false;
    h.start();
    // Taken after the start, so it holds what was published just before the failing commit, which
    // is what must come back.
    const TovrelSettings before = h.state->settings();
    h.store->saveFailure = diskFull();
    auto s = before;
    s.launchAtLogin = true;
    s.opacity = 0.5;
    h.coordinator->commit(s);
    // The first call comes from the start, which applies the stored false. The commit then
    // registers, the save fails, and the registration is undone. Opacity, changed in the same
    // commit, must be rolled back with it.
    EXPECT_EQ(h.calls("login."),
              (std::vector<std::string>{"login.setEnabled(false)", "login.updateRegistration(true)",
                                        "login.updateRegistration(false)"}));
    EXPECT_FALSE(h.login->enabled);
    EXPECT_EQ(h.state->settings(), before);
    EXPECT_EQ(h.state->statusText(), "Unable to save settings: " + diskFull().description());
  }
  {
    SCOPED_TRACE("start-time registration fails");
    CoordinatorHarness h;
    h.login->enabled = false;
    h.login->failure = notInstalled();
    h.store->stored.launchAtLogin = true;
    h.start();
    EXPECT_FALSE(h.state->settings().launchAtLogin);
    EXPECT_TRUE(h.store->saved.empty()) << "published, not saved";
    EXPECT_EQ(h.state->statusText(), "Unable to update launch at login: " + notInstalled().description);
  }
}

// A slider commits on every step: the steps show at once, the file is written once a window.
TEST(CoordinatorCommit, ABurstOfCommitsWritesTheNewestValueOnce) {
  CoordinatorHarness h;
  h.start();
  // Each step starts from the published settings, not from an earlier copy, so it keeps what
  // previous commits put in force.
  auto step = [&h](double width) {
    auto s = h.state->settings();
    s.maximumWidth = width;
    h.coordinator->commit(s);
    EXPECT_EQ(h.state->settings().maximumWidth, width) << "published at once";
  };
  // 300 is written at once and opens the window. 290 and 280 follow 0.05 seconds apart and only
  // wait, so the count stays at 1. When the window ends there is one more write, holding 280, and
  // 290 never reaches the store.
  step(300);
  ASSERT_EQ(h.store->saved.size(), 1u) << "the first step writes at once";
  h.clock->advance(0.05);
  step(290);
  h.clock->advance(0.05);
  step(280);
  EXPECT_EQ(h.store->saved.size(), 1u);
  EXPECT_TRUE(h.coordinator->hasPendingSave());
  h.queue->advance(AppCoordinator::kSaveCoalescingWindow);
  ASSERT_EQ(h.store->saved.size(), 2u);
  EXPECT_EQ(h.store->saved.back().maximumWidth, 280);
  EXPECT_FALSE(h.coordinator->hasPendingSave());

  // A launch-at-login change in the middle of a burst writes at once.
  step(270);
  // Copied after the step to 270, so the immediate write carries that width as well as the switch.
  // That is why the waiting write can be dropped, and why the count is 3 and not 4.
  auto s = h.state->settings();
  s.launchAtLogin = !s.launchAtLogin;
  h.coordinator->commit(s);
  ASSERT_EQ(h.store->saved.size(), 3u);
  EXPECT_EQ(h.store->saved.back().launchAtLogin, s.launchAtLogin);
  EXPECT_FALSE(h.coordinator->hasPendingSave()) << "the waiting write was superseded";

  // After a quiet window the next step writes at once again.
  h.queue->advance(1);
  step(260);
  EXPECT_EQ(h.store->saved.size(), 4u);
}

// Two quick commits: the second one's write waits.
void twoQuickCommits(CoordinatorHarness& h) {
  // Leaves 0.5 on disk, 0.4 published and one write waiting, which the callers' checks rely on.
  // The coordinator must not have saved just before, or the first commit would wait too. A failed
  // ASSERT here returns from this helper only, not from the test that called it.
  auto s = h.state->settings();
  s.opacity = 0.5;
  h.coordinator->commit(s);
  s.opacity = 0.4;
  h.coordinator->commit(s);
  ASSERT_TRUE(h.coordinator->hasPendingSave());
}

TEST(CoordinatorCommit, AWaitingWriteIsMadeAtStopAndAFailedOneIsReported) {
  const auto twoSteps = [](CoordinatorHarness& h) {
    h.start();
    twoQuickCommits(h);
  };
  {
    SCOPED_TRACE("stop");
    CoordinatorHarness h;
    twoSteps(h);
    // Stopping makes the waiting write at once instead of leaving it to its timer, and no timer
    // may remain active afterwards.
    h.coordinator->stop();
    EXPECT_EQ(h.store->saved.back().opacity, 0.4);
    EXPECT_EQ(h.queue->activeTimers(), 0u);
  }
  {
    SCOPED_TRACE("the coordinator goes without a stop");
    CoordinatorHarness h;
    twoSteps(h);
    // Destroying the coordinator must write as well, or the last value of a burst would be lost
    // when the owner simply lets go of it.
    h.coordinator.reset();
    EXPECT_EQ(h.store->saved.back().opacity, 0.4);
  }
  {
    SCOPED_TRACE("failure");
    CoordinatorHarness h;
    twoSteps(h);
    auto s = h.state->settings();
    // This third commit takes effect at once, and the refresh is scheduled although nothing has
    // been saved yet. That gives the failing late write a running service to undo, besides the
    // values.
    s.automaticZAVISync = true;
    h.coordinator->commit(s);
    ASSERT_TRUE(h.refreshScheduler->isScheduled());
    // Set only now, so that the 0.5 write has succeeded and just the waiting one fails.
    h.store->saveFailure = diskFull();
    h.queue->advance(1);
    EXPECT_EQ(h.state->statusText(), "Unable to save settings: " + diskFull().description());
    // As after any failed save, the settings of the last write are in force again, and what the
    // waiting commits restarted is undone.
    EXPECT_EQ(h.state->settings().opacity, 0.5);
    EXPECT_FALSE(h.state->settings().automaticZAVISync);
    EXPECT_FALSE(h.refreshScheduler->isScheduled());
    EXPECT_EQ(h.store->stored.opacity, 0.5);
    EXPECT_FALSE(h.coordinator->hasPendingSave());
  }
}

// A write that is made at once and fails must not take a waiting write with it: the settings in
// force (and shown) must still reach the disk.
TEST(CoordinatorCommit, AFailedImmediateWriteLeavesTheWaitingWriteToBeMade) {
  CoordinatorHarness h;
  h.start();
  twoQuickCommits(h);
  ASSERT_EQ(h.store->stored.opacity, 0.5);

  auto s = h.state->settings();
  h.store->saveFailure = diskFull();
  // Toggling the login item forces an immediate write, which fails. The rollback goes to the
  // settings in force before this commit, with opacity 0.4, and not to the 0.5 last written,
  // because the write of 0.4 is still due.
  s.launchAtLogin = !s.launchAtLogin;
  h.coordinator->commit(s);  // writes at once, because the login item changed
  EXPECT_EQ(h.state->statusText(), "Unable to save settings: " + diskFull().description());
  EXPECT_EQ(h.state->settings().opacity, 0.4);
  EXPECT_EQ(h.state->settings().launchAtLogin, !s.launchAtLogin);
  EXPECT_EQ(h.login->enabled, !s.launchAtLogin) << "registration restored";

  // With the store working again, the waiting write must run by itself. Had the failed commit
  // discarded it, the disk would stay at 0.5 while the user sees 0.4.
  h.store->saveFailure.reset();
  h.queue->advance(1);
  EXPECT_EQ(h.store->stored.opacity, 0.4);
  EXPECT_EQ(h.store->stored.launchAtLogin, !s.launchAtLogin);
  EXPECT_FALSE(h.coordinator->hasPendingSave());
}

// A dragged position or a remembered character is saved directly while a commit's write may
// still wait; the late write must not put the older value back on disk.
TEST(CoordinatorCommit, AWaitingWriteKeepsWhatWasSavedDirectlyMeanwhile) {
  {
    SCOPED_TRACE("reaction panel dragged");
    CoordinatorHarness h;
    h.startedPersistentWithCodex({zaviAsset("a")});
    twoQuickCommits(h);
    h.panel->onDrag({1, {10, 10}, Point{0, 0}, PointerSample::Phase::ended});
    // Checked before the queue moves, which proves that the drag saved directly while the opacity
    // write was still waiting.
    ASSERT_TRUE(h.store->stored.customPosition.has_value());
    h.queue->advance(1);
    EXPECT_EQ(h.store->stored.customPosition, h.state->settings().customPosition);
    EXPECT_EQ(h.store->stored.opacity, 0.4);
  }
  {
    SCOPED_TRACE("character remembered");
    CoordinatorHarness h;
    h.start();
    twoQuickCommits(h);
    // After this save the waiting write still has to deliver opacity 0.4, but it must take
    // selectedID from the newer settings and not from those held when it was queued.
    h.coordinator->persistCharacterSelection("bo");
    h.queue->advance(1);
    EXPECT_EQ(h.store->stored.character.selectedID, "bo");
    EXPECT_EQ(h.store->stored.opacity, 0.4);
  }
  {
    SCOPED_TRACE("stop");
    CoordinatorHarness h;
    h.start();
    twoQuickCommits(h);
    h.coordinator->persistCharacterSelection("bo");
    // The same rule on the other path: here stop makes the waiting write, not the timer.
    h.coordinator->stop();
    EXPECT_EQ(h.store->stored.character.selectedID, "bo");
  }
}

// A folder where the settings file belongs fails every write; each failure reaches the status
// line, the immediate one as well as a late one.
TEST(CoordinatorCommit, ASettingsFileThatIsAFolderShowsTheSaveFailure) {
  // Locals are destroyed in reverse order, so the harness goes before the logger and the folder
  // its store was built with. That matters because a coordinator can still write while it is being
  // destroyed.
  testing::TempDir dir;
  testing::RecordingLogger logger;
  std::filesystem::create_directories(dir / "settings.json");
  CoordinatorHarness h;
  auto d = h.dependencies();
  // A real file store replaces the harness's own, and the coordinator is created again before
  // start to use it. From here on h.store records nothing, so the checks read the state and the
  // file system.
  d.store = std::make_shared<DefaultSettingsStore>(SettingsStore(dir / "settings.json", logger));
  h.coordinator = AppCoordinator::create(std::move(d));
  h.start();
  const std::string prefix = "Unable to save settings: ";
  auto s = h.state->settings();
  s.opacity = 0.5;
  h.coordinator->commit(s);
  EXPECT_EQ(h.state->statusText().substr(0, prefix.size()), prefix);
  // The system's own reason has to appear after the prefix, so the user learns why the save
  // failed.
  EXPECT_NE(h.state->statusText().find("Is a directory"), std::string::npos) << h.state->statusText();
  EXPECT_NE(h.state->settings().opacity, 0.5);
  s.opacity = 0.4;
  h.coordinator->commit(s);
  // Long enough for a write that was waiting to be tried, so its failure and rollback have
  // happened before the checks.
  h.queue->advance(1);
  EXPECT_EQ(h.state->statusText().substr(0, prefix.size()), prefix);
  EXPECT_NE(h.state->settings().opacity, 0.4);
  // The failed saves must not have removed or replaced the folder.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "settings.json"));
}

TEST(CoordinatorCommit, TurningTheCharacterLayerOffCancelsItsDownloadAndHidesIt) {
  CoordinatorHarness h;
  // Must be set before the start: "ava" failing to decode from its local artwork is what leaves a
  // download pending, and the commit below needs one to cancel.
  h.characterDecoder->failures["/artwork/ava.sticker"] = AnimatedImageError::invalidSource;
  running(h);
  ASSERT_EQ(h.characterCatalog->pendingDownloads(), 1u);
  ASSERT_EQ(h.coordinator->pendingCharacterID(), "ava");
  auto s = h.state->settings();
  s.character.enabled = false;
  h.coordinator->commit(s);
  EXPECT_TRUE(h.characterCatalog->oldestDownload().cancel.stop_requested());
  EXPECT_EQ(h.coordinator->pendingCharacterID(), std::nullopt);
  EXPECT_FALSE(h.characterTimer->isScheduled());
  EXPECT_FALSE(h.characterPanel->visible);
  // The late result changes nothing and shows no error.
  h.characterCatalog->completeDownload();
  EXPECT_EQ(h.state->characterError(), std::nullopt);
  EXPECT_EQ(h.coordinator->currentCharacterID(), std::nullopt);
}

}  // namespace
}  // namespace pellowynd::testing
