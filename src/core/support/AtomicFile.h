#pragma once

#include <filesystem>
#include <string_view>
#include <system_error>

namespace pellowynd {

// Replaces the file at `path` with `contents` so that a crash or power loss at any moment
// leaves either the old file or the complete new one: a temporary file in the same folder,
// fsync, rename over the target, fsync of the folder. The folder must exist.
std::error_code writeFileAtomically(const std::filesystem::path& path, std::string_view contents);

// Removes the temporary files that writeFileAtomically left for `path` in processes that died
// mid-write (a crash or a kill between creating and renaming them). Files of live processes
// stay. Returns how many were removed.
int removeStaleTemporaryFiles(const std::filesystem::path& path);

// fsync of a folder, so that a rename or a new entry inside it survives a power loss.
std::error_code syncDirectory(const std::filesystem::path& folder);

}  // namespace pellowynd
