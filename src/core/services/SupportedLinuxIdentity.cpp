#include "core/services/SupportedLinuxIdentity.h"

#include <array>

namespace pellowynd {
namespace {

constexpr std::string_view kCodex = "com.openai.codex";
constexpr std::string_view kClaude = "com.anthropic.claudefordesktop";

constexpr std::array<SupportedLinuxIdentity, 5> kIdentities = {{
    // The official Linux package "chatgpt": WM_CLASS ("chatgpt", "ChatGPT"), app id and desktop id.
    {"chatgpt", kCodex},
    // Community builds under the app's earlier name: WM_CLASS ("codex", "Codex"), desktop id.
    {"codex", kCodex},
    {"codex-desktop", kCodex},
    // The "claude-desktop" package and community builds: WM_CLASS ("claude", "Claude"), app id.
    {"claude", kClaude},
    {"claude-desktop", kClaude},
}};

}  // namespace

std::span<const SupportedLinuxIdentity> supportedLinuxIdentities() {
  return kIdentities;
}

std::vector<std::string> identitiesMatching(std::string_view bundleIdentifier) {
  std::vector<std::string> names = {std::string(bundleIdentifier)};
  for (const auto& identity : kIdentities) {
    if (identity.bundleIdentifier == bundleIdentifier) names.emplace_back(identity.name);
  }
  return names;
}

}  // namespace pellowynd
