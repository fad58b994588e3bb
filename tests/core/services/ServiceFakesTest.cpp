// The fakes of the service interfaces are what the coordinator tests assert sequences with;
// these checks pin the behaviour those tests rely on: one ordered log across fakes, and
// scripted results that come back exactly as scripted.
#include <gtest/gtest.h>

#include "support/FakeApplicationObserver.h"
#include "support/FakeAssetCatalogLoader.h"
#include "support/FakeAssetDecoder.h"
#include "support/FakeCharacterCatalog.h"
#include "support/FakeGoalObserver.h"
#include "support/FakeInteractionEvents.h"
#include "support/FakeLoginItemController.h"
#include "support/FakePersistentCharacterPanel.h"
#include "support/FakeReactionAssetDecoder.h"
#include "support/FakeReactionSoundPlayer.h"
#include "support/FakeRotationTimer.h"
#include "support/FakeSettingsStore.h"
#include "support/FakeTaskActivityObserver.h"
#include "support/FakeTovrelPanel.h"
#include "support/FakeWindowTracker.h"
#include "support/FakeZAVIRefreshScheduler.h"
#include "support/FakeZAVISync.h"

namespace pellowynd::testing {
namespace {

TEST(ServiceFakes, FakesSharingALogRecordOneSequenceAcrossServices) {
  // The fakes hold the same log, so calls to different services keep their relative order. With a
  // log each, a test could check only the order within one service.
  auto log = std::make_shared<CallLog>();
  // Two fakes of one class need different names, since the name is the prefix that tells their
  // entries apart in the shared log.
  FakeRotationTimer timer("timer", log);
  FakeRotationTimer characterTimer("characterTimer", log);
  FakeGoalObserver goals(log);
  FakeTaskActivityObserver taskActivity(log);
  FakeInteractionEvents interactionEvents(log);
  FakeWindowTracker tracker(log);
  FakeZAVIRefreshScheduler refresh(log);

  refresh.cancel();
  timer.cancel();
  goals.stop();
  taskActivity.stop();
  interactionEvents.stop();
  characterTimer.schedule(300, [] {});
  tracker.start(4242, [] {});

  // Arguments are part of an entry, so the interval 300 and the number 4242 are checked along with
  // the order.
  EXPECT_EQ(log->calls(), (std::vector<std::string>{"refreshScheduler.cancel", "timer.cancel", "goals.stop",
                                                    "taskActivity.stop", "interactionEvents.stop",
                                                    "characterTimer.schedule(300)", "tracker.start(4242)"}));
  // A fake's own calls() holds just its calls, without the name prefix, even when the log is
  // shared.
  EXPECT_EQ(characterTimer.calls(), (std::vector<std::string>{"schedule(300)"}));
  EXPECT_TRUE(timer.calls() == std::vector<std::string>{"cancel"});
}

// The outcome is there as soon as start() returns, with no further step to deliver it. Code under
// test must therefore cope with a callback that runs inside its own call to start().
TEST(ServiceFakes, TaskObserverWithAFailingBaselineCallsBackAtOnceAndKeepsNoCallback) {
  FakeTaskActivityObserver observer;
  // Has to be set before start(), which reports it.
  observer.baselineFailure = CodexTaskActivityObserverError::invalidMetadata();
  std::vector<bool> outcomes;
  observer.start([&](const CodexTaskActivityResult& result) { outcomes.push_back(result.ok()); });
  EXPECT_EQ(outcomes, std::vector<bool>{false});
  EXPECT_FALSE(observer.isRunning());
}

TEST(ServiceFakes, AsynchronousFakesCompleteInOrderAndSeeTheCallersStop) {
  FakeZAVISync sync;
  std::stop_source stop;
  std::vector<std::string> outcomes;
  sync.sync(false, stop.get_token(),
            [&](const Status<ZAVISyncFailure>& r) { outcomes.push_back(r ? "ok" : "failed"); });
  // An empty token can never report a stop, so the stop seen below comes from the first call's
  // token even though this call is the later one.
  sync.sync(true, {}, [&](const Status<ZAVISyncFailure>& r) { outcomes.push_back(r ? "ok" : "failed"); });
  stop.request_stop();
  EXPECT_TRUE(sync.stopRequested());
  // Each complete() answers the oldest waiting call: the failure goes to the first sync and the
  // plain success to the forced one.
  sync.complete(fail(ZAVISyncFailure::cancelled()));
  sync.complete();
  EXPECT_EQ(outcomes, (std::vector<std::string>{"failed", "ok"}));
  EXPECT_EQ(sync.calls(), (std::vector<std::string>{"sync", "sync(force)"}));

  FakeCharacterCatalog catalog;
  CharacterRecord record;
  record.id = "alba";
  std::optional<std::filesystem::path> file;
  catalog.downloadArtwork(
      record, CharacterLayout::wallpaper, {},
      [&](const Result<std::filesystem::path, VornCatalogFailure>& r) { file = r.value(); });
  // The callback runs here and not during downloadArtwork(). The scripted path is made from the
  // record's id and the layout, so a test can tell which artwork was asked for.
  catalog.completeDownload();
  EXPECT_EQ(file, std::filesystem::path("/artwork/alba.wallpaper"));
}

TEST(ServiceFakes, PanelsAreVisibleOnlyForUsableFrames) {
  FakeTovrelPanel panel;
  TovrelAsset asset;
  asset.id = "wave";
  EXPECT_TRUE(panel.show(asset, makeTestSequence(), {}, Rect{{0, 0}, {100, 100}}));
  // A frame with one side of 0 cannot be seen, so the update reports false even though the panel
  // was shown before.
  EXPECT_FALSE(panel.update({}, Rect{{0, 0}, {0, 100}}));
  FakePersistentCharacterPanel character;
  EXPECT_FALSE(character.update({}, Rect{{0, 0}, {100, 100}}));  // nothing shown yet
  // The same frame is accepted by show(), so the refusal above was not about its size.
  EXPECT_TRUE(character.show(makeTestSequence(), {}, Rect{{0, 0}, {100, 100}}));
}

}  // namespace
}  // namespace pellowynd::testing
