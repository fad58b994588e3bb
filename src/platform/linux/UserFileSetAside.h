#pragma once

#include <cstdint>
#include <filesystem>

#include "core/support/Logger.h"

namespace pellowynd {

// For a file in the user's folders that a library reads whole with a plain open (QSettings reads
// its configuration file so): anything but a regular file of at most `limit` bytes is moved aside
// as "<name>.rejected", with a warning in the log, before the library gets to it. A FIFO there
// would block the start for ever, and a link to a device would fill the memory. Returns whether
// the file was moved aside.
bool setAsideUnlessSmallRegularFile(const std::filesystem::path& file, std::int64_t limit, Logger& logger);

}  // namespace pellowynd
