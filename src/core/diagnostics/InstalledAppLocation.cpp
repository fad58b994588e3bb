/*
 * Classifies a program path purely by comparing text, without touching the file system, and
 * converts the result to and from its stored text.
 */
#include "core/diagnostics/InstalledAppLocation.h"

#include "core/support/StoredText.h"

namespace pellowynd {
namespace {

// Texts belong to the enum cases by position, so both orders must match; applications is stored as
// "installed".
constexpr StoredTextTable<InstalledAppLocation, 3> locations{{"installed", "development", "other"}};

}  // namespace

std::string_view storedText(InstalledAppLocation value) {
  return locations.textOf(value);
}
std::optional<InstalledAppLocation> installedAppLocationFromStoredText(std::string_view text) {
  return locations.caseOf(text);
}

std::string standardizedPath(const std::filesystem::path& path) {
  // "/opt/app/../bin/" normalises to "/opt/bin/" and then loses its slash; the root "/" is kept.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

InstalledAppLocation classifyInstalledLocation(const std::filesystem::path& programPath,
                                               const InstalledLocationPlaces& places) {
  const std::string path = standardizedPath(programPath);
  if (!places.installedProgram.empty() && path == standardizedPath(places.installedProgram)) {
    return InstalledAppLocation::applications;
  }
  for (const std::string& prefix : places.developmentPrefixes) {
    // Every path starts with the empty text, so an empty prefix is skipped.
    if (!prefix.empty() && path.starts_with(prefix)) return InstalledAppLocation::development;
  }
  return InstalledAppLocation::other;
}

}  // namespace pellowynd
