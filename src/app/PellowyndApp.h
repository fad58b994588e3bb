#pragma once

#include <QStringList>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

class QApplication;
class QSettings;

namespace pellowynd {

class AppCoordinator;
class AppLifecycleController;
class AppState;
class CodecImageSourceFactory;
class CurlHttpClient;
class MainQueue;
class MenuBarExtra;
class MenuContentView;
class QtLogger;
class QuitTimeline;
class SystemClock;
class UpdateController;
class UpdateControllerAlert;
class VornCatalogService;
class X11Session;
class X11WorkspaceSource;
class X11AccessibilityClient;
class X11InputMonitor;
struct PellowyndAppParts;

// The composition root: creates every long-lived object in a fixed order, hands each to the
// objects that need it, and leaves the coordinator ready to start when the event loop runs.
// Lives for the whole process, on the main thread.
class PellowyndApp {
 public:
  // The program: options, one instance per user, the object graph, the event loop.
  static int main(int argc, char** argv);

  // Builds the object graph. `arguments` are the process's command-line arguments.
  PellowyndApp(QApplication& application, QStringList arguments);
  ~PellowyndApp();
  PellowyndApp(const PellowyndApp&) = delete;
  PellowyndApp& operator=(const PellowyndApp&) = delete;

  // The one update controller, made by its factory on first use (after the initialiser).
  UpdateController& updates();
  AppState& state();
  AppCoordinator& coordinator();
  AppLifecycleController& lifecycle();

  // Opens the window with the identifier "management" or "settings" and brings it forward.
  void openWindow(const QString& identifier);

  // The tray item and its menu, and the event loop's two moments.
  void showScenes();

  // After the event loop: lets go of the object graph in its order, one timed step per part.
  void tearDown(QuitTimeline& timeline);

 private:
  void releaseCoordinatorHooks();
  void releaseHeapAtQuietMoments();
  std::unique_ptr<UpdateController> makeUpdateController();

  QApplication& application_;
  QStringList arguments_;
  std::unique_ptr<PellowyndAppParts> parts_;
};

}  // namespace pellowynd
