// The coordinator on the real Qt event loop with the real adapters that need no desktop: the
// task observer on a real state database and rollout file, the goal observer on a missing
// database, the real timers, decoders, settings store and asset folder. Only the desktop (the
// app observer, window tracker, input, panels, sound and login item) is faked.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "GifWriter.h"
#include "core/catalog/DefaultCatalogLoader.h"
#include "core/coordinator/AppCoordinator.h"
#include "core/images/DefaultAssetDecoder.h"
#include "core/images/DefaultReactionAssetDecoder.h"
#include "core/services/DefaultRotationTimer.h"
#include "core/services/DefaultZAVIRefreshScheduler.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "platform/qt/QtMainQueue.h"
#include "signals/CodexTaskActivityObserver.h"
#include "signals/DefaultGoalObserver.h"
#include "signals/SqliteTestDatabase.h"
#include "support/FakeApplicationObserver.h"
#include "support/FakeInteractionEvents.h"
#include "support/FakeLoginItemController.h"
#include "support/FakePersistentCharacterPanel.h"
#include "support/FakeReactionSoundPlayer.h"
#include "support/FakeTovrelPanel.h"
#include "support/FakeWindowTracker.h"
#include "support/QtEventLoop.h"
#include "support/RecordingLogger.h"
#include "support/TempDir.h"

