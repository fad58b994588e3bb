/*
 * Checks the snapshot that describes the running build: its version texts, the system it runs on,
 * where the program lies and whether the system is new enough. make() gathers these from the build
 * information, an identifier, the program path and the known places. The summary, the launch log
 * line and the JSON form are then produced from the finished snapshot. Bad build information falls
 * back to defaults, while decoding stored JSON refuses anything incomplete or mistyped.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/diagnostics/ReleaseDiagnosticsSnapshot.h"
#include "support/RecordingLogger.h"

namespace pellowynd {
namespace {

using nlohmann::json;

// The exact path of the installed program, then the directories that count as development. Their
// closing slash keeps neighbours such as /tmpfoo and build-asan from matching.
const InstalledLocationPlaces places{"/usr/local/bin/pellowynd", {"/home/dev/pellowynd/build/", "/tmp/"}};

// Fixes the identifier and the places, so a test varies only the build information, the system
// version and, if it matters, the program path.
ReleaseDiagnosticsSnapshot snapshot(const json& info, OperatingSystemVersion system,
                                    const std::string& program = "/usr/local/bin/pellowynd") {
  return ReleaseDiagnosticsSnapshot::make(info, std::string("com.tarquelvane.Pellowynd"), program, places,
                                          system);
}

TEST(ReleaseDiagnostics, ReadsTextValuesOfTheBuildInformationOrTheirDefaults) {
  const auto full = snapshot(
      {{"CFBundleShortVersionString", "1.4.0"}, {"CFBundleVersion", "27"}, {"LSMinimumSystemVersion", "6.1"}},
      {6, 1, 0});
  EXPECT_EQ(full.version, "1.4.0");
  EXPECT_EQ(full.build, "27");
  EXPECT_EQ(full.minimumSystemVersion, "6.1");
  EXPECT_EQ(full.operatingSystemVersion, "6.1.0");
  // The exact identifier first, then the names the Linux builds carry.
  EXPECT_EQ(full.supportedCodexBundleIdentifiers,
            (std::vector<std::string>{"com.openai.codex", "chatgpt", "codex", "codex-desktop"}));
  EXPECT_EQ(full.supportedClaudeBundleIdentifiers,
            (std::vector<std::string>{"com.anthropic.claudefordesktop", "claude", "claude-desktop"}));

  // A number, a null and a bool under the right keys count as missing, not as text to convert: 140
  // does not become "140".
  const auto mistyped = snapshot(
      {{"CFBundleShortVersionString", 140}, {"CFBundleVersion", nullptr}, {"LSMinimumSystemVersion", true}},
      {5, 15, 2});
  EXPECT_EQ(mistyped.version, "unknown");
  EXPECT_EQ(mistyped.build, "unknown");
  EXPECT_EQ(mistyped.minimumSystemVersion, "5.10");
  // Build information that is not an object at all gives the defaults too and must not throw.
  EXPECT_EQ(snapshot(json::array(), {6, 0, 0}).version, "unknown");

  const auto anonymous =
      ReleaseDiagnosticsSnapshot::make(json::object(), std::nullopt, "/x", places, {6, 0, 0});
  EXPECT_EQ(anonymous.bundleIdentifier, "unknown");
}

TEST(ReleaseDiagnostics, MinimumMajorVersionAndCompatibility) {
  struct Case {
    std::optional<std::string> minimum;
    long major;
  };
  // Empty pieces between dots are skipped, so "..7..1" gives 7. One leading sign is allowed, and
  // the first piece must be a number from end to end: "6a", " 6" and a value too large for the
  // type all fall back to 5.
  for (const Case& c :
       {Case{std::nullopt, 5}, Case{"6", 6}, Case{"6.2", 6}, Case{"..7..1", 7}, Case{"+6", 6}, Case{"-1", -1},
        Case{"+-6", 5}, Case{"-+6", 5}, Case{"+", 5}, Case{"-", 5}, Case{"abc", 5}, Case{"", 5}, Case{".", 5},
        Case{"6a", 5}, Case{" 6", 5}, Case{"99999999999999999999999", 5}}) {
    // Going through the snapshot also covers the missing key, whose default "5.10" yields 5.
    const json info = c.minimum ? json{{"LSMinimumSystemVersion", *c.minimum}} : json::object();
    const auto s = snapshot(info, {0, 0, 0});
    EXPECT_EQ(ReleaseDiagnosticsSnapshot::minimumMajorVersion(s.minimumSystemVersion), c.major)
        << c.minimum.value_or("(none)");
  }
  // Only the major version counts.
  EXPECT_TRUE(snapshot(json::object(), {5, 0, 0}).isOperatingSystemCompatible);
  // A high minor version cannot make up for the major one: 4.19.300 stays below 5, while 6.0
  // passes a minimum of 6.2 because 6 equals 6.
  EXPECT_FALSE(snapshot(json::object(), {4, 19, 300}).isOperatingSystemCompatible);
  EXPECT_TRUE(snapshot({{"LSMinimumSystemVersion", "6.2"}}, {6, 0, 0}).isOperatingSystemCompatible);
  EXPECT_FALSE(snapshot({{"LSMinimumSystemVersion", "7"}}, {6, 99, 0}).isOperatingSystemCompatible);
}

TEST(ReleaseDiagnostics, ClassifiesTheProgramLocation) {
  struct Case {
    const char* path;
    InstalledAppLocation want;
  };
  // Dots and a trailing slash are resolved before anything is compared, so
  // /tmp/../usr/local/bin/pellowynd counts as installed and not as development. The installed path
  // must match in full, the development directories as prefixes, both with regard to case.
  for (const Case& c : {
           Case{"/usr/local/bin/pellowynd", InstalledAppLocation::applications},
           Case{"/usr/local/bin/pellowynd/", InstalledAppLocation::applications},
           Case{"/usr/local/./bin/../bin/pellowynd", InstalledAppLocation::applications},
           Case{"/usr/bin/pellowynd", InstalledAppLocation::other},
           Case{"/usr/local/bin/Pellowynd", InstalledAppLocation::other},
           Case{"/home/u/.local/bin/pellowynd", InstalledAppLocation::other},
           Case{"/home/dev/pellowynd/build/src/app/pellowynd", InstalledAppLocation::development},
           Case{"/home/dev/pellowynd/build-asan/src/app/pellowynd", InstalledAppLocation::other},
           Case{"/home/dev/pellowynd/Build/src/app/pellowynd", InstalledAppLocation::other},
           Case{"/tmp/x/pellowynd", InstalledAppLocation::development},
           Case{"/tmp/../usr/local/bin/pellowynd", InstalledAppLocation::applications},
           Case{"/var/tmp/pellowynd", InstalledAppLocation::other},
           Case{"/private/tmp/pellowynd", InstalledAppLocation::other},
           Case{"/tmpfoo/pellowynd", InstalledAppLocation::other},
       }) {
    EXPECT_EQ(classifyInstalledLocation(c.path, places), c.want) << c.path;
  }
}

TEST(ReleaseDiagnostics, SummaryAndLaunchLineTexts) {
  const json info{{"CFBundleShortVersionString", "1.4.0"}, {"CFBundleVersion", "27"}};
  EXPECT_EQ(snapshot(info, {6, 1, 0}).summary(),
            "Pellowynd 1.4.0 (27) \u00b7 installed \u00b7 Linux 6.1.0 compatible");
  const auto development = snapshot(info, {4, 19, 0}, "/tmp/build/pellowynd");
  // The build information names no minimum, so the default major version 5 applies and 4.19.0 is
  // unsupported.
  EXPECT_EQ(development.summary(), "Pellowynd 1.4.0 (27) \u00b7 development \u00b7 Linux 4.19.0 unsupported");

  ReleaseDiagnosticsSnapshot twoIDs = snapshot(info, {6, 1, 0}, "/opt/pellowynd");
  // Added after make() has run, so the log line must join the list held in the snapshot and not a
  // fixed set of names.
  twoIDs.supportedCodexBundleIdentifiers.push_back("com.example.second");
  testing::RecordingLogger logger;
  logLaunchDiagnostics(twoIDs, logger);
  ASSERT_EQ(logger.lines().size(), 1U);
  EXPECT_EQ(logger.lines()[0].category, "release");
  EXPECT_EQ(logger.lines()[0].level, LogLevel::info);
  EXPECT_EQ(logger.lines()[0].message,
            "Pellowynd 1.4.0 (27) \u00b7 other \u00b7 Linux 6.1.0 compatible \u00b7 bundle "
            "com.tarquelvane.Pellowynd"
            " \u00b7 supported Codex IDs com.openai.codex,chatgpt,codex,codex-desktop,com.example.second"
            " \u00b7 supported Claude IDs com.anthropic.claudefordesktop,claude,claude-desktop");
}

TEST(ReleaseDiagnostics, JsonRoundTripAndStrictDecoding) {
  const auto value = snapshot({{"CFBundleShortVersionString", "2.0"}}, {6, 5, 3}, "/tmp/p");
  // Going through text and back also checks that the values survive being written out, not just
  // the in-memory object.
  const json written = json::parse(value.toJson().dump());
  // A field added to the JSON changes this count, and the loop over the keys below then requires
  // it on decoding as well.
  EXPECT_EQ(written.size(), 9U);
  EXPECT_EQ(written["installedLocation"], "development");
  EXPECT_EQ(written["isOperatingSystemCompatible"], true);
  const auto decoded = ReleaseDiagnosticsSnapshot::fromJson(written);
  ASSERT_TRUE(decoded.ok()) << decoded.error().description;
  EXPECT_EQ(decoded.value(), value);

  // The stored word is "installed", in lower case; the enumerator's own name "applications" is not
  // accepted in its place.
  for (const char* location : {"applications", "Installed", ""}) {
    json wrong = written;
    wrong["installedLocation"] = location;
    EXPECT_FALSE(ReleaseDiagnosticsSnapshot::fromJson(wrong).ok()) << location;
  }
  // Walks the untouched object while erasing from a copy, so each key is missing exactly once and
  // none turns out to be optional.
  for (const auto& [key, ignored] : written.items()) {
    json missing = written;
    missing.erase(key);
    EXPECT_FALSE(ReleaseDiagnosticsSnapshot::fromJson(missing).ok()) << key;
  }
  json mistyped = written;
  // The text "true" is not taken for the bool, so decoding is stricter here than make(), which
  // replaces a mistyped value with a default.
  mistyped["isOperatingSystemCompatible"] = "true";
  EXPECT_FALSE(ReleaseDiagnosticsSnapshot::fromJson(mistyped).ok());
  EXPECT_EQ(installedAppLocationFromStoredText("installed"), InstalledAppLocation::applications);
}

}  // namespace
}  // namespace pellowynd
