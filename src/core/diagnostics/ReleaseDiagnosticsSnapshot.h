#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/diagnostics/InstalledAppLocation.h"
#include "core/support/JsonFields.h"
#include "core/support/Logger.h"
#include "core/support/Result.h"

namespace pellowynd {

// The running system's version numbers (on Linux, the kernel release).
struct OperatingSystemVersion {
  long major = 0;
  long minor = 0;
  long patch = 0;
  friend bool operator==(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

// Which build runs, on which system, from where, and which desktop apps it supports. Computed
// once and never changed.
struct ReleaseDiagnosticsSnapshot {
  std::string version;
  std::string build;
  std::string bundleIdentifier;
  std::string minimumSystemVersion;
  std::string operatingSystemVersion;
  bool isOperatingSystemCompatible = false;
  InstalledAppLocation installedLocation = InstalledAppLocation::other;
  std::vector<std::string> supportedCodexBundleIdentifiers;
  std::vector<std::string> supportedClaudeBundleIdentifiers;

  // Used when the build information lacks a textual minimum, and the major version assumed when
  // the minimum cannot be read.
  static constexpr std::string_view defaultMinimumSystemVersion = "5.10";
  static constexpr long fallbackMinimumMajorVersion = 5;

  // Pure: the build information (a JSON object of any values; "CFBundleShortVersionString",
  // "CFBundleVersion" and "LSMinimumSystemVersion" are read when they are strings), the
  // program's identifier and location, the places that classify it and the system's version.
  static ReleaseDiagnosticsSnapshot make(const nlohmann::json& infoDictionary,
                                         const std::optional<std::string>& bundleIdentifier,
                                         const std::filesystem::path& programPath,
                                         const InstalledLocationPlaces& places,
                                         OperatingSystemVersion operatingSystem);

  // The first non-empty "."-separated piece as a whole number with an optional sign; the
  // fallback major when there is none or it is not a whole number.
  static long minimumMajorVersion(std::string_view minimumSystemVersion);

  // "Pellowynd 1.4.0 (27) · installed · Linux 6.1.0 compatible"
  std::string summary() const;
  // The launch line: summary, bundle identifier and the two identifier lists.
  std::string launchLine() const;

  nlohmann::ordered_json toJson() const;
  // All nine keys are required; an unknown location text fails.
  static Result<ReleaseDiagnosticsSnapshot, DecodingError> fromJson(const nlohmann::json& value);

  friend bool operator==(const ReleaseDiagnosticsSnapshot&, const ReleaseDiagnosticsSnapshot&) = default;
};

// Writes the launch line to the category "release" at the default (info) level.
void logLaunchDiagnostics(const ReleaseDiagnosticsSnapshot& snapshot, Logger& logger);

}  // namespace pellowynd
