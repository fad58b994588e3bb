/*
 * Checks the one-line status text. The sources are tried in a fixed order: an error text, a denied
 * permission, the waiting text while nothing is visible, and last the visible text with the
 * application's name.
 */
#include "core/coordinator/StatusLine.h"

#include <gtest/gtest.h>

namespace pellowynd {
namespace {

using Auth = AccessibilityAuthorizationStatus;
using App = TovrelDesktopApplication;

TEST(StatusLine, FirstThatAppliesWins) {
  struct Case {
    std::optional<std::string> error;
    Auth authorization;
    bool visible;
    std::optional<App> app;
    const char* expected;
  };
  // Rows fulfil several conditions at once to pin the order: the first has an error, a denied
  // permission and a visible panel. An unknown authorization does not count as denied, and a
  // visible panel without an application leaves the name out.
  const Case cases[] = {
      {"Unable to save settings: x", Auth::denied, true, App::codex, "Unable to save settings: x"},
      {"No display contains the Codex window",
       Auth::authorized,
       false,
       {},
       "No display contains the Codex window"},
      {{}, Auth::denied, true, App::codex, "Accessibility permission required"},
      {{}, Auth::denied, false, {}, "Accessibility permission required"},
      {{}, Auth::unknown, false, App::codex, "Waiting for Codex or Claude"},
      {{}, Auth::authorized, false, App::claude, "Waiting for Codex or Claude"},
      {{}, Auth::authorized, true, App::codex, "Tovrel visible on Codex"},
      {{}, Auth::unknown, true, App::claude, "Tovrel visible on Claude"},
      {{}, Auth::authorized, true, {}, "Tovrel visible"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(statusLine({c.error, c.authorization, c.visible, c.app}), c.expected);
  }
}

}  // namespace
}  // namespace pellowynd
