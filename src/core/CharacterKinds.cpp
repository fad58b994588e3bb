/*
 * Converts four enums to and from the texts they are stored under. Each enum has one table of
 * value and text pairs, and both directions search it, so a text from storedText reads back as the
 * same value. The public functions only pick the table; lookUp and textOf do the searching.
 */
#include "core/CharacterKinds.h"

#include <utility>

namespace pellowynd {
namespace {

// The match is exact: "Sticker" or an empty text gives nullopt, which leaves the choice of a
// fallback to the caller.
template <class E, std::size_t N>
std::optional<E> lookUp(const std::array<std::pair<E, std::string_view>, N>& table, std::string_view text) {
  for (const auto& [value, stored] : table) {
    if (stored == text) return value;
  }
  return std::nullopt;
}

// A value without a row gives an empty view. Other views point at string literals, so they stay
// valid for the whole run.
template <class E, std::size_t N>
std::string_view textOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
  for (const auto& [candidate, stored] : table) {
    if (candidate == value) return stored;
  }
  return {};
}

constexpr std::array<std::pair<CharacterLayout, std::string_view>, 2> layouts{{
    {CharacterLayout::sticker, "sticker"},
    {CharacterLayout::wallpaper, "wallpaper"},
}};
constexpr std::array<std::pair<CharacterReactionBehavior, std::string_view>, 2> behaviors{{
    {CharacterReactionBehavior::remainVisible, "remainVisible"},
    {CharacterReactionBehavior::hideDuringReaction, "hideDuringReaction"},
}};
constexpr std::array<std::pair<CharacterSource, std::string_view>, 2> sources{{
    {CharacterSource::vorn, "vorn"},
    {CharacterSource::custom, "custom"},
}};
// The first two texts also occur in the table of sources, but "all" is known only here, so
// characterSourceFromStoredText("all") gives nullopt.
constexpr std::array<std::pair<CharacterSourceFilter, std::string_view>, 3> filters{{
    {CharacterSourceFilter::vorn, "vorn"},
    {CharacterSourceFilter::custom, "custom"},
    {CharacterSourceFilter::all, "all"},
}};

}  // namespace

std::string_view storedText(CharacterLayout value) {
  return textOf(layouts, value);
}
std::string_view storedText(CharacterReactionBehavior value) {
  return textOf(behaviors, value);
}
std::string_view storedText(CharacterSource value) {
  return textOf(sources, value);
}
std::string_view storedText(CharacterSourceFilter value) {
  return textOf(filters, value);
}

std::optional<CharacterLayout> characterLayoutFromStoredText(std::string_view text) {
  return lookUp(layouts, text);
}
std::optional<CharacterReactionBehavior> characterReactionBehaviorFromStoredText(std::string_view text) {
  return lookUp(behaviors, text);
}
std::optional<CharacterSource> characterSourceFromStoredText(std::string_view text) {
  return lookUp(sources, text);
}
std::optional<CharacterSourceFilter> characterSourceFilterFromStoredText(std::string_view text) {
  return lookUp(filters, text);
}

}  // namespace pellowynd
