#include "signals/SupportedAppIdentity.h"

#include <array>

#include "core/services/TovrelDesktopApplication.h"

namespace pellowynd {

std::optional<std::string> supportedAppIdentity(const WindowIdentity& window) {
  const std::array<const std::string*, 6> candidates = {
      &window.gtkApplicationId, &window.desktopFile, &window.wmClassInstance,
      &window.wmClass,          &window.appId,       &window.sandboxedAppId};
  for (const auto* c : candidates) {
    if (isSupportedBundleIdentifier(*c)) return *c;
  }
  for (const auto* c : candidates) {
    if (!c->empty()) return *c;
  }
  return std::nullopt;
}

}  // namespace pellowynd
