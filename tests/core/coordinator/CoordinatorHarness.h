#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/coordinator/AppCoordinator.h"
#include "support/CallLog.h"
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
#include "support/ManualMainQueue.h"

namespace pellowynd::testing {

// A reaction asset of the synced library with the given categories.
inline TovrelAsset zaviAsset(const std::string& id,
                             std::set<std::string> categories = {"happy", "celebration"},
                             AssetSource source = AssetSource::zavi) {
  TovrelAsset asset;
  asset.id = id;
  asset.fileURL = "/library/" + id + ".gif";
  asset.categories = std::move(categories);
  asset.source = source;
  return asset;
}

inline CharacterRecord characterRecord(const std::string& id) {
  CharacterRecord record;
  record.id = id;
  record.displayName = "Character " + id;
  record.series = "Series";
  record.attribution = "Artist";
  return record;
}

// The coordinator with a fake for every service, one shared call log, a manual clock and main
// queue, the real reaction engine (first candidate always chosen) and interaction controller.
// Settings go into `store->stored` before start(); the desktop is set through `observer` and
// `tracker`.
struct CoordinatorHarness {
  std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>(*clock);
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<FakeApplicationObserver> observer = std::make_shared<FakeApplicationObserver>(log);
  std::shared_ptr<FakeWindowTracker> tracker = std::make_shared<FakeWindowTracker>(log);
  std::shared_ptr<FakeTovrelPanel> panel = std::make_shared<FakeTovrelPanel>(log);
  std::shared_ptr<FakeSettingsStore> store = std::make_shared<FakeSettingsStore>(log);
  std::shared_ptr<FakeAssetCatalogLoader> loader = std::make_shared<FakeAssetCatalogLoader>(log);
  std::shared_ptr<FakeRotationTimer> timer = std::make_shared<FakeRotationTimer>("timer", log);
  std::shared_ptr<FakeLoginItemController> login = std::make_shared<FakeLoginItemController>(log);
  std::shared_ptr<FakeGoalObserver> goals = std::make_shared<FakeGoalObserver>(log);
  std::shared_ptr<FakeTaskActivityObserver> taskActivity = std::make_shared<FakeTaskActivityObserver>(log);
  std::shared_ptr<FakeZAVISync> zaviSync = std::make_shared<FakeZAVISync>(log);
  std::shared_ptr<ReactionEngine> engine = std::make_shared<ReactionEngine>(
      8.0, [c = clock] { return c->now(); }, ReactionEngine::defaultAssetOrder,
      [](std::int64_t) { return std::int64_t{0}; });
  std::shared_ptr<InteractionController> interaction =
      std::make_shared<InteractionController>([c = clock] { return c->uptime(); });
  std::shared_ptr<FakeInteractionEvents> interactionEvents = std::make_shared<FakeInteractionEvents>(log);
  std::shared_ptr<FakeReactionAssetDecoder> reactionDecoder = std::make_shared<FakeReactionAssetDecoder>(log);
  std::shared_ptr<FakeReactionSoundPlayer> soundPlayer = std::make_shared<FakeReactionSoundPlayer>(log);
  std::shared_ptr<FakeZAVIRefreshScheduler> refreshScheduler =
      std::make_shared<FakeZAVIRefreshScheduler>(log);
  std::shared_ptr<FakePersistentCharacterPanel> characterPanel =
      std::make_shared<FakePersistentCharacterPanel>(log);
  std::shared_ptr<FakeCharacterCatalog> characterCatalog = std::make_shared<FakeCharacterCatalog>(log);
  std::shared_ptr<FakeAssetDecoder> characterDecoder =
      std::make_shared<FakeAssetDecoder>("characterDecoder", log);
  std::shared_ptr<FakeRotationTimer> characterTimer =
      std::make_shared<FakeRotationTimer>("characterTimer", log);
  std::vector<Rect> screens{{{0, 0}, {1920, 1080}}};
  double devicePixelRatio = 1.0;
  std::shared_ptr<AppCoordinator> coordinator;

