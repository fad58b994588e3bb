#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pellowynd {

// A name under which a supported desktop app's Linux build presents its windows (WM_CLASS, the
// Wayland app id, its desktop-file id), and the supported identifier it stands for. Names are
// lower case and compared without regard to letter case.
struct SupportedLinuxIdentity {
  std::string_view name;
  std::string_view bundleIdentifier;
};

// Every known Linux identity of the supported apps (docs/platform.md lists their sources).
std::span<const SupportedLinuxIdentity> supportedLinuxIdentities();

// The supported identifier itself, then the Linux names that stand for it, in table order.
std::vector<std::string> identitiesMatching(std::string_view bundleIdentifier);

}  // namespace pellowynd
