// One whole settings value from the windows: normalised, registered for launch at login,
// saved, published, and exactly the parts whose inputs changed restarted.
#include <algorithm>

#include "core/coordinator/AppCoordinator.h"
#include "core/coordinator/FailureText.h"
#include "core/coordinator/SettingsCommitPlan.h"

namespace pellowynd {

void AppCoordinator::commit(const TovrelSettings& requested) {
  const TovrelSettings previous = settings();
  const bool enabledAtEntry = d_.login->isEnabled();
  errorStatus_.reset();
  TovrelSettings next = requested.normalized();

  if (d_.login->isEnabled() != next.launchAtLogin) {
    const auto registered = d_.login->updateRegistration(next.launchAtLogin);
    if (!registered.ok()) {
      next.launchAtLogin = d_.login->isEnabled();
      errorStatus_ = "Unable to update launch at login: " + failureText(registered.error());
    }
  }
  const auto saved = d_.store->save(next);
  if (!saved.ok()) {
    commitSaveFailed(previous, enabledAtEntry, saved.error().description());
    return;
  }
  d_.state->setSettings(next);

  const SettingsCommitPlan plan = settingsCommitPlan(previous, next);
  if (plan.rescheduleRefresh) startRefreshScheduler();
  if (plan.modeChanged) {
    hideReaction(true);
    cancelSync();
    d_.interaction->hide(next.mode == TovrelMode::paused ? DismissalReason::paused : DismissalReason::manual);
  }
  characterSuppressedByReaction_ =
      d_.interaction->state().isVisible() &&
      next.character.reactionBehavior == CharacterReactionBehavior::hideDuringReaction;
  if (plan.assetFilterChanged) {
    hideReaction(next.mode == TovrelMode::zavi);
    reactionSequences_.clear();
  }
  reloadCatalog();
  decoded_.clear();

  if (next.character.enabled && plan.characterSelectionChanged) {
    cancelCharacterTask();
    decodedCharacters_.clear();
    failedCharacterIDs_.clear();
    isCharacterVisible_ = false;
    loadCharacterRecords();
  }
  if (!next.character.enabled) {
    cancelCharacterTask();
    if (d_.characterTimer) d_.characterTimer->cancel();
    if (d_.characterPanel) d_.characterPanel->hide();
    isCharacterVisible_ = false;
  }

  const bool currentKept = current_ && std::find(catalog_.assets.begin(), catalog_.assets.end(),
                                                 current_->asset) != catalog_.assets.end();
  if (!currentKept) {
    current_.reset();
    if (next.mode == TovrelMode::persistent) current_ = nextAsset(std::nullopt);
  }
  if (plan.restartSignalObservers) startSignalObservers();
  if (plan.rescheduleCharacterRotation) scheduleCharacterRotation();
  updatePresentation(!currentKept);
}

void AppCoordinator::commitSaveFailed(const TovrelSettings& previous, bool enabledAtEntry,
                                      const std::string& description) {
  std::string message = "Unable to save settings: " + description;
  if (d_.login->isEnabled() != enabledAtEntry) {
    const auto restored = d_.login->updateRegistration(enabledAtEntry);
    if (!restored.ok()) message += "; unable to restore launch at login: " + failureText(restored.error());
  }
  d_.state->setSettings(previous);
  errorStatus_ = message;
  updatePresentation(false);
}

void AppCoordinator::syncLaunchAtLogin() {
  const auto applied = d_.login->setEnabled(settings().launchAtLogin);
  if (applied.ok()) return;
  TovrelSettings corrected = settings();
  corrected.launchAtLogin = d_.login->isEnabled();
  d_.state->setSettings(corrected);
  errorStatus_ = "Unable to update launch at login: " + failureText(applied.error());
}

}  // namespace pellowynd