namespace pellowynd::testing {
namespace {

// A two-frame 16 × 16 GIF.
void writeGif(const std::filesystem::path& file) {
  tools::GifDocument doc;
  doc.width = 16;
  doc.height = 16;
  doc.palette = {{0, 0, 0}, {255, 200, 0}};
  for (int f = 0; f < 2; ++f) {
    tools::GifFrame frame;
    frame.width = 16;
    frame.height = 16;
    // One palette index for each of the 16 × 16 = 256 pixels: the first frame is filled with entry
    // 0 and the second with entry 1, so the two frames differ.
    frame.indices.assign(256, static_cast<std::uint8_t>(f));
    doc.frames.push_back(frame);
  }
  tools::writeFile(file, tools::encodeGif(doc));
}

// Follows one event the whole way: a line in the rollout file is picked up by the task observer,
// becomes a reaction, is decoded and reaches the panel. The waits run the Qt event loop, because
// results are delivered through its queue.
TEST(CoordinatorOnQtLoop, ARolloutLineAppendedToARealFileReachesAReaction) {
  TempDir dir;
  RecordingLogger logger;
  // Written beside the GIF under the same stem. One asset serves both reactions of this test, the
  // one at launch and the one for a completed turn.
  dir.write("resources/ZAVI/cheer.json", R"({"categories": ["celebration", "welcoming"]})");
  writeGif(dir / "resources/ZAVI/cheer.gif");

  CodexStateFixture db;
  const auto rollout = db.rolloutPath("thread-1");
  // A turn that is already in the file before the observer exists, so its baseline has something
  // to read. The turn the test waits for is appended later.
  CodexStateFixture::append(rollout, CodexStateFixture::started("before"));
  db.addThread("thread-1", rollout, 1);

  auto queue = std::make_shared<QtMainQueue>();
  CodecImageSourceFactory codecs;
  auto state = std::make_shared<AppState>();
  auto observer = std::make_shared<FakeApplicationObserver>();
  auto tracker = std::make_shared<FakeWindowTracker>();
  auto panel = std::make_shared<FakeTovrelPanel>();
  auto taskActivity = std::make_shared<CodexTaskActivityObserver>(*queue, db.databasePath());
  // The folder is not created, so the goal database cannot be opened. Task reactions have to work
  // all the same.
  auto goals = std::make_shared<DefaultGoalObserver>(dir / "no-codex/goals_1.sqlite", *queue, logger);

  // zaviSync and characterCatalog are left unset here, so the coordinator also has to start and
  // run without them.
  AppCoordinator::Dependencies d;
  d.state = state;
  d.observer = observer;
  d.tracker = tracker;
  d.panel = panel;
  d.store = std::make_shared<DefaultSettingsStore>(SettingsStore(dir / "data/settings.json", logger));
  d.loader = std::make_shared<DefaultCatalogLoader>(dir / "resources", logger);
  d.timer = std::make_shared<DefaultRotationTimer>(*queue);
  d.login = std::make_shared<FakeLoginItemController>();
  d.screens = [] { return std::vector<Rect>{{{0, 0}, {1920, 1080}}}; };
  d.goals = goals;
  d.taskActivity = taskActivity;
  // Unlike the harness, this uses the engine's own way of choosing. With a single asset in the
  // catalog the result is still certain.
  d.reactions = std::make_shared<ReactionEngine>(8.0, [] { return std::chrono::system_clock::now(); });
  d.interaction = std::make_shared<InteractionController>();
  d.interactionEvents = std::make_shared<FakeInteractionEvents>();
  d.reactionDecoder = std::make_shared<DefaultReactionAssetDecoder>(codecs);
  d.soundPlayer = std::make_shared<FakeReactionSoundPlayer>();
  d.refreshScheduler = std::make_shared<DefaultZAVIRefreshScheduler>(*queue);
  d.characterPanel = std::make_shared<FakePersistentCharacterPanel>();
  d.characterDecoder = std::make_shared<DefaultAssetDecoder>(codecs);
  d.characterTimer = std::make_shared<DefaultRotationTimer>(*queue);
  d.mainQueue = queue;
  d.clock = std::make_shared<SystemClock>();
  d.devicePixelRatio = [] { return 1.0; };
  auto coordinator = AppCoordinator::create(d);
  coordinator->start();
  // Checked before the event loop has run, so the bundled catalog must be loaded by the time
  // start() returns.
  ASSERT_EQ(coordinator->catalog().size(), 1u);

  // Codex comes to the front: the launch reaction decodes off the main thread and shows.
  tracker->frame = Rect{{100, 100}, {800, 600}};
  observer->show(TovrelDesktopApplication::codex);
  EXPECT_EQ(state->taskReactionStatusText(), "Task reactions available");
  EXPECT_TRUE(state->goalStatusText().starts_with("Goal database unavailable: ")) << state->goalStatusText();
  ASSERT_TRUE(runEventsUntil([&] { return panel->visible; }, 10000));
  EXPECT_EQ(state->currentReactionCategory(), "welcoming");
  // Takes the launch reaction down first. Otherwise the panel would already be visible and could
  // not show that the completed turn brought it up.
  coordinator->hideReaction(true);

  // A turn starts and completes in the rollout file while the loop runs.
  CodexStateFixture::append(rollout, CodexStateFixture::started("t1"));
  CodexStateFixture::append(rollout, CodexStateFixture::completed("t1"));
  // Waits for the category and not just for a visible panel, since the category tells this
  // reaction from the one at launch. The asset lists "celebration" and not "happy", so the
  // published name is not simply copied from it.
  ASSERT_TRUE(runEventsUntil([&] { return state->currentReactionCategory() == "happy"; }, 10000))
      << state->taskReactionStatusText();
  EXPECT_TRUE(panel->visible);
  EXPECT_EQ(panel->shownAsset->id, "cheer");
  EXPECT_EQ(state->statusText(), "Tovrel visible on Codex");

  coordinator->stop();
  CodexStateFixture::append(rollout, CodexStateFixture::started("t2"));
  // That nothing happens can only be shown by waiting. The loop runs on for a while so that a poll
  // still active after stop() would have time to find the new line.
  runEventsFor(1200);
  EXPECT_FALSE(panel->visible);
  EXPECT_EQ(state->currentReactionCategory(), std::nullopt);
}

}  // namespace
}  // namespace pellowynd::testing

// The test has its own main because Qt needs an application object before an event loop can run.
// It lives on the stack until all tests have finished.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
