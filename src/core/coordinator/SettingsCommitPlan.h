#pragma once

#include "core/settings/TovrelSettings.h"

namespace pellowynd {

// What a settings commit has to restart, from the difference between the settings in force and
// the committed (normalised) ones. The suppression recomputation and the presentation update run
// on every commit and are not listed.
struct SettingsCommitPlan {
  bool rescheduleRefresh = false;            // automaticZAVISync
  bool modeChanged = false;                  // mode: reaction cleared, sync cancelled, interaction reset
  bool assetFilterChanged = false;  // local folder, categories, characters, suggestive: catalog reloaded
  bool characterSelectionChanged = false;    // character.enabled, selectedID or layout
  bool rescheduleCharacterRotation = false;  // any field of character
  bool restartSignalObservers = false;  // changeIntervalSeconds, mode, goalReactionsEnabled, idleThreshold

  friend bool operator==(const SettingsCommitPlan&, const SettingsCommitPlan&) = default;
};

SettingsCommitPlan settingsCommitPlan(const TovrelSettings& previous, const TovrelSettings& next);

}  // namespace pellowynd
