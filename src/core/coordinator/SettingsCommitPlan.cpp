/*
 * Compares two settings values field by field and turns the differences into flags; it restarts
 * nothing itself.
 */
#include "core/coordinator/SettingsCommitPlan.h"

namespace pellowynd {

SettingsCommitPlan settingsCommitPlan(const TovrelSettings& previous, const TovrelSettings& next) {
  SettingsCommitPlan plan;
  plan.rescheduleRefresh = previous.automaticZAVISync != next.automaticZAVISync;
  plan.modeChanged = previous.mode != next.mode;
  plan.assetFilterChanged = previous.localAssetDirectory != next.localAssetDirectory ||
                            previous.selectedCategories != next.selectedCategories ||
                            previous.selectedCharacters != next.selectedCharacters ||
                            previous.suggestiveEnabled != next.suggestiveEnabled;
  const auto& before = previous.character;
  const auto& after = next.character;
  // Narrower than the whole-struct comparison below: a change to one of these three fields sets
  // both flags, a change to another character field only the rotation flag.
  plan.characterSelectionChanged = before.enabled != after.enabled || before.selectedID != after.selectedID ||
                                   before.layout != after.layout;
  plan.rescheduleCharacterRotation = before != after;
  // Reads modeChanged, so that flag has to be assigned earlier; a change of mode alone is enough
  // to restart the observers.
  plan.restartSignalObservers = plan.modeChanged ||
                                previous.changeIntervalSeconds != next.changeIntervalSeconds ||
                                previous.goalReactionsEnabled != next.goalReactionsEnabled ||
                                previous.idleThreshold != next.idleThreshold;
  return plan;
}

}  // namespace pellowynd