  static constexpr Rect kWindow{{100, 100}, {1000, 700}};

  CoordinatorHarness() {
    // The character layer is on by default; tests that want it say so.
    store->stored.character.enabled = false;
    store->stored.automaticZAVISync = false;
    login->enabled = store->stored.launchAtLogin;
  }

  AppCoordinator::Dependencies dependencies() {
    AppCoordinator::Dependencies d;
    d.state = state;
    d.observer = observer;
    d.tracker = tracker;
    d.panel = panel;
    d.store = store;
    d.loader = loader;
    d.timer = timer;
    d.login = login;
    d.screens = [this] { return screens; };
    d.goals = goals;
    d.taskActivity = taskActivity;
    d.zaviSync = zaviSync;
    d.reactions = engine;
    d.interaction = interaction;
    d.interactionEvents = interactionEvents;
    d.reactionDecoder = reactionDecoder;
    d.soundPlayer = soundPlayer;
    d.refreshScheduler = refreshScheduler;
    d.characterPanel = characterPanel;
    d.characterCatalog = characterCatalog;
    d.characterDecoder = characterDecoder;
    d.characterTimer = characterTimer;
    d.mainQueue = queue;
    d.clock = clock;
    d.devicePixelRatio = [this] { return devicePixelRatio; };
    return d;
  }

  AppCoordinator& make() {
    if (!coordinator) coordinator = AppCoordinator::create(dependencies());
    return *coordinator;
  }
  AppCoordinator& start() {
    make().start();
    queue->runPending();
    return *coordinator;
  }
  // Codex running and frontmost with its window, announced and delivered.
  void codexFrontmost(std::int32_t pid = 4242) {
    tracker->frame = kWindow;
    observer->show(TovrelDesktopApplication::codex, pid);
    queue->runPending();
  }
  // Codex running and frontmost with its window before start(), as at a launch beside it.
  void codexFrontmostAtLaunch(std::int32_t pid = 9) {
    tracker->frame = kWindow;
    observer->running = true;
    observer->frontmost = true;
    observer->pid = pid;
    observer->application = TovrelDesktopApplication::codex;
  }
  // A started coordinator in reaction mode with Codex frontmost and these assets in the library.
  // The launch finds no asset, so nothing is decoded or cached yet; the log starts empty.
  AppCoordinator& startedWithCodex(std::vector<TovrelAsset> assets) {
    start();
    codexFrontmost();
    zaviSync->cached = std::move(assets);
    coordinator->reloadCatalog();
    clock->advance(60);  // past every cooldown
    log->clear();
    return *coordinator;
  }
  // A started coordinator in persistent mode with Codex frontmost, the first decodable asset of
  // this library on screen, the next one decoded ahead and an empty log.
  AppCoordinator& startedPersistentWithCodex(std::vector<TovrelAsset> assets) {
    store->stored.mode = TovrelMode::persistent;
    zaviSync->cached = std::move(assets);
    start();
    codexFrontmost();
    settleDecodes();
    log->clear();
    return *coordinator;
  }
  // Completes decodes (those in reactionDecoder->failures with their error) and delivers their
  // results until none is pending, also those the results start.
  void settleDecodes(const AnimatedImageSequence& sequence = makeTestSequence()) {
    do {
      reactionDecoder->settle(sequence);
      queue->runPending();
    } while (reactionDecoder->pendingDecodes() > 0);
  }
  // Completes every pending decode with `sequence` and delivers the results.
  void completeDecodes(const AnimatedImageSequence& sequence = makeTestSequence()) {
    while (reactionDecoder->pendingDecodes() > 0) reactionDecoder->complete(sequence);
    queue->runPending();
  }
  std::vector<std::string> calls(const std::string& prefix) const { return log->startingWith(prefix); }
};

}  // namespace pellowynd::testing
