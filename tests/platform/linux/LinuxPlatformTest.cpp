/*
 * Checks where the Linux build keeps its data, settings and Codex databases, and what it reports
 * about its own release. The folder tests pass a made-up environment through environment(), so
 * apart from the password-database fallback their results don't depend on the machine. The
 * diagnostics tests look at the real process instead: they compare the snapshot with uname and the
 * build information, then check the one line logged at launch. They expect the test program to run
 * from the build tree, not from the installed place.
 */
#include <gtest/gtest.h>
#include <sys/utsname.h>

#include <map>
#include <string>

#include "platform/linux/BuildInfo.h"
#include "platform/linux/DataPaths.h"
#include "platform/linux/ReleaseDiagnostics.h"
#include "support/RecordingLogger.h"

namespace pellowynd {
namespace {

// Builds a lookup that stands in for getenv. The returned function owns the map, so it stays
// usable after this call ends. A variable missing from the map gives nullopt and one set to ""
// gives an empty string, so tests can tell the two apart.
EnvironmentLookup environment(std::map<std::string, std::string> variables) {
  return [variables = std::move(variables)](const char* name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

TEST(LinuxDataPaths, FollowTheXdgRules) {
  struct Case {
    std::map<std::string, std::string> variables;
    const char* data;
    const char* configuration;
  };
  // Each round gives both expected folders for one environment. With HOME=/home/u alone, the data
  // folder falls back to /home/u/.local/share plus the application name; XDG_DATA_HOME=/data
  // replaces everything before that name and gives /data/Pellowynd.
  for (const Case& c : {
           Case{{{"HOME", "/home/u"}}, "/home/u/.local/share/Pellowynd", "/home/u/.config/Pellowynd"},
           Case{{{"HOME", "/home/u"}, {"XDG_DATA_HOME", "/data"}, {"XDG_CONFIG_HOME", "/conf"}},
                "/data/Pellowynd",
                "/conf/Pellowynd"},
           // Empty or relative values are ignored, as the XDG rule says.
           Case{{{"HOME", "/home/u"}, {"XDG_DATA_HOME", ""}, {"XDG_CONFIG_HOME", "relative/conf"}},
                "/home/u/.local/share/Pellowynd",
                "/home/u/.config/Pellowynd"},
       }) {
    const auto env = environment(c.variables);
    EXPECT_EQ(applicationDataFolder(env), std::filesystem::path(c.data));
    EXPECT_EQ(applicationConfigurationFolder(env), std::filesystem::path(c.configuration));
  }
  // The settings file lies under the data folder, not the configuration folder, and an absolute
  // XDG_DATA_HOME is enough to find it without HOME.
  EXPECT_EQ(settingsFile(environment({{"XDG_DATA_HOME", "/d"}})),
            std::filesystem::path("/d/Pellowynd/settings.json"));
  // Without HOME the password database gives an absolute home.
  EXPECT_TRUE(homeFolder(environment({})).is_absolute());
  EXPECT_TRUE(homeFolder(environment({{"HOME", "relative"}})).is_absolute());
}

// CODEX_HOME moves both the home and the databases, while CODEX_SQLITE_HOME moves the databases
// alone. With /c and /s set, the home is /c and the state database is /s/state_5.sqlite.
TEST(LinuxDataPaths, CodexDatabasesFollowCodexHomeAndItsSqliteHome) {
  struct Case {
    std::map<std::string, std::string> variables;
    const char* home;
    const char* databases;
  };
  for (const Case& c : {
           Case{{{"HOME", "/home/u"}}, "/home/u/.codex", "/home/u/.codex"},
           Case{{{"HOME", "/home/u"}, {"CODEX_HOME", "/srv/codex"}}, "/srv/codex", "/srv/codex"},
           Case{{{"HOME", "/home/u"}, {"CODEX_SQLITE_HOME", "/fast/db"}}, "/home/u/.codex", "/fast/db"},
           Case{{{"HOME", "/home/u"}, {"CODEX_HOME", "/c"}, {"CODEX_SQLITE_HOME", "/s"}}, "/c", "/s"},
           // Empty or relative values count as unset.
           Case{{{"HOME", "/home/u"}, {"CODEX_HOME", ""}, {"CODEX_SQLITE_HOME", "db"}},
                "/home/u/.codex",
                "/home/u/.codex"},
       }) {
    const auto env = environment(c.variables);
    EXPECT_EQ(codexHomeFolder(env), std::filesystem::path(c.home));
    EXPECT_EQ(codexStateDatabaseFile(env), std::filesystem::path(c.databases) / "state_5.sqlite");
    EXPECT_EQ(codexGoalDatabaseFile(env), std::filesystem::path(c.databases) / "goals_1.sqlite");
  }
}

TEST(LinuxReleaseDiagnostics, KernelReleaseParsing) {
  struct Case {
    const char* release;
    OperatingSystemVersion want;
  };
  for (const Case& c :
       {Case{"6.1.0-18-amd64", {6, 1, 0}}, Case{"5.15.153.1-microsoft-standard-WSL2", {5, 15, 153}},
        Case{"6.8.0", {6, 8, 0}}, Case{"6.9", {6, 9, 0}}, Case{"5.15-rc1", {5, 15, 0}},
        Case{"6.10.0+", {6, 10, 0}}, Case{"", {0, 0, 0}}, Case{"weird", {0, 0, 0}}}) {
    EXPECT_EQ(parseKernelRelease(c.release), c.want) << c.release;
  }
}

TEST(LinuxReleaseDiagnostics, BuildInfoMapHasTheKeysWithTheirTypes) {
  const auto& info = buildInfoDictionary();
  for (const char* key : {"CFBundleShortVersionString", "CFBundleVersion", "LSMinimumSystemVersion",
                          "PellowyndStableFeedURL", "PellowyndBetaFeedURL"}) {
    // The key is looked up before it is indexed, and ASSERT ends the test before the next line
    // reads a value of another type as a string.
    ASSERT_TRUE(info.contains(key) && info[key].is_string()) << key;
    EXPECT_FALSE(info[key].get<std::string>().empty()) << key;
  }
  EXPECT_TRUE(info["PellowyndUpdatesEnabled"].is_boolean());
  EXPECT_GT(
      ReleaseDiagnosticsSnapshot::minimumMajorVersion(info["LSMinimumSystemVersion"].get<std::string>()), 0);
}

TEST(LinuxReleaseDiagnostics, CurrentSnapshotDescribesThisProcess) {
  utsname name{};
  ASSERT_EQ(::uname(&name), 0);
  const OperatingSystemVersion kernel = parseKernelRelease(name.release);
  const auto current = currentReleaseDiagnostics();
  EXPECT_EQ(current.bundleIdentifier, "com.tarquelvane.Pellowynd");
  EXPECT_EQ(current.version, buildInfoDictionary()["CFBundleShortVersionString"].get<std::string>());
  EXPECT_EQ(
      current.operatingSystemVersion,
      std::to_string(kernel.major) + "." + std::to_string(kernel.minor) + "." + std::to_string(kernel.patch));
  // This test program runs from the build tree.
  EXPECT_EQ(current.installedLocation, InstalledAppLocation::development) << runningProgramPath();

  testing::RecordingLogger logger;
  logLaunchDiagnostics(logger);
  ASSERT_EQ(logger.lines().size(), 1U);
  EXPECT_EQ(logger.lines()[0].category, "release");
  // Searching backwards from position 0 can match only at the start, so this is a prefix check and
  // the message may go on after the bundle name.
  EXPECT_EQ(
      logger.lines()[0].message.rfind(current.summary() + " \u00b7 bundle com.tarquelvane.Pellowynd", 0), 0U);
}

TEST(LinuxReleaseDiagnostics, InstalledPlacesComeFromTheConfiguredPrefixAndBuildTree) {
  const auto places = installedLocationPlaces();
  EXPECT_EQ(places.installedProgram.filename(), "pellowynd");
  EXPECT_EQ(places.installedProgram.parent_path().filename(), "bin");
  EXPECT_EQ(classifyInstalledLocation(places.installedProgram, places), InstalledAppLocation::applications);
  // The same program name in another folder counts as development, so the name alone doesn't make
  // a copy an installed one.
  EXPECT_EQ(classifyInstalledLocation("/tmp/pellowynd", places), InstalledAppLocation::development);
  EXPECT_EQ(classifyInstalledLocation(runningProgramPath(), places), InstalledAppLocation::development);
}

}  // namespace
}  // namespace pellowynd
