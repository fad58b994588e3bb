#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace pellowynd {

// How the character is drawn: a figure placed and scaled inside the tracked window, or artwork
// that fills it.
enum class CharacterLayout { sticker, wallpaper };

// What the character does while a reaction is shown.
enum class CharacterReactionBehavior { remainVisible, hideDuringReaction };

// Where a character record comes from: the catalog among the resources, or imported by the user.
enum class CharacterSource { vorn, custom };

// Which characters the library lists.
enum class CharacterSourceFilter { vorn, custom, all };

inline constexpr std::array allCharacterLayouts{CharacterLayout::sticker, CharacterLayout::wallpaper};
inline constexpr std::array allCharacterReactionBehaviors{CharacterReactionBehavior::remainVisible,
                                                          CharacterReactionBehavior::hideDuringReaction};
inline constexpr std::array allCharacterSourceFilters{
    CharacterSourceFilter::vorn, CharacterSourceFilter::custom, CharacterSourceFilter::all};

// Stored texts are the case names; reading matches them exactly (case-sensitive).
std::string_view storedText(CharacterLayout value);
std::string_view storedText(CharacterReactionBehavior value);
std::string_view storedText(CharacterSource value);
std::string_view storedText(CharacterSourceFilter value);

std::optional<CharacterLayout> characterLayoutFromStoredText(std::string_view text);
std::optional<CharacterReactionBehavior> characterReactionBehaviorFromStoredText(std::string_view text);
std::optional<CharacterSource> characterSourceFromStoredText(std::string_view text);
std::optional<CharacterSourceFilter> characterSourceFilterFromStoredText(std::string_view text);

}  // namespace pellowynd
