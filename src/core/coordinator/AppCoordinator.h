#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

#include "core/catalog/AssetCatalog.h"
#include "core/catalog/AssetCatalogLoading.h"
#include "core/characters/CharacterSelectionController.h"
#include "core/coordinator/AppCoordinating.h"
#include "core/coordinator/ReactionSequenceCache.h"
#include "core/images/AssetDecoding.h"
#include "core/images/FrameFeed.h"
#include "core/images/ReactionAssetDecoding.h"
#include "core/interaction/InteractionController.h"
#include "core/panels/PersistentCharacterPanelControlling.h"
#include "core/panels/TovrelPanelControlling.h"
#include "core/reactions/ReactionEngine.h"
#include "core/services/ApplicationObserving.h"
#include "core/services/CharacterCatalogServing.h"
#include "core/services/CodexTaskActivityObserving.h"
#include "core/services/GoalObserving.h"
#include "core/services/InteractionEventObserving.h"
#include "core/services/LoginItemControlling.h"
#include "core/services/ReactionSoundPlaying.h"
#include "core/services/RotationTimerScheduling.h"
#include "core/services/WindowTracking.h"
#include "core/services/ZAVIRefreshScheduling.h"
#include "core/services/ZAVISyncing.h"
#include "core/settings/SettingsStoring.h"
#include "core/state/AppState.h"
#include "core/support/Clock.h"
#include "core/support/MainQueue.h"
#include "core/support/SerialExecutor.h"

namespace pellowynd {

// The one main-thread object that receives every desktop signal, timer tick and user action and
// decides what the reaction panel and the character panel show, where and for how long.
//
// Made only through create(): it lives in a std::shared_ptr, and every callback it hands to a
// panel, timer, observer or service holds it weakly, so a callback that outlives it does
// nothing. Its three asynchronous jobs (reaction decode, reaction-asset sync, character
// artwork) each have one slot and a generation; a result whose generation is stale, or that
// arrives after stop(), changes nothing. Main thread only, no locks.
class AppCoordinator final : public AppCoordinating, public std::enable_shared_from_this<AppCoordinator> {
 public:
  // Everything the coordinator talks to. The optional services may be null; what uses them then
  // does nothing (or shows the stated text).
  struct Dependencies {
    std::shared_ptr<AppState> state;
    std::shared_ptr<ApplicationObserving> observer;
    std::shared_ptr<WindowTracking> tracker;
    std::shared_ptr<TovrelPanelControlling> panel;
    std::shared_ptr<SettingsStoring> store;
    std::shared_ptr<AssetCatalogLoading> loader;
    std::shared_ptr<RotationTimerScheduling> timer;  // the asset rotation of persistent mode
    std::shared_ptr<LoginItemControlling> login;
    // The visible frame of every screen, primary first, in the global y-up space.
    std::function<std::vector<Rect>()> screens;
    std::shared_ptr<GoalObserving> goals;
    std::shared_ptr<CodexTaskActivityObserving> taskActivity;
    std::shared_ptr<ZAVISyncing> zaviSync;
    std::shared_ptr<ReactionEngine> reactions;
    std::shared_ptr<InteractionController> interaction;
    std::shared_ptr<InteractionEventObserving> interactionEvents;
    std::shared_ptr<ReactionAssetDecoding> reactionDecoder;
    std::shared_ptr<ReactionSoundPlaying> soundPlayer;
    std::shared_ptr<ZAVIRefreshScheduling> refreshScheduler;
    std::shared_ptr<PersistentCharacterPanelControlling> characterPanel;
    std::shared_ptr<CharacterCatalogServing> characterCatalog;
    CharacterSelectionController characterSelector;
    std::shared_ptr<const AssetDecoding> characterDecoder;  // character artwork, on the main thread
    std::shared_ptr<RotationTimerScheduling> characterTimer;
    // Where background results come back to, and the two time bases.
    std::shared_ptr<MainQueue> mainQueue;
    std::shared_ptr<const Clock> clock;
    // The device-pixel ratio of the screen the reaction panel shows on (1 without scaling). A
    // reaction is decoded at no more than the panel's largest size times this ratio.
    std::function<double()> devicePixelRatio;
    // The memory bound of the decoded images that reactions and the persistent rotation share.
    std::size_t reactionCacheBytes = ReactionSequenceCache::defaultByteLimit;
  };

  static std::shared_ptr<AppCoordinator> create(Dependencies dependencies);

  // Writes a settings value that still waits for its coalesced write.
  ~AppCoordinator() override;
  AppCoordinator(const AppCoordinator&) = delete;
  AppCoordinator& operator=(const AppCoordinator&) = delete;

