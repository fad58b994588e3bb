#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellowynd {

// Where the running program lies: installed, in a build-output or temporary place, or elsewhere.
enum class InstalledAppLocation { applications, development, other };

// Stored texts "installed", "development", "other"; any other text gives none.
std::string_view storedText(InstalledAppLocation value);
std::optional<InstalledAppLocation> installedAppLocationFromStoredText(std::string_view text);

// The places the classification compares against; the platform layer supplies the real ones.
struct InstalledLocationPlaces {
  std::filesystem::path installedProgram;        // exactly this path is `applications`
  std::vector<std::string> developmentPrefixes;  // a path starting with one is `development`
};

// Tests, in order, on the standardised path (dot segments resolved, no trailing separator):
// equal to the installed program, then each development prefix. Exact and case-sensitive.
InstalledAppLocation classifyInstalledLocation(const std::filesystem::path& programPath,
                                               const InstalledLocationPlaces& places);

// The lexical standard form used by the classification.
std::string standardizedPath(const std::filesystem::path& path);

}  // namespace pellowynd
