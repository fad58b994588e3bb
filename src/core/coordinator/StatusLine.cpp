/*
 * Picks the status text through a chain of early returns, so the order of the tests is their
 * priority.
 */
#include "core/coordinator/StatusLine.h"

namespace pellowynd {

std::string statusLine(const StatusLineInputs& inputs) {
  if (inputs.errorStatus) return *inputs.errorStatus;
  // Only an outright denial stops here; the unknown status falls through.
  if (inputs.authorization == AccessibilityAuthorizationStatus::denied)
    return "Accessibility permission required";
  if (!inputs.overlayVisible) return "Waiting for Codex or Claude";
  if (!inputs.activeApplication) return "Tovrel visible";
  return *inputs.activeApplication == TovrelDesktopApplication::claude ? "Tovrel visible on Claude"
                                                                       : "Tovrel visible on Codex";
}

}  // namespace pellowynd
