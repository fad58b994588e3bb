/*
 * Runs a process that shows two windows over state received through a socket link. Once the link
 * is ready, build makes the bridge and both window controllers; each open request then shows one
 * of them. Visibility changes lead to checkIdle, which reports once when neither window is
 * visible. The process quits when the link disconnects.
 */
#include "app/WindowsApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QQuickWindow>
#include <QTimer>
#include <iostream>

#include "assets/VornCatalogService.h"
#include "interface/AppStateBridge.h"
#include "interface/ManagementWindowController.h"
#include "interface/SettingsWindowController.h"
#include "interface/TrayLink.h"
#include "interface/UpdatesMirror.h"
#include "platform/linux/BuildInfo.h"
#include "platform/linux/DataPaths.h"
#include "platform/linux/ResourcePaths.h"

namespace pellowynd {

struct WindowsAppParts {
  // Declared first and so destroyed last: the bridge and the window controllers are built on this
  // link and its state.
  TrayLink link;
  // Only to find character artwork on disk for the previews; it never downloads.
  std::unique_ptr<VornCatalogService> catalog;
  std::unique_ptr<AppStateBridge> bridge;
  std::unique_ptr<ManagementWindowController> managementWindow;
  std::unique_ptr<SettingsWindowController> settingsWindow;
  // Starts true so that nothing is reported before the first open request; open clears it.
  bool idleReported = true;
};

WindowsApp::WindowsApp() : parts_(std::make_unique<WindowsAppParts>()) {
  connect(&parts_->link, &TrayLink::ready, this, &WindowsApp::build);
  connect(&parts_->link, &TrayLink::openRequested, this, &WindowsApp::open);
  // Queued, because a quit called before exec has no effect, while a posted one is still delivered
  // once the loop runs.
  connect(&parts_->link, &TrayLink::disconnected, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

WindowsApp::~WindowsApp() {
  // The windows before the bridge, the bridge before the state it watches.
  if (!parts_) return;
  parts_->settingsWindow.reset();
  parts_->managementWindow.reset();
  parts_->bridge.reset();
}

bool WindowsApp::connectTo(const QString& socketPath) {
  return parts_->link.connectTo(socketPath);
}

void WindowsApp::build() {
  auto& p = *parts_;
  AppState& state = *p.link.state();
  const auto folder = applicationDataFolder();
  p.catalog = std::make_unique<VornCatalogService>(folder / "VornCache", folder, nullptr,
                                                   resourceRoot().value_or(std::filesystem::path()),
                                                   [](std::span<const std::uint8_t>) { return false; });
  // The callback holds a plain pointer, so the catalog must stay in place for as long as the state
  // may call it.
  state.resolveCharacterPreview = [catalog = p.catalog.get()](const CharacterRecord& record, CharacterLayout layout) {
    return catalog->artworkURL(record, layout);
  };
  p.bridge = std::make_unique<AppStateBridge>(state, p.link);
  p.managementWindow = std::make_unique<ManagementWindowController>(*p.bridge, p.link.updates());
  p.settingsWindow = std::make_unique<SettingsWindowController>(*p.bridge, p.link.updates());
}

void WindowsApp::open(const QString& window) {
  auto& p = *parts_;
  // A request that comes before build is dropped, not kept for later.
  if (!p.bridge) return;
  QQuickWindow* shown = nullptr;
  if (window == QLatin1String("settings")) {
    p.settingsWindow->open();
    shown = p.settingsWindow->window();
  } else {
    // Every name other than "settings" ends up here, an empty one included.
    p.managementWindow->open();
    shown = p.managementWindow->window();
  }
  // Cleared before the null check below, since checkIdle returns early while it is true and a
  // window that could not be made would go unreported.
  p.idleReported = false;
  if (!shown) {
    checkIdle();  // the window could not be made
    return;
  }
  // Opening the same window again must not add a second connection. Qt can detect duplicates only
  // for member functions, so a lambda would not work here.
  connect(shown, &QWindow::visibleChanged, this, &WindowsApp::scheduleIdleCheck, Qt::UniqueConnection);
}

void WindowsApp::scheduleIdleCheck() {
  // A zero timer fires on a later pass of the event loop, after the current handler has finished.
  QTimer::singleShot(0, this, &WindowsApp::checkIdle);
}

void WindowsApp::checkIdle() {
  auto& p = *parts_;
  if (p.idleReported) return;
  // With settings still open, closing management returns here and leaves the flag false, so
  // closing settings later sends the report.
  for (QQuickWindow* window : {p.managementWindow->window(), p.settingsWindow->window()})
    if (window && window->isVisible()) return;
  p.idleReported = true;
  p.link.reportIdle();
}

int WindowsApp::main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("pellowynd"));
  QCoreApplication::setApplicationVersion(QString::fromStdString(
      buildInfoDictionary().value("CFBundleShortVersionString", std::string("unknown"))));
  // Must precede the QApplication constructor, which loads the platform plugin. A value already
  // set in the environment wins.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication application(argc, argv);
  application.setDesktopFileName(QString::fromLatin1(applicationIdentifier));
  // The tray program says when this program may end (no window is open and none is on its way).
  application.setQuitOnLastWindowClosed(false);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      QStringLiteral("Shows Pellowynd's management and settings windows; started by the tray program."));
  parser.addHelpOption();
  const QCommandLineOption socketOption(QStringLiteral("socket"), QStringLiteral("The tray program's socket."),
                                        QStringLiteral("path"));
  parser.addOption(socketOption);
  // Ends the process itself for --help or an unknown option.
  parser.process(application);
  if (!parser.isSet(socketOption)) {
    std::cerr << "pellowynd-windows: started by the pellowynd tray program only (--socket).\n";
    return 2;
  }
  // Declared after the QApplication so that the windows are destroyed while it still exists.
  WindowsApp app;
  if (!app.connectTo(parser.value(socketOption))) return 1;
  return application.exec();
}

}  // namespace pellowynd