  // Start and stop (the application delegate calls each once).
  void start();
  void stop();
  bool isStarted() const { return started_; }

  // What the windows and the tray menu call.
  void commit(const TovrelSettings& settings) override;
  void nextReaction() override;
  void updatePresentation(bool forceRebuild) override;
  void pause() override;
  void startSignalObservers() override;
  void rotateCharacter(bool persistSelection) override;
  void startZAVISync(bool force) override;

  // Catalog. The local folder is read at once; the synced library's catalog is read elsewhere
  // and joins the catalog when it arrives (at once where the library reads it at once). Returns
  // whether the catalog changed now.
  bool reloadCatalog();
  struct CurrentAsset {
    TovrelAsset asset;
    AnimatedImageSequence sequence;
  };
  // Makes the first candidate after `previous` that decodes the current asset (the persistent
  // asset's choice). Decodes happen off the main thread at panel size: true when the choice is
  // made now (an asset from the shared cache, or none with the error text), false when it waits
  // for a decode and shows its result itself once made.
  bool showNextAsset(const std::optional<TovrelAsset>& previous);
  bool isChoosingAsset() const { return rotationSearch_.has_value(); }
  // A decode of the persistent rotation is running (the asset after the shown one, or the one a
  // choice waits for).
  bool isDecodingAsset() const { return rotationDecode_.has_value(); }

  // Reactions.
  void requestReaction(TovrelReactionEvent event);
  void hideReaction(bool clearCurrent);
  void dismissIfHidden();
  void dismissTemporarily();
  void handlePanelHover(bool hovering);
  void handlePanelDrag(const PointerSample& sample);
  void handlePanelClick();

  // Presentation and rotation.
  void updateStatusText();
  void scheduleRotation();
  void advanceRotation();
  static bool assetsEqual(const TovrelAsset& a, const TovrelAsset& b) { return a == b; }

  // Settings.
  void syncLaunchAtLogin();

  // Sync.
  void cancelSync();
  void startRefreshScheduler();
  bool runsAutomaticSync() const;
  void handleRefreshTick();

  // Character layer.
  void loadCharacterRecords();
  void showCharacter(const CharacterRecord& record, bool persistSelection);
  void fetchCharacterArtwork(const CharacterRecord& record, bool persistSelection);
  void persistCharacterSelection(const std::string& id);
  std::vector<std::string> dropFailedCharacterIDs(const std::vector<std::string>& ids) const;
  void scheduleCharacterRotation();
  void updateCharacterPanel();
  void cancelCharacterTask();
  void handleCharacterHover(bool hovering);
  void handleCharacterDrag(const PointerSample& sample);

  // Signal routing.
  void applicationStateChanged();
  void startTaskActivity(bool resume);
  void stopTaskActivity();
  void handleActivitySample(const ActivitySample& sample);
  void handleIdle();
  void handleInteractionTick();
  void handleTaskActivityResult(const CodexTaskActivityResult& result);
  void handleGoalPollResult(const GoalPollResult& result);
  void requestGoalReactions(const std::vector<GoalTransition>& transitions);
  void startGoalObservation(bool resume);
  void scheduleObservationRetry();
  void retryObservation();

  // A slider commits on every step. A commit that comes within this many seconds of the last
  // settings write does not write itself: the settings then in force are written once the window
  // has passed (or at stop), so that a drag costs one write per window rather than one per step.
  // Everything else of the commit, everything the user sees, happens at once.
  static constexpr double kSaveCoalescingWindow = 0.25;
  // Seconds between attempts to resume task or goal observation that failed.
  static constexpr double kObservationRetryInterval = 3.0;
  bool hasPendingSave() const { return savePending_; }

  // Read-only views for the tests and the benchmarks.
  const std::optional<CurrentAsset>& current() const { return current_; }
  const AssetCatalog& catalog() const { return catalog_; }
  const std::optional<std::string>& errorStatus() const { return errorStatus_; }
  std::int64_t reactionGeneration() const { return reactionSlot_.generation; }
  std::int64_t syncGeneration() const { return syncSlot_.generation; }
  bool isReadingSyncedCatalog() const { return catalogSlot_.job.has_value(); }
  std::int64_t characterGeneration() const { return characterSlot_.generation; }
  const ReactionSequenceCache& reactionSequences() const { return reactionSequences_; }
  const std::optional<std::int32_t>& trackedPID() const { return trackedPID_; }
  bool isTaskActivityRunning() const { return isTaskActivityRunning_; }
  const std::vector<CharacterRecord>& characterRecords() const { return characterRecords_; }
  std::optional<std::string> currentCharacterID() const;
  const std::optional<std::string>& pendingCharacterID() const { return pendingCharacterID_; }
  const std::set<std::string>& failedCharacterIDs() const { return failedCharacterIDs_; }
  const std::set<std::string>& failedManualReactionIDs() const { return failedManualReactionIDs_; }
  bool isCharacterVisible() const { return isCharacterVisible_; }
  bool characterSuppressedByReaction() const { return characterSuppressedByReaction_; }

