/*
 * Gathers build and system facts into one snapshot, renders it as a short summary, a longer log
 * line or JSON, and reads that JSON back. make() fills gaps in the build information with
 * defaults, while fromJson() accepts none and turns the first decode failure into an error result.
 * The compatibility flag is computed in make() and only carried afterwards: fromJson() takes the
 * stored value without working it out again.
 */
#include "core/diagnostics/ReleaseDiagnosticsSnapshot.h"

#include <charconv>

#include "core/services/SupportedLinuxIdentity.h"

namespace pellowynd {
namespace {

using namespace jsonfields;
using Json = nlohmann::json;

// A missing key, a value that is not a string and a dictionary that is not an object all give the
// fallback, so get() is reached only for a string.
std::string textOr(const Json& dictionary, const char* key, std::string_view fallback) {
  if (dictionary.is_object()) {
    const auto found = dictionary.find(key);
    if (found != dictionary.end() && found->is_string()) return found->get<std::string>();
  }
  return std::string(fallback);
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const std::string& text : texts) {
    // The comma goes in only once there is text before it, so an empty list gives an empty string.
    if (!out.empty()) out += ',';
    out += text;
  }
  return out;
}

}  // namespace

// "6.1", "..6.1" and "+6.1" all give 6; an empty text, "..." and "6a.1" give the fallback.
long ReleaseDiagnosticsSnapshot::minimumMajorVersion(std::string_view text) {
  const std::size_t start = text.find_first_not_of('.');
  if (start == std::string_view::npos) return fallbackMinimumMajorVersion;
  std::string_view piece = text.substr(start);
  piece = piece.substr(0, piece.find('.'));
  // One sign at most: from_chars reads a "-" itself, so "+-6" must not reach it.
  if (piece.starts_with('+')) {
    piece.remove_prefix(1);
    if (piece.starts_with('-')) return fallbackMinimumMajorVersion;
  }
  long major = 0;
  const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), major);
  // from_chars stops quietly at the first character it cannot use, so the end check is what
  // rejects "6a". A number too large for long sets the error and also ends in the fallback.
  if (error != std::errc() || end != piece.data() + piece.size()) return fallbackMinimumMajorVersion;
  return major;
}

ReleaseDiagnosticsSnapshot ReleaseDiagnosticsSnapshot::make(
    const Json& infoDictionary, const std::optional<std::string>& bundleIdentifier,
    const std::filesystem::path& programPath, const InstalledLocationPlaces& places,
    OperatingSystemVersion system) {
  ReleaseDiagnosticsSnapshot s;
  s.version = textOr(infoDictionary, "CFBundleShortVersionString", "unknown");
  s.build = textOr(infoDictionary, "CFBundleVersion", "unknown");
  s.minimumSystemVersion = textOr(infoDictionary, "LSMinimumSystemVersion", defaultMinimumSystemVersion);
  s.operatingSystemVersion =
      std::to_string(system.major) + "." + std::to_string(system.minor) + "." + std::to_string(system.patch);
  // Needs minimumSystemVersion set above, default included. Only major numbers count: for a
  // minimum of "5.10", system 6.1.0 passes because 6 >= 5, and 4.19.0 does not.
  s.isOperatingSystemCompatible = system.major >= minimumMajorVersion(s.minimumSystemVersion);
  s.bundleIdentifier = bundleIdentifier.value_or("unknown");
  s.installedLocation = classifyInstalledLocation(programPath, places);
  // On Linux the apps are also recognised by the names their Linux builds carry: the launch
  // line lists those too, so a report shows what this build matches.
  s.supportedCodexBundleIdentifiers = identitiesMatching("com.openai.codex");
  s.supportedClaudeBundleIdentifiers = identitiesMatching("com.anthropic.claudefordesktop");
  return s;
}

std::string ReleaseDiagnosticsSnapshot::summary() const {
  return "Pellowynd " + version + " (" + build + ") \u00b7 " + std::string(storedText(installedLocation)) +
         " \u00b7 Linux " + operatingSystemVersion + " " +
         (isOperatingSystemCompatible ? "compatible" : "unsupported");
}

std::string ReleaseDiagnosticsSnapshot::launchLine() const {
  // Built on summary(), so a change to the short form also changes the logged line.
  return summary() + " \u00b7 bundle " + bundleIdentifier + " \u00b7 supported Codex IDs " +
         joined(supportedCodexBundleIdentifiers) + " \u00b7 supported Claude IDs " +
         joined(supportedClaudeBundleIdentifiers);
}

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
nlohmann::ordered_json ReleaseDiagnosticsSnapshot::toJson() const {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  object["version"] = version;
  object["build"] = build;
  object["bundleIdentifier"] = bundleIdentifier;
  object["minimumSystemVersion"] = minimumSystemVersion;
  object["operatingSystemVersion"] = operatingSystemVersion;
  object["isOperatingSystemCompatible"] = isOperatingSystemCompatible;
  object["installedLocation"] = storedText(installedLocation);
  object["supportedCodexBundleIdentifiers"] = supportedCodexBundleIdentifiers;
  object["supportedClaudeBundleIdentifiers"] = supportedClaudeBundleIdentifiers;
  return object;
}

// The helpers signal a missing or unsuitable value by throwing, which ends the reading at that
// field. The snapshot is a local, so a failure halfway hands no partly filled value to the caller.
Result<ReleaseDiagnosticsSnapshot, DecodingError> ReleaseDiagnosticsSnapshot::fromJson(const Json& value) {
  try {
    requireObject(value, "The release diagnostics");
    ReleaseDiagnosticsSnapshot s;
    s.version = asText(required(value, "version"), "version");
    s.build = asText(required(value, "build"), "build");
    s.bundleIdentifier = asText(required(value, "bundleIdentifier"), "bundleIdentifier");
    s.minimumSystemVersion = asText(required(value, "minimumSystemVersion"), "minimumSystemVersion");
    s.operatingSystemVersion = asText(required(value, "operatingSystemVersion"), "operatingSystemVersion");
    s.isOperatingSystemCompatible =
        asFlag(required(value, "isOperatingSystemCompatible"), "isOperatingSystemCompatible");
    s.installedLocation = asStoredText(required(value, "installedLocation"), "installedLocation",
                                       installedAppLocationFromStoredText);
    s.supportedCodexBundleIdentifiers = asTextArray<Json>(required(value, "supportedCodexBundleIdentifiers"),
                                                          "supportedCodexBundleIdentifiers");
    s.supportedClaudeBundleIdentifiers = asTextArray<Json>(
        required(value, "supportedClaudeBundleIdentifiers"), "supportedClaudeBundleIdentifiers");
    return s;
  } catch (const DecodeFailure& failure) {
    // Only DecodeFailure becomes an error result; an exception of an unrelated type would pass on
    // to the caller.
    return fail(DecodingError{failure.what()});
  }
}

void logLaunchDiagnostics(const ReleaseDiagnosticsSnapshot& snapshot, Logger& logger) {
  logger.log(LogLevel::info, "release", snapshot.launchLine());
}

}  // namespace pellowynd
