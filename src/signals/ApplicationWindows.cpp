/*
 * Folds a desktop's windows into per-process snapshots, one window per call, by a linear search on
 * the process id.
 */
#include "signals/ApplicationWindows.h"

#include <algorithm>

#include "core/services/TovrelDesktopApplication.h"

namespace pellowynd {

void addApplicationWindow(std::vector<ApplicationSnapshot>& applications, std::int32_t processIdentifier,
                          const std::optional<std::string>& bundleIdentifier, bool isActive) {
  auto found = std::find_if(applications.begin(), applications.end(),
                            [&](const auto& s) { return s.processIdentifier == processIdentifier; });
  if (found == applications.end()) {
    applications.push_back({bundleIdentifier, isActive, processIdentifier});
    return;
  }
  // One active window makes the process active, and later inactive ones do not undo it.
  found->isActive = found->isActive || isActive;
  // The first identity stays unless it is unsupported and the new one is supported; between two
  // supported ones the earlier wins.
  if (bundleIdentifier &&
      (!found->bundleIdentifier || (isSupportedBundleIdentifier(*bundleIdentifier) &&
                                    !isSupportedBundleIdentifier(*found->bundleIdentifier)))) {
    found->bundleIdentifier = bundleIdentifier;
  }
}

}  // namespace pellowynd
