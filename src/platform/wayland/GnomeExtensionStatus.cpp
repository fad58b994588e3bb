/*
 * Asks GNOME Shell over D-Bus about our extension and maps the answers to a State, from which
 * statusText() and actionText() derive what the user reads. check() and enable() each ask for the
 * shell's version first, because the UUID to query depends on it. Nothing is stored between calls:
 * the caller keeps the State. The calls block until the shell answers or the call fails.
 */
#include "platform/wayland/GnomeExtensionStatus.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QDBusVariant>
#include <QStandardPaths>
#include <QVariantMap>

namespace pellowynd {
namespace {

constexpr std::string_view kCategory = "wayland";
const QString kShell = QStringLiteral("org.gnome.Shell");
const QString kExtensions = QStringLiteral("org.gnome.Shell.Extensions");

// The shell's numbering of an extension's state.
constexpr int kEnabled = 1;

QDBusMessage extensionsCall(const QString& method, const QVariantList& arguments) {
  auto message = QDBusMessage::createMethodCall(kShell, QStringLiteral("/org/gnome/Shell"), kExtensions, method);
  message.setArguments(arguments);
  return message;
}

// The part before the first dot: "45.2" gives 45. A failed call or a text that is not a number
// gives 0, which uuidFor() maps to the legacy variant.
int shellMajorVersion(const QDBusConnection& bus) {
  auto message = QDBusMessage::createMethodCall(kShell, QStringLiteral("/org/gnome/Shell"),
                                                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  message.setArguments({kExtensions, QStringLiteral("ShellVersion")});
  const QDBusReply<QDBusVariant> reply = bus.call(message);
  if (!reply.isValid()) return 0;
  return reply.value().variant().toString().section(QLatin1Char('.'), 0, 0).toInt();
}

}  // namespace

std::string GnomeExtensionStatus::uuidFor(int shellMajorVersion) {
  // The variants have separate UUIDs, so asking with the wrong one looks to the shell like an
  // extension that is not there.
  return shellMajorVersion >= 45 ? "pellowynd@tarquelvane.com" : "pellowynd-legacy@tarquelvane.com";
}

std::optional<std::string> GnomeExtensionStatus::statusText(State state) {
  switch (state) {
    case State::enabled:
      return std::nullopt;
    case State::enabledNow:
      return "The Pellowynd GNOME Shell extension is enabled. Codex windows on this Wayland session are followed "
             "from Pellowynd's next start: choose Quit in Pellowynd's menu, then open Pellowynd again.";
    case State::unknownToShell:
      return "The Pellowynd GNOME Shell extension was installed while this session was running. It works from "
             "your next login: log out, log in again, and Codex windows will be followed.";
    // These three share the text below. Only a state is passed in, not the shell's version, so the
    // text gives the command for both variants; 0 and 45 merely select one UUID each.
    case State::disabled:
    case State::notEnabled:
    case State::failed:
      break;
  }
  return "Codex windows on this Wayland session cannot be followed until the Pellowynd GNOME Shell extension is "
         "enabled. Turn on \"Pellowynd\" in the Extensions app, or run: gnome-extensions enable " +
         uuidFor(0) + " (on GNOME 45 and later: gnome-extensions enable " + uuidFor(45) + ").";
}

std::optional<std::string> GnomeExtensionStatus::actionText(State state) {
  // The other states have no button: the shell can enable only an extension it already knows.
  if (state == State::disabled) return "Enable the Extension";
  return std::nullopt;
}

GnomeExtensionStatus::State GnomeExtensionStatus::check(const QDBusConnection& bus, Logger& logger) {
  const auto uuid = QString::fromStdString(uuidFor(shellMajorVersion(bus)));
  const QDBusReply<QVariantMap> info = bus.call(extensionsCall(QStringLiteral("GetExtensionInfo"), {uuid}));
  // An error reply, unlike an empty map, says nothing about the extension, so it gets a state of
  // its own.
  if (!info.isValid()) {
    logger.log(LogLevel::warning, kCategory, "GNOME Shell does not tell about its extensions");
    return State::failed;
  }
  // An empty answer: the shell did not find the extension when it started. On disk now, it was
  // installed since; it works from the next login.
  if (info.value().isEmpty()) {
    // locate() looks through the user's data directory and the system-wide ones, so either kind of
    // installation is found.
    const bool onDisk = !QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                QStringLiteral("gnome-shell/extensions/%1/metadata.json").arg(uuid))
                             .isEmpty();
    return onDisk ? State::unknownToShell : State::notEnabled;
  }
  // Every number but 1 counts as disabled, and so does a missing "state", which toInt() turns into
  // 0. The user is then offered the button.
  return info.value().value(QStringLiteral("state")).toInt() == kEnabled ? State::enabled : State::disabled;
}

GnomeExtensionStatus::State GnomeExtensionStatus::enable(const QDBusConnection& bus, Logger& logger) {
  const auto uuid = QString::fromStdString(uuidFor(shellMajorVersion(bus)));
  const QDBusReply<bool> enabled = bus.call(extensionsCall(QStringLiteral("EnableExtension"), {uuid}));
  // The call can succeed and still answer false, so both are checked. Either failure returns
  // `disabled`, which keeps the button on offer.
  if (enabled.isValid() && enabled.value()) {
    logger.log(LogLevel::info, kCategory, "enabled our GNOME Shell extension " + uuid.toStdString() + " at the user's word");
    return State::enabledNow;
  }
  logger.log(LogLevel::warning, kCategory, "GNOME Shell did not enable our extension " + uuid.toStdString());
  return State::disabled;
}

}  // namespace pellowynd
