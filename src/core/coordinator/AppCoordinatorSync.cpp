// The reaction-asset library sync: one job at a time, its outcome in the state, the daily
// refresh.
#include <algorithm>

#include "core/coordinator/AppCoordinator.h"
#include "core/coordinator/FailureText.h"

namespace pellowynd {

void AppCoordinator::startZAVISync(bool force) {
  if (!d_.zaviSync) return;
  if (d_.state->isSyncingZAVI()) return;
  const std::int64_t generation = ++syncSlot_.generation;
  d_.state->setIsSyncingZAVI(true);
  d_.state->setZaviSyncError(std::nullopt);
  d_.state->setZaviSyncPhase(std::string("Syncing catalog and assets"));
  syncSlot_.job.emplace();
  const std::stop_token token = syncSlot_.job->get_token();
  // The service completes on the main thread.
  d_.zaviSync->sync(force, token,
                    [weak = weak_from_this(), generation, token](const Status<ZAVISyncFailure>& outcome) {
                      if (auto self = weak.lock()) self->finishZAVISync(generation, token, outcome);
                    });
}

void AppCoordinator::finishZAVISync(std::int64_t generation, std::stop_token token,
                                    const Status<ZAVISyncFailure>& outcome) {
  if (token.stop_requested() || syncSlot_.generation != generation) return;
  syncSlot_.job.reset();
  if (!started_) {
    // A sync requested before start (or after stop) must not stay "syncing" for ever.
    d_.state->setIsSyncingZAVI(false);
    d_.state->setZaviSyncPhase(std::nullopt);
    return;
  }
  if (outcome.ok()) {
    d_.state->setZaviLastSuccess(d_.zaviSync->lastSuccessfulSync());
    // A published version lives in a folder of its own, so a library that changed gives a
    // catalog with other file locations; a sync that the fresh cache answered gives the same.
    // Where the library reads its catalog elsewhere, the new one is handled on its arrival.
    if (reloadCatalog()) reactionSequences_.clear();
    // What is on screen stays while the library still holds it: the launch reaction survives the
    // launch's fresh-cache sync, the persistent asset any sync that keeps it.
    bool replaced = false;
    if (current_ && !catalog_.contains(current_->asset)) {
      if (settings().mode == TovrelMode::zavi) {
        hideReaction(true);
      } else {
        replaceCurrentAsset();
        replaced = true;
      }
    }
    d_.state->setIsSyncingZAVI(false);
    d_.state->setZaviSyncPhase(std::nullopt);
    updatePresentation(replaced);
  } else {
    d_.state->setIsSyncingZAVI(false);
    d_.state->setZaviSyncError(failureText(outcome.error()));
    d_.state->setZaviSyncPhase(std::nullopt);
    reloadCatalog();
    updateStatusText();
  }
}

void AppCoordinator::cancelSync() {
  cancelSlot(syncSlot_);
  d_.state->setIsSyncingZAVI(false);
  d_.state->setZaviSyncPhase(std::nullopt);
}

void AppCoordinator::startRefreshScheduler() {
  if (!d_.refreshScheduler) return;
  d_.refreshScheduler->cancel();
  if (!started_ || !runsAutomaticSync()) return;
  d_.refreshScheduler->schedule(callIfCoordinatorAlive(&AppCoordinator::handleRefreshTick));
}

void AppCoordinator::handleRefreshTick() {
  if (runsAutomaticSync()) startZAVISync(false);
}

// A build without a sync service never tries one on its own; "Sync ZAVI" still says why.
bool AppCoordinator::runsAutomaticSync() const {
  return settings().automaticZAVISync && d_.zaviSync && d_.zaviSync->isConfigured();
}

}  // namespace pellowynd
