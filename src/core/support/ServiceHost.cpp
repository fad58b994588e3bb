/*
 * Matches a lower-cased copy without one trailing dot, so "API.Invalid." counts while "notinvalid"
 * does not, the suffix needing its own dot.
 */
#include "core/support/ServiceHost.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace pellowynd {

bool isUnconfiguredHost(std::string_view host) {
  std::string lower(host);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (lower.ends_with('.')) lower.pop_back();
  return lower == "invalid" || lower.ends_with(".invalid");
}

}  // namespace pellowynd
