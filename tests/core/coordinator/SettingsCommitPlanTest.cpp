/*
 * Checks which parts of the program a settings change restarts. settingsCommitPlan compares the
 * previous settings with the next ones and answers with a set of flags. The table changes one
 * field at a time on a copy of the defaults and compares the whole plan, so a flag too many fails
 * just like a missing one. An empty plan means the commit restarts nothing for that field.
 */
#include "core/coordinator/SettingsCommitPlan.h"

#include <functional>

#include <gtest/gtest.h>

namespace pellowynd {
namespace {

// `field` only labels the row in a failure message. `change` must leave the settings different
// from the defaults, or the row proves nothing.
struct PlanCase {
  const char* field;
  std::function<void(TovrelSettings&)> change;
  SettingsCommitPlan expected;
};

// Takes pointers to the plan's bool members, so a row names only the flags it expects and the
// others keep their default. An empty list equals SettingsCommitPlan{}.
SettingsCommitPlan plan(std::initializer_list<bool SettingsCommitPlan::*> flags) {
  SettingsCommitPlan p;
  for (auto flag : flags) p.*flag = true;
  return p;
}

using P = SettingsCommitPlan;

// Every field of the settings, one at a time: what the commit restarts for it.
TEST(SettingsCommitPlan, EachFieldRestartsExactlyWhatItFeeds) {
  // Near neighbours differ: idleThreshold restarts the signal observers but idleTimeout does not,
  // and mode sets two flags. Each character field reschedules the rotation, while only enabled,
  // selectedID and layout also count as a changed selection. The loop sees just the rows listed
  // here, so a field added to the settings needs a row of its own.
  const PlanCase cases[] = {
      {"anchor", [](auto& s) { s.anchor = OverlayAnchor::topLeft; }, {}},
      {"horizontalOffset", [](auto& s) { s.horizontalOffset = 1; }, {}},
      {"verticalOffset", [](auto& s) { s.verticalOffset = 1; }, {}},
      {"maximumWidth", [](auto& s) { s.maximumWidth = 100; }, {}},
      {"maximumHeight", [](auto& s) { s.maximumHeight = 100; }, {}},
      {"opacity", [](auto& s) { s.opacity = 0.5; }, {}},
      {"clickThrough", [](auto& s) { s.clickThrough = false; }, {}},
      {"changeIntervalSeconds", [](auto& s) { s.changeIntervalSeconds = 5; },
       plan({&P::restartSignalObservers})},
      {"suggestiveEnabled", [](auto& s) { s.suggestiveEnabled = true; }, plan({&P::assetFilterChanged})},
      {"selectedCharacters", [](auto& s) { s.selectedCharacters = {"a"}; }, plan({&P::assetFilterChanged})},
      {"selectedCategories", [](auto& s) { s.selectedCategories = {"a"}; }, plan({&P::assetFilterChanged})},
      {"localAssetDirectory", [](auto& s) { s.localAssetDirectory = "file:///x"; },
       plan({&P::assetFilterChanged})},
      {"launchAtLogin", [](auto& s) { s.launchAtLogin = false; }, {}},
      {"mode", [](auto& s) { s.mode = TovrelMode::persistent; },
       plan({&P::modeChanged, &P::restartSignalObservers})},
      {"automaticZAVISync", [](auto& s) { s.automaticZAVISync = false; }, plan({&P::rescheduleRefresh})},
      {"protectedDuration", [](auto& s) { s.protectedDuration = 9; }, {}},
      {"reactionTimeout", [](auto& s) { s.reactionTimeout = 9; }, {}},
      {"idleThreshold", [](auto& s) { s.idleThreshold = 9; }, plan({&P::restartSignalObservers})},
      {"idleTimeout", [](auto& s) { s.idleTimeout = 9; }, {}},
      {"hoverOpacity", [](auto& s) { s.hoverOpacity = 0.5; }, {}},
      {"hoverFadeEnabled", [](auto& s) { s.hoverFadeEnabled = false; }, {}},
      {"dragEnabled", [](auto& s) { s.dragEnabled = false; }, {}},
      {"persistentClickThrough", [](auto& s) { s.persistentClickThrough = false; }, {}},
      {"goalReactionsEnabled", [](auto& s) { s.goalReactionsEnabled = false; },
       plan({&P::restartSignalObservers})},
      {"activityDismissalEnabled", [](auto& s) { s.activityDismissalEnabled = false; }, {}},
      {"customPosition", [](auto& s) { s.customPosition = NormalizedPosition(0.5, 0.5); }, {}},
      {"reactionSoundsEnabled", [](auto& s) { s.reactionSoundsEnabled = false; }, {}},
      {"reactionSoundVolume", [](auto& s) { s.reactionSoundVolume = 0.9; }, {}},
      {"character.enabled", [](auto& s) { s.character.enabled = false; },
       plan({&P::characterSelectionChanged, &P::rescheduleCharacterRotation})},
      {"character.selectedID", [](auto& s) { s.character.selectedID = std::string("x"); },
       plan({&P::characterSelectionChanged, &P::rescheduleCharacterRotation})},
      {"character.layout", [](auto& s) { s.character.layout = CharacterLayout::wallpaper; },
       plan({&P::characterSelectionChanged, &P::rescheduleCharacterRotation})},
      {"character.sourceFilter", [](auto& s) { s.character.sourceFilter = CharacterSourceFilter::all; },
       plan({&P::rescheduleCharacterRotation})},
      {"character.normalizedPosition",
       [](auto& s) {
         // Moving the character sets the rotation flag alone, unlike the layout row above, which
         // also reports a changed selection.
         s.character.normalizedPosition = {0.2, 0.2};
       },
       plan({&P::rescheduleCharacterRotation})},
      {"character.scale", [](auto& s) { s.character.scale = 1.5; }, plan({&P::rescheduleCharacterRotation})},
      {"character.opacity", [](auto& s) { s.character.opacity = 0.3; },
       plan({&P::rescheduleCharacterRotation})},
      {"character.flipped", [](auto& s) { s.character.flipped = true; },
       plan({&P::rescheduleCharacterRotation})},
      {"character.hoverFadeEnabled", [](auto& s) { s.character.hoverFadeEnabled = false; },
       plan({&P::rescheduleCharacterRotation})},
      {"character.hoverOpacity", [](auto& s) { s.character.hoverOpacity = 0.01; },
       plan({&P::rescheduleCharacterRotation})},
      {"character.reactionBehavior",
       [](auto& s) { s.character.reactionBehavior = CharacterReactionBehavior::hideDuringReaction; },
       plan({&P::rescheduleCharacterRotation})},
      {"character.favoriteIDs",
       [](auto& s) {
         // Editing the favourites reschedules the rotation but leaves the selection flag off, even
         // though it changes which characters are listed.
         s.character.favoriteIDs = {"a", "b"};
       },
       plan({&P::rescheduleCharacterRotation})},
      {"character.rotatesFavorites", [](auto& s) { s.character.rotatesFavorites = true; },
       plan({&P::rescheduleCharacterRotation})},
      {"character.rotationInterval", [](auto& s) { s.character.rotationInterval = 60; },
       plan({&P::rescheduleCharacterRotation})},
  };
  // The values in the table are chosen to differ from these defaults. If a default is changed to a
  // row's value, say opacity to 0.5, that row needs another value.
  const TovrelSettings previous = TovrelSettings::defaultValue();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    // A fresh copy for each row keeps the changes from adding up. With a shared copy, each row
    // after changeIntervalSeconds would also carry restartSignalObservers.
    TovrelSettings next = previous;
    c.change(next);
    // An ASSERT leaves the whole test, so rows after a useless one do not run; the EXPECT below
    // lets the loop go on and report several wrong plans at once.
    ASSERT_NE(next, previous) << "the case changes nothing";
    EXPECT_EQ(settingsCommitPlan(previous, next), c.expected);
  }
  // Equal settings must give an empty plan, so committing without a change restarts nothing.
  EXPECT_EQ(settingsCommitPlan(previous, previous), SettingsCommitPlan{});
}

}  // namespace
}  // namespace pellowynd
