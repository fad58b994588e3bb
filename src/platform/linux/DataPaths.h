#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace pellowynd {

// Reads an environment variable; none when unset. Injected so the rules can be tested.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> processEnvironment(const char* name);

// The user's home: $HOME when absolute, else the password database's entry.
std::filesystem::path homeFolder(const EnvironmentLookup& environment = processEnvironment);

// The application data folder: $XDG_DATA_HOME/Pellowynd, or ~/.local/share/Pellowynd when the
// variable is unset, empty or relative (the XDG rule).
std::filesystem::path applicationDataFolder(const EnvironmentLookup& environment = processEnvironment);

// The configuration folder: $XDG_CONFIG_HOME/Pellowynd, or ~/.config/Pellowynd.
std::filesystem::path applicationConfigurationFolder(
    const EnvironmentLookup& environment = processEnvironment);

// The settings document inside the application data folder.
std::filesystem::path settingsFile(const EnvironmentLookup& environment = processEnvironment);

// Codex's own home, as Codex finds it: $CODEX_HOME when it is set to an absolute folder, else
// ~/.codex. A relative value would be relative to Codex's working folder, which this program
// cannot know, so it counts as unset, as does an empty one.
std::filesystem::path codexHomeFolder(const EnvironmentLookup& environment = processEnvironment);

// The folder of Codex's SQLite databases: $CODEX_SQLITE_HOME by the same rule, else Codex's home.
std::filesystem::path codexDatabaseFolder(const EnvironmentLookup& environment = processEnvironment);

// The state database (threads and their rollout files) and the goal database.
std::filesystem::path codexStateDatabaseFile(const EnvironmentLookup& environment = processEnvironment);
std::filesystem::path codexGoalDatabaseFile(const EnvironmentLookup& environment = processEnvironment);

}  // namespace pellowynd
