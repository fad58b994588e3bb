#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/linux/DataPaths.h"

namespace pellowynd {

// The user's XDG autostart entry of the application, the desktop's way to start a program at
// login: `$XDG_CONFIG_HOME/autostart/com.tarquelvane.Pellowynd.desktop`.
class XdgAutostartEntry {
 public:
  // `entryFile` is where the entry lives; `program` is what it starts.
  XdgAutostartEntry(std::filesystem::path entryFile, std::filesystem::path program);

  // The entry of this user (the XDG rule for the configuration home).
  static std::filesystem::path defaultEntryFile(const EnvironmentLookup& environment = processEnvironment);

  // Enabled: the entry exists and neither hides itself ("Hidden=true") nor is switched off
  // ("X-GNOME-Autostart-enabled=false"), the two ways desktops let a user turn one off.
  bool isEnabled() const;

  // Writes the entry atomically (creating the autostart folder), replacing whatever was there.
  std::error_code enable() const;
  // Removes the entry; a missing entry is no error.
  std::error_code disable() const;

  const std::filesystem::path& entryFile() const { return entryFile_; }

  // The entry's text for `program`.
  static std::string entryText(const std::filesystem::path& program);
  // A program path quoted for an Exec line as the desktop-entry rules require.
  static std::string quotedExecArgument(const std::string& path);

 private:
  std::filesystem::path entryFile_;
  std::filesystem::path program_;
};

}  // namespace pellowynd
