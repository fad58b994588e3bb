#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include "assets/ZAVISyncResult.h"
#include "core/services/ZAVISyncError.h"
#include "core/support/Logger.h"
#include "core/support/Result.h"

namespace pellowynd {

// The on-disk layout of the synced library: complete versions side by side in "versions",
// a "current" symbolic link naming the one in use ("versions/version-<key>"), staging folders
// ".staging-<key>" inside "versions" while a sync builds. Nothing here trusts what it finds:
// folders must be real folders where the layout puts them, links must have exactly the form
// that publication writes.

// A fresh version key: a random UUID in upper-case text, from the system's random source.
std::string makeVersionKey();

// Creates the root and "versions" when missing, checks both and sweeps left-over staging folders.
Status<ZAVISyncFailure> prepareRoot(const std::filesystem::path& root);

// The folder that "current" names, after checking the link and the folders on the way.
Result<std::filesystem::path, ZAVISyncFailure> currentVersionDirectory(const std::filesystem::path& root);

struct ZAVIVersionEntry {
  std::filesystem::path location;
  std::chrono::system_clock::time_point modified;
};
// None for entries not named "version-..."; a failure for one that is no real folder there.
Result<std::optional<ZAVIVersionEntry>, ZAVISyncFailure> versionEntry(
    const std::filesystem::path& entry, const std::filesystem::path& versionsDirectory);

// Adds a real "version-" folder (not a link) to the sources of reusable sounds, once.
void appendReuseSource(const std::filesystem::path& folder, std::vector<std::filesystem::path>& sources);

// Every version folder except the current one, newest first; empty when there is no current.
Result<std::vector<std::filesystem::path>, ZAVISyncFailure> retiredVersions(
    const std::filesystem::path& root);

// Moves the staging folder to "versions/version-<key>" and switches "current" to it with one
// rename; undoes its own steps when a later one fails. Everything staged is flushed to disk
// before the switch.
Status<ZAVISyncFailure> publishVersion(const std::filesystem::path& staging, const std::string& key,
                                       const std::filesystem::path& root, const ZAVIPublishHook& publishHook,
                                       std::stop_token stop);

void removeItemIgnoringErrors(const std::filesystem::path& location);

// Writes everything below `folder` (and the rest of its file system) to disk.
std::error_code flushTreeToDisk(const std::filesystem::path& folder);

}  // namespace pellowynd
