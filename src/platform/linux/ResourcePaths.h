#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace pellowynd {

// The application's resources: one folder, `<prefix>/share/pellowynd`, found from the running
// program at `<prefix>/bin/pellowynd`. The build tree has the same layout (`<build>/bin` and
// `<build>/share/pellowynd`), so an uninstalled build runs with its own resources. The window
// program at `<prefix>/libexec/pellowynd/pellowynd-windows` finds the same folder.
std::filesystem::path resourceRootFor(const std::filesystem::path& program);

// The resource root of the running program; none when that folder does not exist.
std::optional<std::filesystem::path> resourceRoot();

// A resource file `<root>/<name>.<extension>`; none when there is no such regular file.
std::optional<std::filesystem::path> resourceFile(std::string_view name, std::string_view extension);

}  // namespace pellowynd
