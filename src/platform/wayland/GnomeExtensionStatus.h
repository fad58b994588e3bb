#pragma once

#include <QDBusConnection>
#include <optional>
#include <string>

#include "core/support/Logger.h"

namespace pellowynd {

// Whether our GNOME Shell extension can report windows in this session, and what the user is
// told when it cannot. An extension the shell knows but that is not enabled is offered to the
// user, who enables it with one button (over org.gnome.Shell.Extensions); one the shell does
// not know (installed while the session ran) works from the next login; without one nothing
// can be followed.
class GnomeExtensionStatus {
 public:
  // disabled: installed and known to the shell, not enabled (the offer). enabledNow: enabled at
  // the user's word during this run of the program, which started without it. notEnabled: not
  // installed.
  enum class State { enabled, enabledNow, disabled, notEnabled, unknownToShell, failed };

  // The UUID of the variant this shell runs: the legacy one on GNOME 42 to 44, the ES-module one
  // on 45 and later.
  static std::string uuidFor(int shellMajorVersion);
  // The Integrations section's words for a state; none when everything works.
  static std::optional<std::string> statusText(State state);
  // The words of the button that takes the offer; none where there is nothing to offer.
  static std::optional<std::string> actionText(State state);

  // Asks the shell (once, at start); changes nothing.
  static State check(const QDBusConnection& bus, Logger& logger);
  // The user took the offer: asks the shell to enable the extension. enabledNow, or `disabled`
  // again when the shell refused.
  static State enable(const QDBusConnection& bus, Logger& logger);
};

}  // namespace pellowynd
