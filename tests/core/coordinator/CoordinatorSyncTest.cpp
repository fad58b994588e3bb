// The reaction-asset sync job and the daily refresh.
#include <gtest/gtest.h>

#include "CoordinatorHarness.h"

namespace pellowynd::testing {
namespace {

// One fixed whole-second time stands for the last success, so the tests can compare it exactly
// after it has gone from the service into the state.
const auto kSynced = AppState::Date(std::chrono::seconds(1'700'000'000));

TEST(CoordinatorSync, ASyncRunsAloneReportsItsPhaseAndReloadsTheLibrary) {
  CoordinatorHarness h;
  h.start();
  // An old error is planted first, so the nullopt check below proves that starting a sync clears
  // it.
  h.state->setZaviSyncError(std::string("old failure"));
  h.coordinator->startZAVISync(false);
  EXPECT_TRUE(h.state->isSyncingZAVI());
  EXPECT_EQ(h.state->zaviSyncPhase(), "Syncing catalog and assets");
  EXPECT_EQ(h.state->zaviSyncError(), std::nullopt);
  // A second request, forced or not, is dropped.
  h.coordinator->startZAVISync(true);
  // The first sync is still unanswered here, so the slot is taken; the log would hold two entries
  // if the forced request had got through.
  EXPECT_EQ(h.calls("zaviSync.sync"), std::vector<std::string>{"zaviSync.sync"});

  // The new library and success time must be in place before complete(), because the coordinator
  // reads them back while it handles the answer. The catalog goes from empty to 2 assets on that
  // reload.
  h.zaviSync->cached = std::vector<TovrelAsset>{zaviAsset("new1"), zaviAsset("new2")};
  h.zaviSync->lastSuccess = kSynced;
  h.zaviSync->complete();
  EXPECT_FALSE(h.state->isSyncingZAVI());
  EXPECT_EQ(h.state->zaviSyncPhase(), std::nullopt);
  EXPECT_EQ(h.state->zaviLastSuccess(), kSynced);
  EXPECT_EQ(h.state->zaviAssetCount(), 2);
  EXPECT_EQ(h.coordinator->catalog().size(), 2u);
}

TEST(CoordinatorSync, AFailureKeepsTheLastSuccessAndShowsItsText) {
  CoordinatorHarness h;
  // The service already holds a success time before start(), so the failure has something it could
  // wrongly wipe. Only the error text may change.
  h.zaviSync->lastSuccess = kSynced;
  h.start();
  h.coordinator->startZAVISync(true);
  h.zaviSync->complete(fail(ZAVISyncFailure::of(ZAVISyncError::invalidManifest)));
  EXPECT_FALSE(h.state->isSyncingZAVI());
  EXPECT_EQ(h.state->zaviSyncError(), ZAVISyncFailure::of(ZAVISyncError::invalidManifest).description());
  EXPECT_EQ(h.state->zaviLastSuccess(), kSynced);
  EXPECT_EQ(h.state->zaviSyncPhase(), std::nullopt);
  EXPECT_EQ(h.calls("zaviSync.cachedAssets").size(), 2u) << "start and the failed sync reload from disk";
}

TEST(CoordinatorSync, ALibraryThatChangedTakesDownAReactionWhoseAssetIsGone) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("old")});
  // The request alone puts nothing on screen: the image has to be decoded first, which is why
  // completeDecodes() comes before the visibility check.
  h.coordinator->requestReaction(TovrelReactionEvent::manual);
  h.completeDecodes();
  ASSERT_TRUE(h.panel->visible);
  h.coordinator->startZAVISync(true);
  // The new library no longer holds "old", so handling the completion has to hide the panel, drop
  // the current reaction and empty the decoded sequences, all three together.
  h.zaviSync->cached = std::vector<TovrelAsset>{zaviAsset("new")};
  h.zaviSync->complete();
  EXPECT_FALSE(h.panel->visible);
  EXPECT_FALSE(h.coordinator->current());
  EXPECT_EQ(h.coordinator->reactionSequences().count(), 0u);
}

// A build without a sync service: nothing syncs on its own (no start-up sync, no daily refresh),
// and a sync the user asks for ends at once with the service's plain sentence.
TEST(CoordinatorSync, WithoutAConfiguredServiceOnlyTheUserStartsASync) {
  CoordinatorHarness h;
  // Automatic sync is switched on so that the missing sync and schedule below can only come from
  // the unconfigured service, not from the setting.
  h.store->stored.automaticZAVISync = true;
  h.zaviSync->configured = false;
  h.start();
  EXPECT_EQ(h.zaviSync->pendingSyncs(), 0u);
  EXPECT_FALSE(h.refreshScheduler->isScheduled());
  EXPECT_EQ(h.state->zaviSyncError(), std::nullopt);
  EXPECT_FALSE(h.state->isSyncingZAVI());

  h.coordinator->startZAVISync(true);
  // The coordinator still passes the user's request on; the error sentence arrives with the
  // service's answer and is not made up beforehand.
  ASSERT_EQ(h.zaviSync->pendingSyncs(), 1u);
  h.zaviSync->complete(fail(ZAVISyncFailure::notConfigured()));
  EXPECT_EQ(h.state->zaviSyncError(), "No reaction-asset service is configured for this build.");
  EXPECT_FALSE(h.state->isSyncingZAVI());
}

// A sync that the fresh cache answered (at launch, say) leaves the reaction on screen.
TEST(CoordinatorSync, AnUnchangedLibraryKeepsTheLaunchReactionAndTheDecodedImages) {
  CoordinatorHarness h;
  h.store->stored.automaticZAVISync = true;
  h.zaviSync->cached = std::vector<TovrelAsset>{zaviAsset("hello", {"welcoming"})};
  h.codexFrontmostAtLaunch();
  h.start();
  // With automatic sync on, start() asks for a sync by itself, which is why one is pending without
  // a startZAVISync call.
  ASSERT_EQ(h.zaviSync->pendingSyncs(), 1u);
  h.completeDecodes();
  ASSERT_TRUE(h.panel->visible);
  // The cached library is the same as at start, so the completion finds no change. Treating each
  // completed sync as a change would hide the launch reaction and lose its decoded images.
  h.zaviSync->complete();
  EXPECT_TRUE(h.panel->visible);
  EXPECT_EQ(h.coordinator->current()->asset.id, "hello");
  EXPECT_EQ(h.coordinator->reactionSequences().count(), 1u);
  EXPECT_TRUE(h.refreshScheduler->isScheduled());
}

TEST(CoordinatorSync, APersistentAssetSurvivesASyncThatKeepsIt) {
  CoordinatorHarness h;
  h.startedPersistentWithCodex({zaviAsset("a"), zaviAsset("b")});
  // The tick moves the panel from "a" to "b". With the first asset on screen, keeping it could not
  // be told from starting over at the front of the library.
  h.timer->fire();
  ASSERT_EQ(h.coordinator->current()->asset.id, "b");
  // Forgets the shows of "a" and "b", so the checks below count only what the syncs cause.
  h.log->clear();
  h.coordinator->startZAVISync(true);
  // "b" moves from second place to first. Keeping the position instead of the asset would switch
  // to "c", which now stands second.
  h.zaviSync->cached = std::vector<TovrelAsset>{zaviAsset("b"), zaviAsset("c")};
  h.zaviSync->complete();
  EXPECT_EQ(h.coordinator->current()->asset.id, "b");
  EXPECT_TRUE(h.panel->visible);
  EXPECT_TRUE(h.calls("panel.show").empty()) << "kept on screen, not rebuilt";

  // One that drops it moves to the first of the new library.
  h.coordinator->startZAVISync(true);
  h.zaviSync->cached = std::vector<TovrelAsset>{zaviAsset("c"), zaviAsset("d")};
  h.zaviSync->complete();
  // The replacement "c" needs its own decode before it can be shown. The log was last cleared
  // before the first sync, so the single panel.show(c) covers both syncs.
  h.settleDecodes();
  EXPECT_EQ(h.coordinator->current()->asset.id, "c");
  EXPECT_EQ(h.calls("panel.show"), std::vector<std::string>{"panel.show(c)"});
}

TEST(CoordinatorSync, StaleResultsChangeNothing) {
  {
    SCOPED_TRACE("cancelled by pause");
    CoordinatorHarness h;
    h.start();
    h.coordinator->startZAVISync(false);
    h.coordinator->pause();
    EXPECT_FALSE(h.state->isSyncingZAVI());
    // Pausing frees the state at once and asks the service to stop, but an answer can still come
    // in afterwards; the coordinator has to ignore it when it does.
    EXPECT_TRUE(h.zaviSync->stopRequested());
    h.zaviSync->cached = std::vector<TovrelAsset>{zaviAsset("x")};
    h.zaviSync->complete();
    EXPECT_TRUE(h.coordinator->catalog().empty()) << "nothing reloaded for it";
    EXPECT_EQ(h.state->zaviLastSuccess(), std::nullopt);
  }
  {
    SCOPED_TRACE("superseded after a cancel");
    CoordinatorHarness h;
    h.start();
    h.coordinator->startZAVISync(false);
    h.coordinator->cancelSync();
    // The cancel has freed the slot, so this request is accepted although the first one is still
    // unanswered. Two syncs are now pending and the older is answered first.
    h.coordinator->startZAVISync(true);
    h.zaviSync->complete(fail(ZAVISyncFailure::cancelled()));  // the first one's late answer
    // The late failure belongs to the cancelled sync. If results were not matched to their own
    // request, it would end the running sync and leave the state idle too early.
    EXPECT_TRUE(h.state->isSyncingZAVI());
    EXPECT_EQ(h.state->zaviSyncError(), std::nullopt);
    h.zaviSync->complete();
    EXPECT_FALSE(h.state->isSyncingZAVI());
  }
  {
    SCOPED_TRACE("after stop");
    CoordinatorHarness h;
    h.start();
    h.coordinator->startZAVISync(false);
    h.coordinator->stop();
    // A real error is used and not a cancellation, since its text would be shown if the stopped
    // coordinator still listened.
    h.zaviSync->complete(fail(ZAVISyncFailure::of(ZAVISyncError::invalidResponse)));
    EXPECT_EQ(h.state->zaviSyncError(), std::nullopt);
    EXPECT_FALSE(h.state->isSyncingZAVI());
  }
}

// A sync asked for before start() (a window's button, say) ends without leaving "syncing" set.
TEST(CoordinatorSync, ASyncStartedBeforeStartFreesItsSlot) {
  CoordinatorHarness h;
  // make() builds the coordinator without starting it. The sync is accepted all the same, so its
  // completion must clear the flag and the phase even though start() never ran.
  h.make().startZAVISync(true);
  EXPECT_TRUE(h.state->isSyncingZAVI());
  h.zaviSync->complete();
  EXPECT_FALSE(h.state->isSyncingZAVI());
  EXPECT_EQ(h.state->zaviSyncPhase(), std::nullopt);
  h.coordinator->startZAVISync(true);
  EXPECT_EQ(h.zaviSync->pendingSyncs(), 1u) << "a later request is not refused";
}

TEST(CoordinatorSync, DailyRefreshFollowsTheSetting) {
  CoordinatorHarness h;
  h.make().startRefreshScheduler();
  EXPECT_FALSE(h.refreshScheduler->isScheduled()) << "nothing before start";
  h.start();
  EXPECT_FALSE(h.refreshScheduler->isScheduled());
  EXPECT_EQ(h.zaviSync->pendingSyncs(), 0u) << "no sync at start with automatic sync off";

  auto s = h.state->settings();
  s.automaticZAVISync = true;
  h.coordinator->commit(s);
  EXPECT_TRUE(h.refreshScheduler->isScheduled());
  EXPECT_EQ(h.zaviSync->pendingSyncs(), 0u) << "turning it on syncs at the first tick, a day later";
  h.refreshScheduler->fire();
  EXPECT_EQ(h.calls("zaviSync.sync"), std::vector<std::string>{"zaviSync.sync"});
  // Ends the first sync so that none is pending and the slot is free. A later tick that ignored
  // the setting would then show up as one pending sync.
  h.zaviSync->complete();

  // A tick that arrives after the setting was turned off elsewhere does nothing.
  auto off = h.state->settings();
  off.automaticZAVISync = false;
  // setSettings changes the state without going through commit, so the schedule stays active while
  // the setting is off. The tick itself therefore has to look at the setting.
  h.state->setSettings(off);
  h.refreshScheduler->fire();
  EXPECT_EQ(h.zaviSync->pendingSyncs(), 0u);
  // Puts the "on" settings back so that the commit sees a real change from on to off; committing
  // "off" over "off" would give it no reason to touch the schedule.
  h.state->setSettings(s);
  h.coordinator->commit(off);
  EXPECT_FALSE(h.refreshScheduler->isScheduled());
}

}  // namespace
}  // namespace pellowynd::testing
