#include "app/PellowyndApp.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <iostream>

#include "app/AppLifecycleController.h"
#include "app/TrayFallbackWindow.h"
#include "assets/DefaultZAVISync.h"
#include "assets/VornCatalogService.h"
#include "core/catalog/DefaultCatalogLoader.h"
#include "core/characters/CharacterSelectionController.h"
#include "core/coordinator/AppCoordinator.h"
#include "core/images/DefaultAssetDecoder.h"
#include "core/images/DefaultReactionAssetDecoder.h"
#include "core/interaction/InteractionController.h"
#include "core/panels/PersistentCharacterPanelController.h"
#include "core/reactions/ReactionEngine.h"
#include "core/services/DefaultRotationTimer.h"
#include "core/services/DefaultZAVIRefreshScheduler.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/SettingsStoring.h"
#include "core/state/AppState.h"
#include "core/support/Clock.h"
#include "core/support/QuitTimeline.h"
#include "interface/LoginItemController.h"
#include "interface/MainAppLoginItemService.h"
#include "interface/MenuBarExtra.h"
#include "interface/MenuContentView.h"
#include "interface/UpdateController.h"
#include "interface/UpdateControllerAlert.h"
#include "interface/WindowProgramHost.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "platform/linux/BuildInfo.h"
#include "platform/linux/DataPaths.h"
#include "platform/linux/HeapRelease.h"
#include "platform/linux/UserFileSetAside.h"
#include "platform/linux/ReleaseDiagnostics.h"
#include "platform/linux/ResourcePaths.h"
#include "platform/net/CurlHttpClient.h"
#include "platform/qt/NonActivatingCharacterPanel.h"
#include "platform/qt/QtLogger.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/qt/ReactionSoundPlayer.h"
#include "platform/qt/SingleInstanceGuard.h"
#include "platform/qt/TerminationSignals.h"
#include "platform/qt/TovrelPanelController.h"
#include "platform/qt/VisibleScreenFrames.h"
#include "platform/wayland/DesktopSession.h"
#include "platform/wayland/DesktopSignalSources.h"
#include "platform/x11/X11Session.h"
#include "signals/CloudCompatibilitySummary.h"
#include "signals/CodexTaskActivityObserver.h"
#include "signals/DefaultApplicationObserver.h"
#include "signals/DefaultGoalObserver.h"
#include "signals/DefaultInteractionEvents.h"
#include "signals/DefaultWindowTracker.h"

namespace pellowynd {

// Every object of the graph, in the order the composition root makes them. Members are
// destroyed in the reverse order, so nothing outlives what it refers to.
struct PellowyndAppParts {
  // The Linux layer under everything else.
  std::shared_ptr<QtLogger> logger = std::make_shared<QtLogger>();
  std::shared_ptr<QtMainQueue> mainQueue = std::make_shared<QtMainQueue>();
  std::shared_ptr<SystemClock> clock = std::make_shared<SystemClock>();
  std::shared_ptr<CodecImageSourceFactory> codecs = std::make_shared<CodecImageSourceFactory>();
  std::shared_ptr<CurlHttpClient> session = std::make_shared<CurlHttpClient>();
  std::unique_ptr<QSettings> defaults;
  std::unique_ptr<X11Session> x11;
  std::unique_ptr<DesktopSignalSources> desktop;

  std::unique_ptr<AppLifecycleController> lifecycle;
  std::function<std::unique_ptr<UpdateController>()> updatesFactory;
  std::unique_ptr<UpdateController> updates;
  std::shared_ptr<AppState> state;

  std::filesystem::path applicationFolder;
  std::filesystem::path settingsFile;
  std::filesystem::path goalDatabase;
  std::filesystem::path stateDatabase;

