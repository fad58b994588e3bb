#pragma once

#include <QDBusConnection>
#include <optional>
#include <string>

#include "core/support/Logger.h"

namespace pellowynd {

// Whether our GNOME Shell extension can report windows in this session, and what the user is
// told when it cannot. An extension the shell knows but that is not enabled is enabled over
// org.gnome.Shell.Extensions; one the shell does not know (installed while the session ran)
// works from the next login; without one nothing can be followed.
class GnomeExtensionStatus {
 public:
  // notEnabled: not installed, or the shell would not enable it.
  enum class State { enabled, enabledNow, notEnabled, unknownToShell, failed };

  // The UUID of the variant this shell runs: the legacy one on GNOME 42 to 44, the ES-module one
  // on 45 and later.
  static std::string uuidFor(int shellMajorVersion);
  // The Integrations section's words for a state; none when everything works.
  static std::optional<std::string> statusText(State state);

  // Asks the shell (once, at start) and enables the extension where it can.
  static State check(const QDBusConnection& bus, Logger& logger);
};

}  // namespace pellowynd
