// One whole settings value from the windows: normalised, registered for launch at login,
// saved, published, and exactly the parts whose inputs changed restarted.
#include <algorithm>

#include "core/coordinator/AppCoordinator.h"
#include "core/coordinator/FailureText.h"
#include "core/coordinator/SettingsCommitPlan.h"

namespace pellowynd {

void AppCoordinator::commit(const TovrelSettings& requested) {
  const TovrelSettings previous = settings();
  // Until the first write, what is in force is what was read.
  if (!settingsOnDisk_) settingsOnDisk_ = previous;
  const bool enabledAtEntry = d_.login->isEnabled();
  const std::optional<bool> refusedAtEntry = refusedLaunchAtLogin_;
  errorStatus_.reset();
  TovrelSettings next = requested.normalized();

  // The user's own choice of the switch; a refusal keeps it for the document.
  if (next.launchAtLogin != previous.launchAtLogin) refusedLaunchAtLogin_.reset();
  if (d_.login->isEnabled() != next.launchAtLogin) {
    const auto registered = d_.login->updateRegistration(next.launchAtLogin);
    if (!registered.ok()) {
      refusedLaunchAtLogin_ = next.launchAtLogin;
      next.launchAtLogin = d_.login->isEnabled();
      errorStatus_ = "Unable to update launch at login: " + failureText(registered.error());
    }
  }
  if (coalescesSave(d_.login->isEnabled() != enabledAtEntry)) {
    scheduleCoalescedSave();
  } else {
    lastSaveAt_ = d_.clock->uptime();
    const auto saved = writeSettings(next);
    if (!saved.ok()) {
      // A write still waiting stays scheduled: the settings it carries stay in force.
      refusedLaunchAtLogin_ = refusedAtEntry;
      commitSaveFailed(previous, enabledAtEntry, saved.error().description());
      return;
    }
    // This write supersedes one that was waiting.
    savePending_ = false;
    pendingSaveTimer_.reset();
  }
  applyCommittedSettings(previous, next);
}

void AppCoordinator::applyCommittedSettings(const TovrelSettings& previous, const TovrelSettings& next) {
  d_.state->setSettings(next);

  const SettingsCommitPlan plan = settingsCommitPlan(previous, next);
  if (plan.rescheduleRefresh) startRefreshScheduler();
  if (plan.modeChanged) {
    hideReaction(true);
    cancelRotationSearch();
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
  // Only the fields the catalog depends on reload it: listing a folder and reading the synced
  // catalog on every slider step would stall the panels.
  if (plan.assetFilterChanged) reloadCatalog();
  failedAssetFiles_.clear();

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

  const bool currentKept = current_ && catalog_.contains(current_->asset);
  if (!currentKept) {
    replaceCurrentAsset();
  }
  if (plan.restartSignalObservers) startSignalObservers();
  if (plan.rescheduleCharacterRotation) scheduleCharacterRotation();
  updatePresentation(!currentKept);
}

bool AppCoordinator::coalescesSave(bool registrationChanged) const {
  // A commit that changed the login item writes at once, so that a failed write can still undo
  // the registration.
  if (registrationChanged) return false;
  return savePending_ || (lastSaveAt_ && d_.clock->uptime() - *lastSaveAt_ < kSaveCoalescingWindow);
}

void AppCoordinator::scheduleCoalescedSave() {
  savePending_ = true;
  if (pendingSaveTimer_) return;
  pendingSaveTimer_ = d_.mainQueue->scheduleOnce(MainQueue::Duration(kSaveCoalescingWindow),
                                                 [weak = weak_from_this()] {
                                                   if (auto self = weak.lock()) self->flushCoalescedSave(true);
                                                 });
}

Status<SettingsSaveError> AppCoordinator::writeSettings(const TovrelSettings& value) {
  // The document keeps the user's launch-at-login choice where the system refused it.
  auto saved = d_.store->save(settingsDocument(value));
  if (saved.ok()) settingsOnDisk_ = value.normalized();
  return saved;
}

void AppCoordinator::flushCoalescedSave(bool revertOnFailure) {
  pendingSaveTimer_.reset();
  if (!savePending_) return;
  savePending_ = false;
  lastSaveAt_ = d_.clock->uptime();
  // The settings in force, not the committed value: a dragged position or a remembered
  // character saved meanwhile went straight to the disk and must not be undone here.
  const auto saved = writeSettings(settings());
  if (saved.ok()) return;
  // The commits that waited for this write fail with it, as a commit whose own write failed: the
  // settings last written are in force again, and everything that changed with them is undone.
  const TovrelSettings inForce = settings();
  if (revertOnFailure && settingsOnDisk_ && *settingsOnDisk_ != inForce)
    applyCommittedSettings(inForce, *settingsOnDisk_);
  errorStatus_ = "Unable to save settings: " + saved.error().description();
  updateStatusText();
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

// The switch shows what the desktop really registered; the document keeps what the user chose,
// so that a refusal here (a program started outside its installed folder) is not written as
// "off" by the next change of another setting, and a proper installation registers it.
TovrelSettings AppCoordinator::settingsDocument(TovrelSettings published) const {
  if (refusedLaunchAtLogin_) published.launchAtLogin = *refusedLaunchAtLogin_;
  return published;
}

void AppCoordinator::syncLaunchAtLogin() {
  const auto applied = d_.login->setEnabled(settings().launchAtLogin);
  if (applied.ok()) return;
  TovrelSettings corrected = settings();
  refusedLaunchAtLogin_ = corrected.launchAtLogin;
  corrected.launchAtLogin = d_.login->isEnabled();
  d_.state->setSettings(corrected);
  errorStatus_ = "Unable to update launch at login: " + failureText(applied.error());
}

}  // namespace pellowynd
