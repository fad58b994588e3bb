#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace pellowynd {

// The place in the tracked window's frame where the reaction panel is put.
enum class OverlayAnchor { topLeft, top, topRight, left, right, bottomLeft, bottom, bottomRight };

// The operating mode: reactions on events, one asset that stays and rotates, or nothing shown.
enum class TovrelMode { zavi, persistent, paused };

inline constexpr std::array allOverlayAnchors{
    OverlayAnchor::topLeft, OverlayAnchor::top,        OverlayAnchor::topRight, OverlayAnchor::left,
    OverlayAnchor::right,   OverlayAnchor::bottomLeft, OverlayAnchor::bottom,   OverlayAnchor::bottomRight};
inline constexpr std::array allTovrelModes{TovrelMode::zavi, TovrelMode::persistent, TovrelMode::paused};

// Stored texts are the case names; reading matches them exactly (case-sensitive).
std::string_view storedText(OverlayAnchor value);
std::string_view storedText(TovrelMode value);
std::optional<OverlayAnchor> overlayAnchorFromStoredText(std::string_view text);
std::optional<TovrelMode> tovrelModeFromStoredText(std::string_view text);

}  // namespace pellowynd
