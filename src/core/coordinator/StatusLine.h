#pragma once

#include <optional>
#include <string>

#include "core/services/AccessibilityAuthorizationStatus.h"
#include "core/services/TovrelDesktopApplication.h"

namespace pellowynd {

// What the status line is made from.
struct StatusLineInputs {
  std::optional<std::string> errorStatus;
  AccessibilityAuthorizationStatus authorization = AccessibilityAuthorizationStatus::unknown;
  bool overlayVisible = false;
  std::optional<TovrelDesktopApplication> activeApplication;
};

// The first that applies: a pending error, a denied permission, nothing shown, or what is shown
// and beside which app.
std::string statusLine(const StatusLineInputs& inputs);

}  // namespace pellowynd
