#pragma once

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace pellowynd {

// The supported desktop apps. Stored as their raw text.
enum class TovrelDesktopApplication { codex, claude };

inline constexpr std::array<TovrelDesktopApplication, 2> allTovrelDesktopApplications = {
    TovrelDesktopApplication::codex, TovrelDesktopApplication::claude};

std::string_view rawValue(TovrelDesktopApplication application);
// Exact match of the raw text; anything else gives none.
std::optional<TovrelDesktopApplication> tovrelDesktopApplicationFromRawValue(std::string_view text);

// Bundle identifier -> application, compared exactly (letter case included).
const std::map<std::string, TovrelDesktopApplication, std::less<>>& bundleIdentifierMap();
std::optional<TovrelDesktopApplication> tovrelDesktopApplicationFromBundleIdentifier(
    const std::optional<std::string>& bundleIdentifier);
bool isSupportedBundleIdentifier(std::string_view bundleIdentifier);

}  // namespace pellowynd
