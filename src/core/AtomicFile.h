#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace pellowynd {

// Replaces the file at `path` with `contents` so that a crash or power loss at any moment
// leaves either the old file or the complete new one: a temporary file in the same folder,
// fsync, rename over the target, fsync of the folder. The folder must exist.
std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

// fsync of a folder, so that a rename or a new entry inside it survives a power loss.
std::error_code syncDirectory(const std::filesystem::path& folder);

}  // namespace pellowynd
