#pragma once

namespace pellowynd {

// unknown: no permission check has run since the tracker was made or last stopped.
enum class AccessibilityAuthorizationStatus { unknown, authorized, denied };

}  // namespace pellowynd
