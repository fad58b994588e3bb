// Start and stop: the first start on a fresh machine, the order of shutdown, nothing after it.
#include <cerrno>

#include <gtest/gtest.h>

#include "CoordinatorHarness.h"
#include "support/RecordingLogger.h"
#include "support/TempDir.h"

namespace pellowynd::testing {
namespace {

// Puts a real settings store on an empty temporary folder and makes the goal baseline, the task
// baseline and the cached library fail as missing files, so one start() has to get through all of
// these at once.
TEST(CoordinatorLifecycle, FirstStartWithoutSettingsFileOrCodexDatabases) {
  TempDir home;
  RecordingLogger logger;
  CoordinatorHarness h;
  const auto settingsFile = home / "Pellowynd/settings.json";
  auto store = std::make_shared<DefaultSettingsStore>(SettingsStore(settingsFile, logger));
  h.goals->baselineResult = fail(GoalStatusObserverError::fileSystem(ENOENT));
  h.taskActivity->baselineFailure =
      CodexTaskActivityFailure(std::make_error_code(std::errc::no_such_file_or_directory));
  h.zaviSync->cached =
      fail(ZAVISyncFailure::file(std::make_error_code(std::errc::no_such_file_or_directory)));
  auto d = h.dependencies();
  d.store = store;
  // Set before h.start() because make() creates a coordinator only while this pointer is empty.
  // Otherwise the harness would build one over its fake store and the settings file would play no
  // part.
  h.coordinator = AppCoordinator::create(d);
  std::vector<std::optional<std::string>> phases;
  // Subscribed before start(), since the first phases are published while it runs. A cleared phase
  // is recorded as nullopt, which is why the list below alternates between text and nullopt.
  const auto token = h.state->subscribe([&](AppStateField field) {
    if (field == AppStateField::zaviSyncPhase) phases.push_back(h.state->zaviSyncPhase());
  });
  h.start();

  // The harness constructor switches the character layer and automatic sync off in its fake store
  // only. The real store finds no file and yields the plain defaults, so both are on in this test.
  EXPECT_EQ(h.state->settings(), TovrelSettings::defaultValue());
  EXPECT_FALSE(std::filesystem::exists(settingsFile)) << "start writes nothing";
  EXPECT_EQ(h.state->zaviAssetCount(), 0);
  // "Loading cache" while the cached library loads, then the first sync of the defaults.
  ASSERT_GE(phases.size(), 3u);
  EXPECT_EQ(phases[0], "Loading cache");
  EXPECT_EQ(phases[1], std::nullopt);
  EXPECT_EQ(phases[2], "Syncing catalog and assets");
  EXPECT_TRUE(h.refreshScheduler->isScheduled());
  EXPECT_EQ(h.state->statusText(), "Waiting for Codex or Claude");

  // Codex comes up: the databases are missing, which the texts say, and nothing breaks.
  h.codexFrontmost();
  EXPECT_EQ(h.state->taskReactionStatusText(), "Task reactions unavailable");
  EXPECT_EQ(h.state->goalStatusText(),
            "Goal database unavailable: " + description(GoalStatusObserverError::fileSystem(ENOENT)));
  EXPECT_TRUE(h.interactionEvents->isStarted());
  // The character layer is on by default; with no records it says so.
  EXPECT_EQ(h.state->characterError(), "No character artwork available");

  // The first commit writes the whole document.
  h.coordinator->commit(h.state->settings());
  EXPECT_TRUE(std::filesystem::exists(settingsFile));
}

// make() creates the coordinator without starting it, so this stop() meets one that has not run.
// The subscription count at the end shows that the second start() did not subscribe to the
// observer again.
TEST(CoordinatorLifecycle, StartOnceAndStopOnlyWhenStarted) {
  CoordinatorHarness h;
  h.make().stop();
  EXPECT_TRUE(h.log->calls().empty()) << "stop before start does nothing";
  h.start();
  h.log->clear();
  h.coordinator->start();
  EXPECT_TRUE(h.log->calls().empty()) << "a second start does nothing";
  EXPECT_EQ(h.observer->subscriptionCount(), 1u);
}

// Brings up a visible reaction, a visible character and a running sync together, so that the
// shutdown has something to take down in each part.
TEST(CoordinatorLifecycle, StopSwitchesEverythingOffInOrderAndWritesNothing) {
  CoordinatorHarness h;
  // The harness turns both of these off, and start() reads the stored settings, so they have to be
  // set before startedWithCodex().
  h.store->stored.automaticZAVISync = true;
  h.store->stored.character.enabled = true;
  h.characterCatalog->records = CharacterCatalogRecords{{characterRecord("ava")}};
  h.startedWithCodex({zaviAsset("a")});
  h.coordinator->requestReaction(TovrelReactionEvent::manual);
  h.completeDecodes();
  ASSERT_TRUE(h.panel->visible);
  ASSERT_TRUE(h.characterPanel->visible);
  ASSERT_TRUE(h.state->isSyncingZAVI());
  h.log->clear();

  h.coordinator->stop();
  // The whole log is compared and not just a prefix of it, so an additional call fails the test as
  // surely as a changed order.
  EXPECT_EQ(h.log->calls(), (std::vector<std::string>{
                                "refreshScheduler.cancel",  // the refresh timer
                                "soundPlayer.stop",         // the reaction
                                "panel.hide",
                                "characterPanel.update",  // the character no longer waits for it
                                "timer.cancel",           // asset rotation, character rotation, goals
                                "characterTimer.cancel",
                                "goals.stop",
                                "taskActivity.stop",
                                "interactionEvents.stop",
                                "observer.stop",
                                "tracker.stop",
                                "panel.hide",  // both panels out
                                "characterPanel.hide",
                            }));
  EXPECT_FALSE(h.state->isOverlayVisible());
  EXPECT_FALSE(h.state->isSyncingZAVI());
  // The sync is still unfinished here: it has been asked to stop, and the state already reports it
  // as over without waiting for its result.
  EXPECT_TRUE(h.zaviSync->stopRequested());
  EXPECT_FALSE(h.coordinator->isCharacterVisible());
  EXPECT_EQ(h.coordinator->trackedPID(), std::nullopt);
  EXPECT_FALSE(h.refreshScheduler->isScheduled());
  EXPECT_FALSE(h.timer->isScheduled());
  EXPECT_FALSE(h.characterTimer->isScheduled());
  EXPECT_FALSE(h.goals->isPolling());
  EXPECT_FALSE(h.taskActivity->isRunning());
  EXPECT_FALSE(h.interactionEvents->isStarted());
  EXPECT_EQ(h.observer->subscriptionCount(), 0u);
}

// Stops with a decode still pending, then delivers that decode and calls the handlers directly, as
// late events would. None of it may reach a service.
TEST(CoordinatorLifecycle, NothingRunsAfterStop) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("a")});
  // Callbacks captured while running, as a queued delivery or a late poll would hold them.
  auto onChange = [&h] { h.coordinator->applicationStateChanged(); };
  auto tick = [&h] { h.coordinator->handleInteractionTick(); };
  h.coordinator->requestReaction(TovrelReactionEvent::manual);
  h.coordinator->stop();
  h.log->clear();

  h.completeDecodes();
  // Codex is made running and frontmost again so that the handlers below would have a reason to
  // act if they did not check for the stop.
  h.observer->running = true;
  h.observer->frontmost = true;
  onChange();
  tick();
  h.coordinator->handleIdle();
  h.coordinator->handleGoalPollResult(
      std::vector<GoalTransition>{{{"t", "g", GoalStatus::complete, 1, 2}, {}}});
  h.coordinator->handleActivitySample({ActivitySample::EventType::activityResumed, 0, std::nullopt});
  // The message after << is evaluated only when the check fails, so front() is not called on an
  // empty log.
  EXPECT_TRUE(h.log->calls().empty()) << h.log->calls().front();
  EXPECT_EQ(h.reactionDecoder->pendingDecodes(), 0u);
}

// The harness still owns the fakes, so the callbacks installed on them can be fired after the
// coordinator is gone. They must notice that it no longer exists instead of using it or keeping it
// alive.
TEST(CoordinatorLifecycle, CallbacksOutlivingTheCoordinatorDoNothing) {
  CoordinatorHarness h;
  h.store->stored.automaticZAVISync = true;
  h.startedWithCodex({zaviAsset("a")});
  h.coordinator->requestReaction(TovrelReactionEvent::manual);
  h.coordinator.reset();  // the last owner lets go
  // Cleared after the reset, so calls made by the destruction itself do not count, only those from
  // the late callbacks.
  h.log->clear();
  h.completeDecodes();
  h.zaviSync->complete();
  h.panel->onNext();
  h.panel->onDrag({});
  h.characterPanel->onHoverChanged(true);
  h.observer->changed();
  h.tracker->changed();
  h.interactionEvents->tick();
  h.refreshScheduler->fire();
  h.queue->runPending();
  EXPECT_TRUE(h.log->calls().empty()) << h.log->calls().front();
}

}  // namespace
}  // namespace pellowynd::testing