 private:
  explicit AppCoordinator(Dependencies dependencies);

  // Weak forwarders: each does nothing once the coordinator is gone.
  std::function<void()> callIfCoordinatorAlive(void (AppCoordinator::*method)());
  template <class Argument>
  std::function<void(Argument)> callIfCoordinatorAlive(void (AppCoordinator::*method)(Argument)) {
    return [weak = weak_from_this(), method](Argument argument) {
      if (auto self = weak.lock()) ((*self).*method)(argument);
    };
  }
  std::function<void()> callIfCoordinatorAliveWithFalse(void (AppCoordinator::*method)(bool));

  // One job slot: its generation, and the stop source of the job in it (none when empty).
  struct JobSlot {
    std::int64_t generation = 0;
    std::optional<std::stop_source> job;
  };
  // Cancels the job in the slot, empties it and makes its generation stale.
  static void cancelSlot(JobSlot& slot);

  // The reaction job, after its sequence came from the cache or from the decoder, which decoded
  // it for at most `decodedFor` pixels.
  void presentReaction(const TovrelAsset& asset, const ReactionRequest& request, TovrelReactionEvent event,
                       std::int64_t generation, std::stop_token token, AnimatedImageSequence sequence,
                       bool fromCache, std::optional<Size> decodedFor);
  void handleReactionDecodeFailure(const TovrelAsset& asset, TovrelReactionEvent event,
                                   std::int64_t generation, std::stop_token token,
                                   const AnimatedImageError& error);
  std::optional<Size> largestReactionPixelSize() const;
  // A reaction shown before its last frame was decoded: what happens when that decode fails.
  void watchDecodingReaction(const TovrelAsset& asset, TovrelReactionEvent event,
                             const AnimatedImageSequence& sequence);
  void handleLateDecodeFailure(const TovrelAsset& asset, TovrelReactionEvent event,
                               const std::weak_ptr<FrameFeed>& feed, AnimatedImageError error);

  // The persistent asset's choice: candidates in rotation order, the decode it waits for (one
  // at a time), and the decode of the asset after the shown one, so that the tick finds it ready.
  struct DecodedAsset {
    std::filesystem::path file;
    AnimatedImageSequence sequence;
  };
  // Visits the catalog's assets in rotation order after `previous` (its own order when it is
  // not in the catalog), from the `from`th on, until `visit` returns true; the step it stopped
  // at, or the number of candidates.
  std::size_t visitRotationCandidates(const std::optional<TovrelAsset>& previous, std::size_t from,
                                      const std::function<bool(const TovrelAsset&)>& visit) const;
  bool continueRotationSearch(std::optional<DecodedAsset> fresh);
  void prefetchAfter(const TovrelAsset& shown);
  void decodeRotationAsset(const std::filesystem::path& file, const std::optional<Size>& largest);
  void finishRotationDecode(std::uint64_t id, Result<AnimatedImageSequence, AnimatedImageError> result);
  void cancelRotationSearch();
  // The current asset left the catalog: none, or in persistent mode the first that decodes.
  void replaceCurrentAsset();

  // The user's selections that the catalog's assets must pass.
  struct CatalogFilter {
    bool suggestiveEnabled = false;
    std::set<std::string> categories;
    std::set<std::string> characters;
    friend bool operator==(const CatalogFilter&, const CatalogFilter&) = default;
  };
  CatalogFilter catalogFilter() const;
  // Asks the library for its catalog under `filter`; what comes back replaces the synced assets.
  void readSyncedCatalog(const CatalogFilter& filter);
  // A read's result on the main thread. `synchronous` while the read's request has not returned:
  // the caller then goes on as after any reload.
  void installSyncedAssets(std::int64_t generation, const CatalogFilter& filter,
                           Result<ZAVICachedAssets, ZAVISyncFailure> read, bool synchronous);
  // After a read that changed the synced assets: as after a sync that changed the library.
  void showSyncedAssets();
  // Sends what a large catalog held to be freed off the main thread.
  void release(std::vector<TovrelAsset> assets);

  // The sync job's end on the main thread.
  void finishZAVISync(std::int64_t generation, std::stop_token token, const Status<ZAVISyncFailure>& outcome);
  // The artwork job's end on the main thread.
  void finishCharacterArtwork(const CharacterRecord& record, std::int64_t generation, std::stop_token token,
                              bool persistSelection,
                              const Result<std::filesystem::path, VornCatalogFailure>& result);
  void showCharacterSequence(const CharacterRecord& record, const AnimatedImageSequence& sequence,
                             bool persistSelection);
  void freeCharacterSlot(const CharacterRecord& record, const std::string& errorText);

