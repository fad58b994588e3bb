#pragma once

#include <chrono>

#include "core/state/AppState.h"

namespace pellowynd::testing {

// A lived-in state for pictures of the window: Codex in front, a chosen character, a synced
// library and a few favourites.
inline void fillForScreenshots(AppState& state) {
  state.setStatusText("Tovrel visible on Codex");
  state.setActiveDesktopApplication(TovrelDesktopApplication::codex);
  state.setZaviAssetCount(42);
  state.setZaviLastSuccess(std::chrono::system_clock::now() - std::chrono::minutes(12));
  state.setCharacterRecords({
      {"vorn.mira", "Mira", "Lanterns", CharacterSource::vorn, std::nullopt, std::nullopt, "Built-in"},
      {"vorn.oskar", "Oskar", "Lanterns", CharacterSource::vorn, std::nullopt, std::nullopt, "Built-in"},
  });
  TovrelSettings settings = state.settings();
  settings.character.selectedID = "vorn.mira";
  settings.character.favoriteIDs = {"vorn.mira", "vorn.oskar"};
  settings.character.rotatesFavorites = true;
  state.setSettings(settings);
}

}  // namespace pellowynd::testing
