#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "signals/WorkspaceSource.h"

namespace pellowynd {

// Adds one window of the desktop to the running applications: one snapshot per process, in the
// order its first window appears. A process counts as the app whose identity any of its windows
// carries; a supported identity wins.
void addApplicationWindow(std::vector<ApplicationSnapshot>& applications, std::int32_t processIdentifier,
                          const std::optional<std::string>& bundleIdentifier, bool isActive);

}  // namespace pellowynd
