#pragma once

#include <filesystem>
#include <string>

#include "signals/CodexCompatibilityProbe.h"

namespace pellowynd {

// The one sentence the management window shows about task signals for a probe outcome (the
// missing columns of an incompatible schema are not named).
std::string cloudCompatibilitySummary(const CodexCompatibilityStatus& status);

// Probes the Codex state database at `databaseURL` as the Codex desktop app's and describes the
// outcome. Runs once, when the application state is made.
std::string makeCloudCompatibilitySummary(const std::filesystem::path& databaseURL);

}  // namespace pellowynd
