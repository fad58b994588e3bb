/*
 * Maps the character enums to the texts stored for them and back. Each enum has one constant
 * table, and both its storedText overload and its FromStoredText function read that table, so
 * writing and reading cannot drift apart.
 */
#include "core/characters/CharacterKinds.h"

#include "core/support/StoredText.h"

namespace pellowynd {
namespace {

// Texts stand in the declaration order of the enumerators, the only link between text and case;
// moving or adding an enumerator means changing its table here too.
constexpr StoredTextTable<CharacterLayout, 2> layouts{{"sticker", "wallpaper"}};
constexpr StoredTextTable<CharacterReactionBehavior, 2> behaviors{{"remainVisible", "hideDuringReaction"}};
constexpr StoredTextTable<CharacterSource, 2> sources{{"vorn", "custom"}};
constexpr StoredTextTable<CharacterSourceFilter, 3> filters{{"vorn", "custom", "all"}};

}  // namespace

std::string_view storedText(CharacterLayout value) {
  return layouts.textOf(value);
}
std::string_view storedText(CharacterReactionBehavior value) {
  return behaviors.textOf(value);
}
std::string_view storedText(CharacterSource value) {
  return sources.textOf(value);
}
std::string_view storedText(CharacterSourceFilter value) {
  return filters.textOf(value);
}

std::optional<CharacterLayout> characterLayoutFromStoredText(std::string_view text) {
  return layouts.caseOf(text);
}
std::optional<CharacterReactionBehavior> characterReactionBehaviorFromStoredText(std::string_view text) {
  return behaviors.caseOf(text);
}
std::optional<CharacterSource> characterSourceFromStoredText(std::string_view text) {
  return sources.caseOf(text);
}
std::optional<CharacterSourceFilter> characterSourceFilterFromStoredText(std::string_view text) {
  return filters.caseOf(text);
}

}  // namespace pellowynd
