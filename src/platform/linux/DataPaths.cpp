/*
 * Works out where the program's own files and Codex's files live. Public functions build on one
 * another: a file name is joined to a folder, which comes from an absolute environment variable or
 * else from a default under homeFolder. Paths are only computed, never created or checked for
 * existence, and nothing is cached, so a changed environment shows in the next call.
 */
#include "platform/linux/DataPaths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace pellowynd {
namespace {

constexpr char applicationFolderName[] = "Pellowynd";

std::optional<std::filesystem::path> absoluteVariable(const EnvironmentLookup& environment,
                                                      const char* name) {
  const auto value = environment(name);
  if (!value || value->empty() || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::filesystem::path xdgFolder(const EnvironmentLookup& environment, const char* variable,
                                const char* homeRelativeDefault) {
  const auto base = absoluteVariable(environment, variable);
  // The application folder is added in both cases: XDG_DATA_HOME=/data gives /data/Pellowynd, not
  // /data itself.
  return (base ? *base : homeFolder(environment) / homeRelativeDefault) / applicationFolderName;
}

}  // namespace

// A variable set to nothing comes back as an empty string, distinct from an unset one;
// absoluteVariable treats both alike.
std::optional<std::string> processEnvironment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::filesystem::path homeFolder(const EnvironmentLookup& environment) {
  if (auto home = absoluteVariable(environment, "HOME")) return *home;
  // sysconf gives -1 when the system states no size, hence the fixed fallback.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A user without an entry also returns 0, with found left null, so both are tested. pw_dir
  // points into buffer and is copied into the returned path before buffer goes.
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return found->pw_dir;
  }
  // No home at all (a stripped service environment): stay out of the working folder.
  return "/";
}

std::filesystem::path applicationDataFolder(const EnvironmentLookup& environment) {
  return xdgFolder(environment, "XDG_DATA_HOME", ".local/share");
}

std::filesystem::path applicationConfigurationFolder(const EnvironmentLookup& environment) {
  return xdgFolder(environment, "XDG_CONFIG_HOME", ".config");
}

std::filesystem::path settingsFile(const EnvironmentLookup& environment) {
  return applicationDataFolder(environment) / "settings.json";
}

std::filesystem::path codexHomeFolder(const EnvironmentLookup& environment) {
  if (auto home = absoluteVariable(environment, "CODEX_HOME")) return *home;
  return homeFolder(environment) / ".codex";
}

// With only CODEX_HOME=/c set, the databases are looked for directly in /c.
std::filesystem::path codexDatabaseFolder(const EnvironmentLookup& environment) {
  if (auto folder = absoluteVariable(environment, "CODEX_SQLITE_HOME")) return *folder;
  return codexHomeFolder(environment);
}

std::filesystem::path codexStateDatabaseFile(const EnvironmentLookup& environment) {
  return codexDatabaseFolder(environment) / "state_5.sqlite";
}

std::filesystem::path codexGoalDatabaseFile(const EnvironmentLookup& environment) {
  return codexDatabaseFolder(environment) / "goals_1.sqlite";
}

}  // namespace pellowynd
