#include "platform/linux/BuildInfo.h"

#include "platform/linux/BuildInfoValues.h"

namespace pellowynd {

const nlohmann::json& buildInfoDictionary() {
  static const nlohmann::json dictionary = {
      {"CFBundleShortVersionString", buildinfo::shortVersion},
      {"CFBundleVersion", buildinfo::buildNumber},
      {"LSMinimumSystemVersion", buildinfo::minimumSystemVersion},
      {"PellowyndUpdatesEnabled", buildinfo::updatesEnabled},
      {"PellowyndStableFeedURL", buildinfo::stableFeedURL},
      {"PellowyndBetaFeedURL", buildinfo::betaFeedURL},
  };
  return dictionary;
}

InstalledLocationPlaces installedLocationPlaces() {
  // The running program's path comes with every symbolic link resolved; resolve the configured
  // places the same way, so a linked prefix or build folder still matches.
  const auto resolved = [](const char* path) {
    std::error_code error;
    std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
    return error || real.empty() ? std::filesystem::path(path) : real;
  };
  return {resolved(buildinfo::installedProgram),
          {standardizedPath(resolved(buildinfo::buildTree)) + "/", "/tmp/"}};
}

}  // namespace pellowynd