  std::shared_ptr<DefaultApplicationObserver> applicationObserver;
  std::shared_ptr<VornCatalogService> characterCatalog;
  std::shared_ptr<DefaultWindowTracker> windowTracker;
  std::shared_ptr<TovrelPanelController> reactionPanel;
  std::shared_ptr<DefaultSettingsStore> settingsStore;
  std::shared_ptr<DefaultCatalogLoader> catalogLoader;
  std::shared_ptr<DefaultRotationTimer> assetRotationTimer;
  std::shared_ptr<LoginItemController> login;
  std::shared_ptr<DefaultGoalObserver> goalObserver;
  std::shared_ptr<CodexTaskActivityObserver> taskObserver;
  std::shared_ptr<DefaultZAVISync> zaviSync;
  std::shared_ptr<DefaultInteractionEvents> interactionEvents;
  std::shared_ptr<DefaultZAVIRefreshScheduler> refreshScheduler;
  std::unique_ptr<NonActivatingCharacterPanel> characterWindow;
  std::shared_ptr<PersistentCharacterPanelController> characterPanel;
  std::shared_ptr<DefaultRotationTimer> characterRotationTimer;
  std::shared_ptr<ReactionEngine> engine;
  std::shared_ptr<InteractionController> interaction;
  std::shared_ptr<ReactionSoundPlayer> soundPlayer;
  std::shared_ptr<DefaultReactionAssetDecoder> reactionDecoder;
  std::shared_ptr<DefaultAssetDecoder> characterDecoder;
  std::shared_ptr<AppCoordinator> coordinator;

  // The scenes: the tray item and its menu, and the windows "management" and "settings",
  // shown by the window program (started at their first opening).
  std::unique_ptr<WindowProgramHost> windows;
  std::unique_ptr<MenuContentView> menuContent;
  std::unique_ptr<MenuBarExtra> menuBarExtra;
  std::unique_ptr<TrayFallbackWindow> trayFallback;
  std::unique_ptr<UpdateControllerAlert> updateAlert;

