#pragma once

#include <filesystem>
#include <string>

namespace pellowynd {

// Launch at login is offered only to the installed program, so that the login item never
// points into a build tree or a download folder that may vanish.
struct LoginItemRegistrationError {
  enum class Kind { requiresInstalledApplication };
  Kind kind = Kind::requiresInstalledApplication;
  std::filesystem::path installedFolder;  // where the program must lie: `<prefix>/bin`

  // "Launch at login can only be registered by an app installed directly in <folder>."
  std::string description() const;
};

}  // namespace pellowynd
