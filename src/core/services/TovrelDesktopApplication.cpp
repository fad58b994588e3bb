/*
 * Converts the supported apps to and from their raw text and finds them by bundle identifier. Both
 * identifier lookups read the same map, so an entry added there reaches both.
 */
#include "core/services/TovrelDesktopApplication.h"

namespace pellowynd {

std::string_view rawValue(TovrelDesktopApplication application) {
  switch (application) {
    case TovrelDesktopApplication::codex:
      return "codex";
    case TovrelDesktopApplication::claude:
      return "claude";
  }
  // Reached only by a value outside the enum, such as one cast from an integer.
  return {};
}

std::optional<TovrelDesktopApplication> tovrelDesktopApplicationFromRawValue(std::string_view text) {
  // Searching through rawValue() keeps both directions in step, but an application left out of the
  // array is not found.
  for (const auto application : allTovrelDesktopApplications) {
    if (rawValue(application) == text) return application;
  }
  return std::nullopt;
}

const std::map<std::string, TovrelDesktopApplication, std::less<>>& bundleIdentifierMap() {
  // Built on the first call and then kept; std::less<> lets contains() take a string_view without
  // making a string.
  static const std::map<std::string, TovrelDesktopApplication, std::less<>> map = {
      {"com.openai.codex", TovrelDesktopApplication::codex},
      {"com.anthropic.claudefordesktop", TovrelDesktopApplication::claude},
  };
  return map;
}

std::optional<TovrelDesktopApplication> tovrelDesktopApplicationFromBundleIdentifier(
    const std::optional<std::string>& bundleIdentifier) {
  if (!bundleIdentifier) return std::nullopt;
  const auto& map = bundleIdentifierMap();
  const auto found = map.find(*bundleIdentifier);
  if (found == map.end()) return std::nullopt;
  return found->second;
}

bool isSupportedBundleIdentifier(std::string_view bundleIdentifier) {
  return bundleIdentifierMap().contains(bundleIdentifier);
}

}  // namespace pellowynd
