/*
 * Receives the compositor helpers' calls on the session bus and passes checked reports on to
 * CompositorWindows. Each bus slot first asks callerIsCompositor, then checks its argument if it
 * has one, and only then changes the window state or emits menuItemChosen; a failure at either
 * step goes through refuse. The two owner strings decide who may call, and ownerChanged keeps them
 * current and resets the window state when one changes.
 */
#include "platform/wayland/WindowReportService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>

namespace pellowynd {
namespace {

constexpr std::string_view kCategory = "wayland";
const QString kGnomeShell = QStringLiteral("org.gnome.Shell");
const QString kKWin = QStringLiteral("org.kde.KWin");
const QString kAccessDenied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
const QString kInvalidArgs = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");

QString ownerOf(const QDBusConnection& bus, const QString& name) {
  const auto reply = bus.interface()->serviceOwner(name);
  // An empty string stands for a name without an owner.
  return reply.isValid() ? reply.value() : QString();
}

}  // namespace

WindowReportService::WindowReportService(QDBusConnection bus, CompositorWindows& windows, Logger& logger)
    : bus_(std::move(bus)), windows_(windows), logger_(logger) {
  if (!bus_.isConnected()) {
    logger_.log(LogLevel::error, kCategory, "no session bus: window reports cannot arrive");
    return;
  }
  // The watcher is set up before the owners are asked for, so a change in between is not missed.
  // Its signal then brings the owner already stored, and ownerChanged ignores it.
  watcher_ = new QDBusServiceWatcher(this);
  watcher_->setConnection(bus_);
  watcher_->setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
  watcher_->addWatchedService(kGnomeShell);
  watcher_->addWatchedService(kKWin);
  connect(watcher_, &QDBusServiceWatcher::serviceOwnerChanged, this, &WindowReportService::ownerChanged);
  gnomeShellOwner_ = ownerOf(bus_, kGnomeShell);
  kwinOwner_ = ownerOf(bus_, kKWin);
  // The object goes up before the name, so whoever sees the name appear can call it at once. All
  // public slots are exported, which makes their names and parameters the bus interface the
  // helpers depend on.
  registered_ = bus_.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAllSlots) &&
                bus_.registerService(QString::fromLatin1(kBusName));
  if (!registered_)
    logger_.log(LogLevel::error, kCategory, "cannot own the window-report name on the session bus");
}

WindowReportService::~WindowReportService() {
  if (!registered_) return;
  bus_.unregisterObject(QString::fromLatin1(kObjectPath));
  bus_.unregisterService(QString::fromLatin1(kBusName));
}

void WindowReportService::ownerChanged(const QString& name, const QString&, const QString& newOwner) {
  // Only two names are watched, so whatever is not GNOME Shell is KWin. The new owner is empty
  // when the service has left the bus.
  auto& owner = name == kGnomeShell ? gnomeShellOwner_ : kwinOwner_;
  if (owner == newOwner) return;
  owner = newOwner;
  // What the old compositor said no longer holds.
  windows_.reset();
}

bool WindowReportService::callerIsCompositor() {
  // The owners are known from the start and kept by NameOwnerChanged, so a refusal costs no bus
  // round trip. The bus sends that signal to us before it answers the new owner's RequestName,
  // so no call of a new owner can reach us ahead of it.
  const QString caller = message().service();
  // A compositor that is not running has an empty owner, which an empty caller would otherwise
  // match.
  return !caller.isEmpty() && (caller == gnomeShellOwner_ || caller == kwinOwner_);
}

void WindowReportService::refuse(const QString& error, const std::string& reason) {
  ++refusals_;
  // A caller that keeps trying must not flood the log: the first few, then every hundredth.
  if (refusals_ <= 10 || refusals_ % 100 == 0) {
    logger_.log(LogLevel::warning, kCategory,
                "refused a window report from " + message().service().toStdString() + ": " + reason + " (" +
                    std::to_string(refusals_) + " refused)");
  }
  sendErrorReply(error, QString::fromStdString(reason));
}

void WindowReportService::ReportWindow(const QString& report) {
  if (!callerIsCompositor()) return refuse(kAccessDenied, "the caller is not the compositor");
  // This counts UTF-16 units and spares converting a huge string; the parser applies the same
  // limit to the UTF-8 bytes. A text of 3000 two-byte letters passes here and is refused there as
  // 6000 bytes.
  if (static_cast<std::size_t>(report.size()) > kMaxWindowReportBytes)
    return refuse(kInvalidArgs, "message too long");
  auto parsed = parseWindowReport(report.toStdString());
  // A refused report leaves the window state as it was.
  if (auto* error = std::get_if<std::string>(&parsed)) return refuse(kInvalidArgs, *error);
  windows_.reportFocus(std::get<WindowReport>(parsed));
}

void WindowReportService::ReportNoWindow() {
  if (!callerIsCompositor()) return refuse(kAccessDenied, "the caller is not the compositor");
  windows_.reportNoFocus();
}

void WindowReportService::ReportWindows(const QString& windows) {
  if (!callerIsCompositor()) return refuse(kAccessDenied, "the caller is not the compositor");
  if (static_cast<std::size_t>(windows.size()) > kMaxWindowListBytes) return refuse(kInvalidArgs, "message too long");
  auto parsed = parseWindowList(windows.toStdString());
  if (auto* error = std::get_if<std::string>(&parsed)) return refuse(kInvalidArgs, *error);
  windows_.reportWindows(std::get<std::vector<WindowReport>>(parsed));
}

void WindowReportService::ReportLayout(const QString& size) {
  if (!callerIsCompositor()) return refuse(kAccessDenied, "the caller is not the compositor");
  // No length test is needed ahead of this one for correctness: the parser bounds the bytes
  // itself.
  auto parsed = parseLayoutSize(size.toStdString());
  if (auto* error = std::get_if<std::string>(&parsed)) return refuse(kInvalidArgs, *error);
  windows_.reportLayout(std::get<Size>(parsed));
}

}  // namespace pellowynd

namespace pellowynd {

void WindowReportService::OpenWindow(const QString& name) {
  if (!callerIsCompositor()) return refuse(kAccessDenied, "the caller is not the compositor");
  // Checked against the two names, case included, so that receivers of menuItemChosen get no text
  // of the caller's choosing. Quitting has its own slot, and "quit" is refused here.
  if (name != QLatin1String("management") && name != QLatin1String("settings"))
    return refuse(kInvalidArgs, "unknown window");
  emit menuItemChosen(name);
}

void WindowReportService::Quit() {
  if (!callerIsCompositor()) return refuse(kAccessDenied, "the caller is not the compositor");
  emit menuItemChosen(QStringLiteral("quit"));
}

}  // namespace pellowynd