  // Freed heap memory handed back once things have settled after a burst of work.
  QTimer heapRelease;
  std::shared_ptr<void> reactionEnds;
};

namespace {

// The user defaults: one file in the configuration folder, of a few keys.
std::unique_ptr<QSettings> makeUserDefaults(Logger& logger) {
  const auto file = applicationConfigurationFolder() / "Pellowynd.conf";
  setAsideUnlessSmallRegularFile(file, 1 << 20, logger);
  return std::make_unique<QSettings>(QString::fromStdString(file.string()), QSettings::IniFormat);
}

}  // namespace

PellowyndApp::PellowyndApp(QApplication& application, QStringList arguments)
    : application_(application),
      arguments_(std::move(arguments)),
      parts_(std::make_unique<PellowyndAppParts>()) {
  auto& p = *parts_;
  p.defaults = makeUserDefaults(*p.logger);
  p.x11 = std::make_unique<X11Session>(*p.logger);
  p.desktop = std::make_unique<DesktopSignalSources>(*p.x11, *p.logger);

  // 1. The application delegate.
  p.lifecycle = std::make_unique<AppLifecycleController>();
  // 2. The launch line.
  logLaunchDiagnostics(*p.logger);
  // 3. The update controller's factory; the controller is made on first use.
  p.updatesFactory = [this] { return makeUpdateController(); };

  // 5 (before 4: the state's probe needs the state database's path). The paths.
  p.applicationFolder = applicationDataFolder();
  p.settingsFile = p.applicationFolder / "settings.json";
  // Codex's databases where Codex itself keeps them ($CODEX_SQLITE_HOME, $CODEX_HOME, ~/.codex).
  p.goalDatabase = codexGoalDatabaseFile();
  p.stateDatabase = codexStateDatabaseFile();
  // 4. The observable state, with the one run of the Codex compatibility probe.
  p.state =
      std::make_shared<AppState>(currentReleaseDiagnostics(), makeCloudCompatibilitySummary(p.stateDatabase));
  p.state->setDesktopIntegrationStatusText(p.desktop->integrationStatusText());
  p.state->setDesktopIntegrationAction(p.desktop->integrationAction());
  p.state->onDesktopIntegrationAction = [&p] {
    p.desktop->takeIntegrationAction(*p.logger);
    p.state->setDesktopIntegrationStatusText(p.desktop->integrationStatusText());
    p.state->setDesktopIntegrationAction(p.desktop->integrationAction());
  };

  // 6. The application observer.
  p.applicationObserver = std::make_shared<DefaultApplicationObserver>(p.desktop->workspace(), *p.mainQueue);
  // 7. The character catalog.
  const auto resources = resourceRoot();
  p.characterCatalog = std::make_shared<VornCatalogService>(
      p.mainQueue.get(), p.applicationFolder / "VornCache", p.applicationFolder, p.session,
      resources.value_or(std::filesystem::path()), [codecs = p.codecs](std::span<const std::uint8_t> bytes) {
        return VornCatalogService::isDecodableImage(*codecs, bytes);
      });
  // 8. The window tracker.
  p.windowTracker = std::make_shared<DefaultWindowTracker>(p.desktop->accessibility(), *p.mainQueue,
                                                           [x11 = p.x11.get()] { return x11->desktopTop(); });
  // 9. The reaction panel.
  p.reactionPanel = std::make_shared<TovrelPanelController>(*p.mainQueue, *p.clock);
  // 10. Settings, the asset catalog and the asset rotation.
  p.settingsStore = std::make_shared<DefaultSettingsStore>(SettingsStore(p.settingsFile, *p.logger));
  p.catalogLoader = std::make_shared<DefaultCatalogLoader>(resources, *p.logger);
  p.assetRotationTimer = std::make_shared<DefaultRotationTimer>(*p.mainQueue);
  // 11. Launch at login: the autostart entry starts the installed program.
  const auto installedProgram = LoginItemController::defaultInstalledProgram();
  p.login = std::make_shared<LoginItemController>(
      std::make_shared<MainAppLoginItemService>(installedProgram), &LoginItemController::defaultBundleURL,
      &LoginItemController::defaultRegistrationVersion, *p.defaults,
      LoginItemController::defaultRegistrationKey, installedProgram);
  // 12. and 13. Goal and task observation.
  p.goalObserver = std::make_shared<DefaultGoalObserver>(p.goalDatabase, *p.mainQueue, *p.logger);
  p.taskObserver = std::make_shared<CodexTaskActivityObserver>(*p.mainQueue, p.stateDatabase, 0.5);
  // 14. The reaction-asset library.
  p.zaviSync = std::make_shared<DefaultZAVISync>(
      p.mainQueue.get(),
      DefaultZAVISync::applicationConfiguration(p.applicationFolder / "ZAVI", p.session, p.codecs, p.logger));
  // 15. The interaction events.
  p.interactionEvents = std::make_shared<DefaultInteractionEvents>(
      p.desktop->input(), *p.mainQueue, *p.clock,
      [observer = p.applicationObserver] { return observer->isFrontmost(); },
      DefaultInteractionEvents::kDefaultIdleThreshold);
  // 16. The daily refresh.
  p.refreshScheduler = std::make_shared<DefaultZAVIRefreshScheduler>(*p.mainQueue);
  // 17. and 18. The character panel and the character rotation.
  p.characterWindow = std::make_unique<NonActivatingCharacterPanel>(*p.clock);
  p.characterPanel =
      std::make_shared<PersistentCharacterPanelController>(*p.characterWindow, p.desktop->input(), *p.mainQueue);
  p.characterRotationTimer = std::make_shared<DefaultRotationTimer>(*p.mainQueue);
  // 19. to 22. The engine, the interaction controller, the sound player and the decoders.
  p.engine = std::make_shared<ReactionEngine>(8.0, [clock = p.clock] { return clock->now(); });
  p.interaction = std::make_shared<InteractionController>();
  p.soundPlayer = std::make_shared<ReactionSoundPlayer>(*p.logger);
  p.reactionDecoder = std::make_shared<DefaultReactionAssetDecoder>(*p.codecs);
  p.characterDecoder = std::make_shared<DefaultAssetDecoder>(*p.codecs);

  // 23. and 24. The coordinator.
  AppCoordinator::Dependencies d;
  d.state = p.state;
  d.observer = p.applicationObserver;
  d.tracker = p.windowTracker;
  d.panel = p.reactionPanel;
  d.store = p.settingsStore;
  d.loader = p.catalogLoader;
  d.timer = p.assetRotationTimer;
  d.login = p.login;
  d.screens = [] { return visibleScreenFrames(); };
  d.goals = p.goalObserver;
  d.taskActivity = p.taskObserver;
  d.zaviSync = p.zaviSync;
  d.reactions = p.engine;
  d.interaction = p.interaction;
  d.interactionEvents = p.interactionEvents;
  d.reactionDecoder = p.reactionDecoder;
  d.soundPlayer = p.soundPlayer;
  d.refreshScheduler = p.refreshScheduler;
  d.characterPanel = p.characterPanel;
  d.characterCatalog = p.characterCatalog;
  d.characterSelector = CharacterSelectionController();
  d.characterDecoder = p.characterDecoder;
  d.characterTimer = p.characterRotationTimer;
  d.mainQueue = p.mainQueue;
  d.clock = p.clock;
  d.devicePixelRatio = [] {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 1.0;
  };
  p.coordinator = AppCoordinator::create(std::move(d));

  // 25. The character records, read once; an error leaves the list empty.
  if (auto records = p.characterCatalog->loadRecords())
    p.state->setCharacterRecords(std::move(records).value().records);
  // 26. to 28. The state's import serializer, preview resolver and persistence hook.
  p.state->characterImporter = std::make_shared<CharacterImportSerializer>(
      *p.mainQueue,
      [catalog = p.characterCatalog](const std::filesystem::path& file, const std::string& name) {
        return catalog->importCustomCharacter(file, name);
      });
  p.state->resolveCharacterPreview = [catalog = p.characterCatalog](const CharacterRecord& record,
                                                                    CharacterLayout layout) {
    return catalog->artworkURL(record, layout);
  };
  p.state->persistCharacterSettings = [coordinator = p.coordinator](const TovrelSettings& settings) {
    coordinator->commit(settings);
  };
  // 29. The delegate's two moments run the coordinator's start and stop.
  p.lifecycle->start = [coordinator = p.coordinator] { coordinator->start(); };
  p.lifecycle->stop = [coordinator = p.coordinator] { coordinator->stop(); };
}

PellowyndApp::~PellowyndApp() {
  releaseCoordinatorHooks();
}

void PellowyndApp::releaseCoordinatorHooks() {
  // The state's persistence hook and the delegate's two closures hold the coordinator (and the
  // coordinator holds the state): let go of them, so that the coordinator is destroyed with its
  // own member, before the panel windows and the X connection it reaches through its services.
  if (!parts_) return;
  if (parts_->state) parts_->state->persistCharacterSettings = [](const TovrelSettings&) {};
  if (parts_->lifecycle) {
    parts_->lifecycle->start = [] {};
    parts_->lifecycle->stop = [] {};
  }
}

void PellowyndApp::tearDown(QuitTimeline& timeline) {
  auto& p = *parts_;
  p.heapRelease.stop();
  p.reactionEnds.reset();
  p.windows.reset();
  timeline.step("window program");
  p.updateAlert.reset();
  p.menuBarExtra.reset();
  p.menuContent.reset();
  timeline.step("tray icon and menu");
  p.updates.reset();
  timeline.step("update controller");
  releaseCoordinatorHooks();
  parts_.reset();
  timeline.step("coordinator, services and panels");
}

std::unique_ptr<UpdateController> PellowyndApp::makeUpdateController() {
  return std::make_unique<UpdateController>(*parts_->defaults, true, arguments_, buildInfoDictionary(),
                                            parts_->session);
}

UpdateController& PellowyndApp::updates() {
  if (!parts_->updates) parts_->updates = parts_->updatesFactory();
  return *parts_->updates;
}

AppState& PellowyndApp::state() {
  return *parts_->state;
}
AppCoordinator& PellowyndApp::coordinator() {
  return *parts_->coordinator;
}
AppLifecycleController& PellowyndApp::lifecycle() {
  return *parts_->lifecycle;
}

void PellowyndApp::openWindow(const QString& identifier) {
  auto& p = *parts_;
  if (p.windows)
    p.windows->open(identifier == QLatin1String("settings") ? identifier : QStringLiteral("management"));
}

void PellowyndApp::showScenes() {
  auto& p = *parts_;
  p.windows = std::make_unique<WindowProgramHost>(
      *p.state, *p.coordinator, &updates(),
      WindowProgramHost::Options{WindowProgramHost::defaultProgram(),
                                 WindowProgramHost::defaultSocketPath(SingleInstanceGuard::defaultRuntimeFolder())});
  p.menuContent = std::make_unique<MenuContentView>([this](const QString& id) { openWindow(id); },
                                                    [] { QCoreApplication::quit(); });
  p.trayFallback = std::make_unique<TrayFallbackWindow>(
      arguments_.contains(QStringLiteral("--at-login")), TrayFallbackWindow::defaultSessionMark(),
      TrayFallbackWindow::Hooks{[] { return QSystemTrayIcon::isSystemTrayAvailable(); },
                                [observer = p.applicationObserver] { return observer->isFrontmost(); },
                                [this] { openWindow(QStringLiteral("management")); }});
  p.menuBarExtra =
      std::make_unique<MenuBarExtra>(*p.menuContent, [this] { parts_->trayFallback->trayHostMissing(); });
  // GNOME without a tray: the same items from our extension's top-bar icon.
  p.desktop->setMenuHandler([this](const std::string& item) {
    if (item == "quit") {
      QCoreApplication::quit();
    } else {
      openWindow(QString::fromStdString(item));
    }
  });
  p.menuBarExtra->show();
  p.updateAlert = std::make_unique<UpdateControllerAlert>(updates());
  releaseHeapAtQuietMoments();
}

void PellowyndApp::releaseHeapAtQuietMoments() {
  // A reaction's decode threads, the tray menu's first drawing (the font configuration and
  // text shaping) and a window program's link each leave freed memory inside the allocator's
  // arenas, which glibc keeps resident. Once each has ended and a moment has passed (the decode
  // threads are done, deferred deletions have run), it goes back to the system in one walk.
  auto& p = *parts_;
  p.heapRelease.setSingleShot(true);
  p.heapRelease.setInterval(std::chrono::seconds(2));
  QObject::connect(&p.heapRelease, &QTimer::timeout, [] { releaseFreedHeapMemory(); });
  const auto soon = [timer = &p.heapRelease] { timer->start(); };
  p.reactionEnds = p.state->subscribe(
      [state = p.state.get(), soon, wasVisible = p.state->isOverlayVisible()](AppStateField field) mutable {
        if (field != AppStateField::isOverlayVisible) return;
        if (wasVisible && !state->isOverlayVisible()) soon();
        wasVisible = state->isOverlayVisible();
      });
  QObject::connect(&p.menuContent->menu(), &QMenu::aboutToHide, &p.heapRelease, soon);
  QObject::connect(p.windows.get(), &WindowProgramHost::disconnected, &p.heapRelease, soon);
}

namespace {

void describeOptions(QCommandLineParser& parser) {
  parser.setApplicationDescription(
      QStringLiteral("Keeps an animated character beside your AI coding assistant and reacts to what happens "
                     "there. Runs in the tray; a second start opens the management window of the first."));
  parser.addHelpOption();
  parser.addVersionOption();
  parser.addOption(QCommandLineOption(QStringLiteral("at-login"),
                                      QStringLiteral("Started by the desktop at login: stays in the tray, "
                                                     "opens no window.")));
  parser.addOption(QCommandLineOption(QStringLiteral("check-for-updates"),
                                      QStringLiteral("Check for updates a second after the start.")));
}

bool asksForHelpOrVersion(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view argument = argv[i];
    if (argument == "-h" || argument == "--help" || argument == "-?" || argument == "--help-all" ||
        argument == "-v" || argument == "--version")
      return true;
  }
  return false;
}

}  // namespace

