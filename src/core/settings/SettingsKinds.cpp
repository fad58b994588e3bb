/*
 * Converts the two settings enums to the texts kept in the settings file and back, through one
 * table each.
 */
#include "core/settings/SettingsKinds.h"

#include "core/support/StoredText.h"

namespace pellowynd {
namespace {

// Only position ties a text to its enumerator, so the order must follow the enum's declaration.
constexpr StoredTextTable<OverlayAnchor, 8> anchors{
    {"topLeft", "top", "topRight", "left", "right", "bottomLeft", "bottom", "bottomRight"}};
constexpr StoredTextTable<TovrelMode, 3> modes{{"zavi", "persistent", "paused"}};

}  // namespace

std::string_view storedText(OverlayAnchor value) {
  return anchors.textOf(value);
}
std::string_view storedText(TovrelMode value) {
  return modes.textOf(value);
}
std::optional<OverlayAnchor> overlayAnchorFromStoredText(std::string_view text) {
  return anchors.caseOf(text);
}
std::optional<TovrelMode> tovrelModeFromStoredText(std::string_view text) {
  return modes.caseOf(text);
}

}  // namespace pellowynd