  // The reaction panel's settings taken from the user's settings.
  TovrelPanelSettings panelSettings(const TovrelSettings& settings) const;
  std::optional<Rect> bestScreenFrame(const Rect& window) const;
  void animateReactionAlphaForHover(bool hovering);
  void commitSaveFailed(const TovrelSettings& previous, bool enabledAtEntry, const std::string& description);
  // Whether this commit's write may join the pending one (see kSaveCoalescingWindow).
  bool coalescesSave(bool registrationChanged) const;
  TovrelSettings settingsDocument(TovrelSettings published) const;
  void scheduleCoalescedSave();
  // Writes what waits. Run by its timer, a failed write puts the settings last written back in
  // force; at stop it only reports.
  void flushCoalescedSave(bool revertOnFailure = false);
  // Publishes committed settings and restarts what their differences need.
  void applyCommittedSettings(const TovrelSettings& previous, const TovrelSettings& next);
  // Every settings write of the coordinator, so that it knows what the disk holds.
  Status<SettingsSaveError> writeSettings(const TovrelSettings& value);
  const TovrelSettings& settings() const;
  // Persistent mode while a supported app runs: the rotation keeps its phase across app
  // changes, and an asset shows at once when none is current.
  void keepRotating();
  void cancelRotation();

  // Fields set once.
  Dependencies d_;

  // Fields that change.
  ReactionSequenceCache reactionSequences_;
  JobSlot reactionSlot_;
  JobSlot syncSlot_;
  JobSlot characterSlot_;
  bool wasRunning_ = false;
  bool wasFrontmost_ = false;
  std::optional<TovrelDesktopApplication> wasActiveApplication_;
  AssetCatalog catalog_;
  // The synced library's part of the catalog: its first assets, the catalog version they came
  // from and the selections they passed (none before the first read).
  std::string syncedVersion_;
  std::optional<CatalogFilter> syncedFilter_;
  JobSlot catalogSlot_;
  bool syncedChangedInReload_ = false;  // a read that completed inside reloadCatalog changed it
  // A reaction asked for before the library's first catalog read had arrived: it is asked for
  // again then, rather than finding no asset.
  std::optional<TovrelReactionEvent> reactionAwaitingCatalog_;
  SerialExecutor releaser_{nullptr};
  std::optional<CurrentAsset> current_;
  std::optional<double> rotationInterval_;  // of the running asset rotation, none while it is off
  // Files of the persistent rotation that failed to decode; skipped until the next commit.
  std::set<std::filesystem::path> failedAssetFiles_;
  struct RotationSearch {
    std::optional<TovrelAsset> previous;
    std::size_t next = 0;  // the candidates before it were passed over
  };
  std::optional<RotationSearch> rotationSearch_;
  struct RotationDecode {
    std::filesystem::path file;
    std::optional<Size> largest;
    std::uint64_t id = 0;
  };
  std::optional<RotationDecode> rotationDecode_;
  std::uint64_t rotationDecodeCount_ = 0;
  std::optional<std::int32_t> trackedPID_;
  bool started_ = false;
  bool isTaskActivityRunning_ = false;
  std::optional<std::string> errorStatus_;
  // The launch-at-login choice the desktop refused, kept for the settings document.
  std::optional<bool> refusedLaunchAtLogin_;
  std::vector<CharacterRecord> characterRecords_;
  struct CurrentCharacter {
    CharacterRecord record;
    AnimatedImageSequence sequence;
  };
  std::optional<CurrentCharacter> currentCharacter_;
  std::map<std::filesystem::path, Result<AnimatedImageSequence, AnimatedImageError>> decodedCharacters_;
  bool characterSuppressedByReaction_ = false;
  bool isCharacterVisible_ = false;
  std::optional<std::string> pendingCharacterID_;
  std::set<std::string> failedCharacterIDs_;
  std::set<std::string> failedManualReactionIDs_;
  bool savePending_ = false;  // the settings in force still wait for their write
  std::unique_ptr<Timer> pendingSaveTimer_;
  std::optional<double> lastSaveAt_;  // uptime of the last settings write of a commit
  std::optional<TovrelSettings> settingsOnDisk_;  // what the last successful write left
  std::unique_ptr<Timer> observationRetryTimer_;
  bool startingTaskActivity_ = false;          // inside the task observer's start
  std::optional<double> taskActivityFailedAt_;  // uptime of the last failed poll while it polls
};

}  // namespace pellowynd
