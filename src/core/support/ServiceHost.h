#pragma once

#include <string_view>

namespace pellowynd {

// Hosts under the reserved .invalid domain stand for a service that this build does not
// configure: such a service is never contacted, and says so in a plain sentence.
bool isUnconfiguredHost(std::string_view host);

}  // namespace pellowynd
