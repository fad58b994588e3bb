#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

#include "core/support/Logger.h"
#include "platform/wayland/CompositorWindows.h"

class QDBusServiceWatcher;

namespace pellowynd {

// Our service on the session bus that the compositor helpers call with the focused window and
// the session's windows. Only the compositor may call it: the caller's unique name must own
// org.gnome.Shell or org.kde.KWin. Every other call, and every message that fails the checks of
// WindowReport, is refused with a D-Bus error and logged (briefly, never with its content).
class WindowReportService final : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "com.tarquelvane.Pellowynd.WindowReports")

 public:
  static constexpr const char* kBusName = "com.tarquelvane.Pellowynd";
  static constexpr const char* kObjectPath = "/com/tarquelvane/Pellowynd/WindowReports";
  static constexpr const char* kInterface = "com.tarquelvane.Pellowynd.WindowReports";

  WindowReportService(QDBusConnection bus, CompositorWindows& windows, Logger& logger);
  ~WindowReportService() override;

  // Whether the object is on the bus under our name.
  bool registered() const { return registered_; }
  std::uint64_t refusals() const { return refusals_; }

 public slots:
  void ReportWindow(const QString& report);
  void ReportNoWindow();
  void ReportWindows(const QString& windows);
  // The size of the compositor's logical layout, {"width", "height"}.
  void ReportLayout(const QString& size);
  // The tray menu's items, for the top-bar icon of our GNOME Shell extension: "management" or
  // "settings".
  void OpenWindow(const QString& name);
  void Quit();

 signals:
  // "management", "settings" or "quit".
  void menuItemChosen(const QString& item);

 private:
  bool callerIsCompositor();
  void refuse(const QString& error, const std::string& reason);
  void ownerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);

  QDBusConnection bus_;
  CompositorWindows& windows_;
  Logger& logger_;
  bool registered_ = false;
  QString gnomeShellOwner_;
  QString kwinOwner_;
  QDBusServiceWatcher* watcher_ = nullptr;  // child
  std::uint64_t refusals_ = 0;
};

}  // namespace pellowynd