int PellowyndApp::main(int argc, char** argv) {
  QCoreApplication::setApplicationName(QStringLiteral("pellowynd"));
  QCoreApplication::setApplicationVersion(QString::fromStdString(
      buildInfoDictionary().value("CFBundleShortVersionString", std::string("unknown"))));
  // Help and version need no display.
  if (asksForHelpOrVersion(argc, argv)) {
    QCoreApplication core(argc, argv);
    QCommandLineParser parser;
    describeOptions(parser);
    parser.process(core);  // prints and exits
    return 0;
  }
  // The desktop signals and the panels speak X11 (also through XWayland); the sound goes through
  // GStreamer, which fails cleanly without a sound device.
  DesktopSession::preferX11Platform();
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "gstreamer");

  QApplication application(argc, argv);
  application.setDesktopFileName(QString::fromLatin1(applicationIdentifier));
  // Closing a window never quits: only "Quit", the session's end or a termination signal do.
  application.setQuitOnLastWindowClosed(false);
  QCommandLineParser parser;
  describeOptions(parser);
  parser.process(application);  // an unknown option ends here with a message

  SingleInstanceGuard guard({SingleInstanceGuard::defaultRuntimeFolder(),
                             QString::fromStdString(applicationDataFolder().string())});
  switch (guard.acquire()) {
    case SingleInstanceGuard::Role::primary:
      break;
    case SingleInstanceGuard::Role::secondary:
      if (guard.askPrimaryToOpenWindow()) return 0;
      std::cerr << "pellowynd: another instance is running but did not answer.\n";
      return 1;
    case SingleInstanceGuard::Role::unavailable: {
      // Two instances would write the same settings and library: better none than a second.
      const std::string message = "Not starting: no single-instance lock could be taken in the runtime folder "
                                  "or in " + applicationDataFolder().string();
      std::cerr << "pellowynd: " << message << ".\n";
      QtLogger().log(LogLevel::error, "SingleInstance", message);
      return 1;
    }
  }

  PellowyndApp app(application, application.arguments());
  app.updates();
  app.showScenes();
  QObject::connect(&guard, &SingleInstanceGuard::openWindowRequested, &application,
                   [&app] { app.openWindow(QStringLiteral("management")); });
  TerminationSignals termination([] { QCoreApplication::quit(); });
  // A quit that takes over half a second says in the log what it waited for.
  QuitTimeline quitTimeline;
  QObject::connect(&application, &QCoreApplication::aboutToQuit, &application, [&app, &quitTimeline] {
    quitTimeline.start();
    app.lifecycle().applicationWillTerminate();
    quitTimeline.step("coordinator stop");
  });
  app.lifecycle().stopAlsoAtExit();
  // Launching has finished once the event loop runs.
  QTimer::singleShot(0, &application, [&app] { app.lifecycle().applicationDidFinishLaunching(); });
  const int status = application.exec();
  quitTimeline.step("event loop end");
  app.tearDown(quitTimeline);
  if (const auto line = quitTimeline.slowQuitLine()) QtLogger().log(LogLevel::warning, "lifecycle", *line);
  return status;
}

}  // namespace pellowynd
