#pragma once

#include <filesystem>
#include <string_view>

#include "core/support/Logger.h"
#include "core/diagnostics/ReleaseDiagnosticsSnapshot.h"

namespace pellowynd {

// The kernel release as major.minor.patch: "6.1.0-18-amd64" gives 6.1.0; a missing or
// non-numeric piece counts as 0.
OperatingSystemVersion parseKernelRelease(std::string_view release);

// The running kernel's version, from uname(2).
OperatingSystemVersion runningOperatingSystemVersion();

// The running program's file (/proc/self/exe); empty when it cannot be read.
std::filesystem::path runningProgramPath();

// The snapshot for this process: the build-info map, the application identifier, the running
// program's location and the kernel version.
ReleaseDiagnosticsSnapshot currentReleaseDiagnostics();

// Writes the launch line of a fresh snapshot to the "release" category.
void logLaunchDiagnostics(Logger& logger);

}  // namespace pellowynd
