// The window-report service on a real session bus: a connection of this test owns the
// compositor's name and reports, another connection plays a stranger.
#include "platform/wayland/WindowReportService.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QProcess>
#include <cstdlib>

#include "PrivateSessionBus.h"
#include "platform/wayland/CompositorWindows.h"
#include "platform/wayland/WaylandAccessibilityClient.h"
#include "platform/wayland/WaylandWorkspaceSource.h"
#include "support/QtEventLoop.h"
#include "support/RecordingLogger.h"

namespace pellowynd {
namespace {

using testing::runEventsUntil;

// Only the exact text "true" counts; an unset variable or "1" does not. Where it holds, a tool
// that cannot start fails the test instead of skipping it.
bool inCi() {
  const char* ci = std::getenv("CI");
  return ci && std::string(ci) == "true";
}

// A window report as JSON. Each arg() fills the lowest marker left, so the order of the calls is
// the order of the fields. The flag is inserted without quotes to arrive as a JSON boolean, not as
// text.
QString codexWindow(int id, int pid, int x, int y, int width, int height, bool minimized = false) {
  return QStringLiteral(R"({"id": %1, "pid": %2, "x": %3, "y": %4, "width": %5, "height": %6, "minimized": %7,
                            "client": "wayland", "appId": "com.openai.codex", "wmClass": "codex"})")
      .arg(id).arg(pid).arg(x).arg(y).arg(width).arg(height).arg(minimized ? "true" : "false");
}

// An X11 client's report, without an appId or a minimized field. The tests expect the application
// to be called "editor", which is the wmClassInstance and not the capitalised wmClass.
QString editorWindow(int id, int pid) {
  return QStringLiteral(R"({"id": %1, "pid": %2, "x": 0, "y": 0, "width": 500, "height": 400,
                            "client": "x11", "x11Window": 4194311, "wmClass": "Editor", "wmClassInstance": "editor"})")
      .arg(id).arg(pid);
}

// Gives each test a new bus with three connections: the service answers on own, while compositor
// and stranger call it. An accepted report goes through the service into windows, where the tests
// read the result; a refused one shows in the error name and in the logger.
class WindowReportServiceTest : public ::testing::Test {
 protected:
  // Declared first and so destroyed last: the daemon outlives the service and the connections that
  // use it.
  testing::PrivateSessionBus bus;
  // Optional because they can be opened only once the daemon's address is known. They stay empty
  // when SetUp skips, which TearDown checks.
  std::optional<QDBusConnection> own, compositor, stranger;
  testing::RecordingLogger logger;
  std::unique_ptr<CompositorWindows> windows;
  std::unique_ptr<WindowReportService> service;
  // Qt keeps connections by name for the whole process, and a name in use would return the old
  // connection, to a bus of an earlier test. The counter keeps them apart: own-1, compositor-2,
  // stranger-3, then own-4 in the next test.
  static inline int connections = 0;

  void SetUp() override {
    if (!bus.available()) {
      if (inCi()) FAIL() << "dbus-daemon could not start";
      GTEST_SKIP() << "no dbus-daemon";
    }
    auto connect = [&](const char* role) {
      return QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                           QStringLiteral("%1-%2").arg(role).arg(++connections));
    };
    own = connect("own");
    compositor = connect("compositor");
    stranger = connect("stranger");
    ASSERT_TRUE(own->isConnected() && compositor->isConnected() && stranger->isConnected());
    // The name is taken before the service is built, so the service starts on a bus where the
    // compositor already runs.
    ASSERT_TRUE(compositor->registerService(QStringLiteral("org.gnome.Shell")));
    // The process ids in the reports are invented. Returning no executable keeps them from being
    // looked up on the machine, and the identity rests on the report alone.
    windows = std::make_unique<CompositorWindows>([](std::int32_t) { return std::nullopt; });
    service = std::make_unique<WindowReportService>(*own, *windows, logger);
    ASSERT_TRUE(service->registered());
  }

  // GoogleTest runs this after a skipped or failed SetUp too, so service and connections may be
  // empty. The service goes first because it was built on own and windows.
  void TearDown() override {
    service.reset();
    for (auto* connection : {&own, &compositor, &stranger}) {
      if (*connection) QDBusConnection::disconnectFromBus(connection->value().name());
    }
  }

  // Calls the service from `from` and waits for the answer; the error name, empty on success.
  QString call(QDBusConnection& from, const QString& method, const QVariantList& arguments = {}) {
    auto message = QDBusMessage::createMethodCall(QString::fromLatin1(WindowReportService::kBusName),
                                                  QString::fromLatin1(WindowReportService::kObjectPath),
                                                  QString::fromLatin1(WindowReportService::kInterface), method);
    message.setArguments(arguments);
    // The service lives in this same thread. A blocking call would stop the event loop that has to
    // serve it, so the call is asynchronous and the loop runs until the answer is there.
    QDBusPendingCall pending = from.asyncCall(message);
    EXPECT_TRUE(runEventsUntil([&] { return pending.isFinished(); }, 10000));
    return pending.isError() ? pending.error().name() : QString();
  }

  // Counts the log lines in the "wayland" category that speak of a refusal. Tests compare it with
  // the number of calls refused so far, which shows that each left one line.
  std::size_t refusalLines() const {
    std::size_t count = 0;
    for (const auto& line : logger.lines())
      if (line.category == "wayland" && line.message.find("refused") != std::string::npos) ++count;
    return count;
  }
};

TEST_F(WindowReportServiceTest, TheCompositorsReportsBecomeTheSessionsApplicationsAndWindow) {
  WaylandWorkspaceSource workspace(*windows);
  // All four notifications go into one list, so the order between different kinds can be checked
  // as well.
  std::vector<std::pair<WorkspaceSource::Notification, ApplicationSnapshot>> heard;
  std::vector<std::unique_ptr<WorkspaceSource::Registration>> registrations;
  for (auto n : {WorkspaceSource::Notification::didLaunch, WorkspaceSource::Notification::didTerminate,
                 WorkspaceSource::Notification::didActivate, WorkspaceSource::Notification::didDeactivate})
    registrations.push_back(workspace.observe(n, [&heard, n](const ApplicationSnapshot& s) { heard.push_back({n, s}); }));

  // The list makes both applications known and the single report then gives one of them the focus.
  // That is two launches and one activation, the three entries expected below.
  const QString list = "[" + codexWindow(11, 4242, 100, 80, 800, 600) + "," + editorWindow(12, 5151) + "]";
  EXPECT_EQ(call(*compositor, "ReportWindows", {list}), QString());
  EXPECT_EQ(call(*compositor, "ReportWindow", {codexWindow(11, 4242, 100, 80, 800, 600)}), QString());
  const auto running = workspace.runningApplications();
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[0], (ApplicationSnapshot{"com.openai.codex", true, 4242}));
  EXPECT_EQ(running[1], (ApplicationSnapshot{"editor", false, 5151}));
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].first, WorkspaceSource::Notification::didLaunch);
  EXPECT_EQ(heard[2].first, WorkspaceSource::Notification::didActivate);
  EXPECT_EQ(heard[2].second.processIdentifier, 4242);

  // The tracker's view: the frame, its moves and the minimised state.
  WaylandAccessibilityClient client(*windows);
  EXPECT_TRUE(client.isProcessTrusted(false));
  const auto application = client.applicationElement(4242);
  const auto focused = client.readAttribute(application, AccessibilityAttribute::focusedWindow);
  ASSERT_TRUE(focused.has_value());
  const auto window = std::get<AccessibilityElement>(*focused);
  EXPECT_EQ(client.readAttribute(window, AccessibilityAttribute::position), AccessibilityValue(Point{100, 80}));
  EXPECT_EQ(client.readAttribute(window, AccessibilityAttribute::size), AccessibilityValue(Size{800, 600}));
  std::vector<AccessibilityEvent> events;
  auto observation = client.makeObservation(4242, application, [&](AccessibilityEvent e) { events.push_back(e); });
  // Every window notification is subscribed, so the comparison of the whole list also shows that
  // no unexpected event came.
  for (auto event : windowNotifications) ASSERT_TRUE(client.addNotification(*observation, window, event));
  // Each of the two reports changes one thing: x goes from 100 to 300, then minimized becomes
  // true. Hence exactly one move and one minimise event.
  EXPECT_EQ(call(*compositor, "ReportWindow", {codexWindow(11, 4242, 300, 80, 800, 600)}), QString());
  EXPECT_EQ(call(*compositor, "ReportWindow", {codexWindow(11, 4242, 300, 80, 800, 600, true)}), QString());
  EXPECT_EQ(events, (std::vector{AccessibilityEvent::windowMoved, AccessibilityEvent::windowMiniaturized}));
  EXPECT_EQ(client.readAttribute(window, AccessibilityAttribute::position), AccessibilityValue(Point{300, 80}));
  // The minimised state is read as a number, 1.0 for true.
  EXPECT_EQ(client.readAttribute(window, AccessibilityAttribute::minimized), AccessibilityValue(1.0));

  // Focus to the editor, then Codex's window goes: deactivation, then termination.
  heard.clear();
  // The first report moves the focus from 4242 to 5151, which gives two notifications. The list
  // that follows no longer has window 11, the only one of 4242, so that application ends.
  EXPECT_EQ(call(*compositor, "ReportWindow", {editorWindow(12, 5151)}), QString());
  EXPECT_EQ(call(*compositor, "ReportWindows", {"[" + editorWindow(12, 5151) + "]"}), QString());
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0].first, WorkspaceSource::Notification::didDeactivate);
  EXPECT_EQ(heard[1].first, WorkspaceSource::Notification::didActivate);
  EXPECT_EQ(heard[2].first, WorkspaceSource::Notification::didTerminate);
  EXPECT_EQ(heard[2].second.processIdentifier, 4242);
  EXPECT_EQ(refusalLines(), 0u);
}

TEST_F(WindowReportServiceTest, ACallerOtherThanTheCompositorIsRefusedAndLogged) {
  const QString denied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
  EXPECT_EQ(call(*stranger, "ReportWindow", {codexWindow(11, 4242, 100, 80, 800, 600)}), denied);
  EXPECT_EQ(call(*stranger, "ReportWindows", {"[" + codexWindow(11, 4242, 100, 80, 800, 600) + "]"}), denied);
  EXPECT_EQ(call(*stranger, "ReportNoWindow"), denied);
  // A refused call must leave no trace in the state: the compositor does not even count as
  // reporting yet.
  EXPECT_FALSE(windows->reporting());
  EXPECT_TRUE(windows->runningApplications().empty());
  EXPECT_EQ(refusalLines(), 3u);
  // The refused reports carried "codex" in their text; a log line that quoted them would show it.
  for (const auto& line : logger.lines()) EXPECT_EQ(line.message.find("codex"), std::string::npos) << "content logged";

  // The name changes hands: the old owner is a stranger now, the new one is heard.
  ASSERT_TRUE(compositor->unregisterService(QStringLiteral("org.gnome.Shell")));
  // Possible only after the release above, because a name that is still owned is not handed over.
  ASSERT_TRUE(stranger->registerService(QStringLiteral("org.gnome.Shell")));
  EXPECT_EQ(call(*compositor, "ReportWindow", {codexWindow(11, 4242, 100, 80, 800, 600)}), denied);
  EXPECT_EQ(call(*stranger, "ReportWindow", {codexWindow(11, 4242, 100, 80, 800, 600)}), QString());
  EXPECT_EQ(windows->activePid(), std::optional<std::int32_t>(4242));
  // KWin's owner is heard the same way.
  ASSERT_TRUE(compositor->registerService(QStringLiteral("org.kde.KWin")));
  // The stranger still owns the GNOME name here, so the owners of both names are accepted side by
  // side.
  EXPECT_EQ(call(*compositor, "ReportWindow", {editorWindow(12, 5151)}), QString());
  EXPECT_EQ(windows->activePid(), std::optional<std::int32_t>(5151));
}

// A caller that keeps trying costs the program no bus round trip, before or after the
// compositor's name changes hands, and is refused throughout; what the bus carries is watched
// with dbus-monitor.
TEST_F(WindowReportServiceTest, ARefusedCallerCostsNoOwnerLookUpAndStaysRefusedWhenTheOwnerChanges) {
  QProcess monitor;
  monitor.start(QStringLiteral("dbus-monitor"), {QStringLiteral("--address"), QString::fromStdString(bus.address())});
  if (!monitor.waitForStarted(5000)) {
    if (inCi()) FAIL() << "dbus-monitor could not start";
    GTEST_SKIP() << "no dbus-monitor";
  }
  QByteArray seen;
  // Output arrives in pieces, so it is collected and the whole text is counted each time; a match
  // split between two reads is still found. The count is a minimum, and ten seconds is the limit.
  const auto watch = [&](const QByteArray& text, qsizetype count) {
    return runEventsUntil(
        [&] {
          seen += monitor.readAllStandardOutput();
          return seen.count(text) >= count;
        },
        10000);
  };
  // The monitor says it lost its name once it monitors.
  ASSERT_TRUE(watch("member=NameLost", 1)) << seen.toStdString();

  const QString denied = QStringLiteral("org.freedesktop.DBus.Error.AccessDenied");
  const QString report = codexWindow(11, 4242, 0, 0, 500, 500);
  // Repeated calls are the point: a service that asked the bus about the sender each time would
  // show five look-ups in the monitor's output.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(call(*stranger, "ReportWindow", {report}), denied);

  // The name passes to a successor, then for a while to nobody, then back.
  auto successor = QDBusConnection::connectToBus(QString::fromStdString(bus.address()),
                                                 QStringLiteral("successor-%1").arg(++connections));
  ASSERT_TRUE(compositor->unregisterService(QStringLiteral("org.gnome.Shell")));
  ASSERT_TRUE(successor.registerService(QStringLiteral("org.gnome.Shell")));
  EXPECT_EQ(call(*stranger, "ReportWindow", {report}), denied);
  EXPECT_EQ(call(*compositor, "ReportWindow", {report}), denied);
  // The successor is accepted although the service was built while another connection owned the
  // name, so the change of owner has reached it.
  EXPECT_EQ(call(successor, "ReportWindow", {editorWindow(12, 5151)}), QString());
  ASSERT_TRUE(successor.unregisterService(QStringLiteral("org.gnome.Shell")));
  EXPECT_EQ(call(*stranger, "ReportWindow", {report}), denied);
  // Having given up the name, the successor is refused like the others, even though its previous
  // call was accepted.
  EXPECT_EQ(call(successor, "ReportNoWindow"), denied);
  ASSERT_TRUE(compositor->registerService(QStringLiteral("org.gnome.Shell")));
  EXPECT_EQ(call(*stranger, "ReportWindow", {report}), denied);
  EXPECT_EQ(call(*compositor, "ReportWindow", {editorWindow(12, 5151)}), QString());
  // Process 4242 appears only in refused reports, while each accepted one names 5151. An active
  // 4242 would mean that a refused report got through.
  EXPECT_NE(windows->activePid(), std::optional<std::int32_t>(4242));
  QDBusConnection::disconnectFromBus(successor.name());

  // Every call above went past the monitor; none of them made the program ask the bus who owns
  // a name.
  ASSERT_TRUE(watch("member=ReportWindow", 11)) << seen.toStdString();
  // The program's unique name on the bus. The space after it in the search keeps a name such as
  // :1.1 from also matching :1.10.
  const QByteArray program = own->baseService().toUtf8();
  qsizetype lookUps = 0;
  for (const auto& line : seen.split('\n'))
    if (line.contains("member=GetNameOwner") && line.contains("sender=" + program + " ")) ++lookUps;
  EXPECT_EQ(lookUps, 0) << seen.toStdString();
  monitor.kill();
  monitor.waitForFinished(5000);
}

// The valid first report sets a state, so the checks at the end can tell "unchanged" from "empty".
TEST_F(WindowReportServiceTest, InvalidReportsFromTheCompositorAreRefusedAndChangeNothing) {
  const QString invalid = QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(call(*compositor, "ReportWindow", {codexWindow(11, 4242, 100, 80, 800, 600)}), QString());
  // Here the pid is text where a number is expected.
  EXPECT_EQ(call(*compositor, "ReportWindow", {QStringLiteral(R"({"id": 12, "pid": "1"})")}), invalid);
  // One character over the limit; each x is one byte in UTF-8, so characters and bytes agree.
  EXPECT_EQ(call(*compositor, "ReportWindow", {QString(int(kMaxWindowReportBytes) + 1, QChar('x'))}), invalid);
  // Valid JSON, but an object where the call takes a list.
  EXPECT_EQ(call(*compositor, "ReportWindows", {QStringLiteral("{}")}), invalid);
  // A wrong signature never reaches the slot.
  EXPECT_FALSE(call(*compositor, "ReportWindow", {42}).isEmpty());
  EXPECT_EQ(windows->activePid(), std::optional<std::int32_t>(4242));
  EXPECT_EQ(windows->runningApplications().size(), 1u);
  // Four calls failed but only three are logged: the one with the wrong signature was turned away
  // before the service's own checks.
  EXPECT_EQ(refusalLines(), 3u);
}

// KWin with its Xwayland scale set: frames come in the logical layout, our panels live in an
// XWayland root that many times larger.
TEST_F(WindowReportServiceTest, TheReportedLayoutScalesFramesWhereX11ClientsScaleThemselves) {
  // Captured by reference in the scale function below, so the later assignment changes what the
  // client reads without a new client.
  Size root{3200, 2000};
  WaylandAccessibilityClient client(*windows, [&] { return WaylandAccessibilityClient::xwaylandScale(root, windows->layoutSize()); });
  EXPECT_EQ(call(*compositor, "ReportWindow", {codexWindow(11, 4242, 100, 80, 800, 600)}), QString());
  const AccessibilityElement window{AccessibilityElement::Kind::window, 11};
  // No layout told yet: taken as the root's own space.
  EXPECT_EQ(client.readAttribute(window, AccessibilityAttribute::position), AccessibilityValue(Point{100, 80}));

  std::vector<AccessibilityEvent> events;
  auto observation = client.makeObservation(4242, client.applicationElement(4242),
                                            [&](AccessibilityEvent e) { events.push_back(e); });
  ASSERT_TRUE(client.addNotification(*observation, window, AccessibilityEvent::windowMoved));
  // A stranger's layout and one without a height are both refused, and neither may reach the
  // observer: the event list is still empty after them.
  EXPECT_EQ(call(*stranger, "ReportLayout", {QStringLiteral(R"({"width": 1600, "height": 1000})")}),
            QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
  EXPECT_EQ(call(*compositor, "ReportLayout", {QStringLiteral(R"({"width": 1600})")}),
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(call(*compositor, "ReportLayout", {QStringLiteral(R"({"width": 1600, "height": 1000})")}), QString());
  // The tracker hears of it as a move and reads the frame again, doubled.
  EXPECT_EQ(events, std::vector{AccessibilityEvent::windowMoved});
  // The root is 3200 by 2000 and the layout 1600 by 1000, a scale of 2. Position 100, 80 becomes
  // 200, 160 and size 800 by 600 becomes 1600 by 1200.
  EXPECT_EQ(client.readAttribute(window, AccessibilityAttribute::position), AccessibilityValue(Point{200, 160}));
  EXPECT_EQ(client.readAttribute(window, AccessibilityAttribute::size), AccessibilityValue(Size{1600, 1200}));
  // The same layout again is no news.
  EXPECT_EQ(call(*compositor, "ReportLayout", {QStringLiteral(R"({"width": 1600, "height": 1000})")}), QString());
  EXPECT_EQ(events.size(), 1u);
  // The root follows the compositor's new scale (1): frames are the layout's again.
  root = {1600, 1000};
  // The scale is worked out at each read: 1600 over 1600 is 1, so the reported numbers come back
  // although no new report was sent.
  EXPECT_EQ(client.readAttribute(window, AccessibilityAttribute::position), AccessibilityValue(Point{100, 80}));
}

TEST_F(WindowReportServiceTest, ABriefNoWindowBetweenTwoActivationsIsNotPassedOn) {
  EXPECT_EQ(call(*compositor, "ReportWindow", {codexWindow(11, 4242, 100, 80, 800, 600)}), QString());
  // The flag adds one for each batch in which the active window changed; batches with other news
  // add nothing.
  int activeChanges = 0;
  auto token = windows->addListener([&](const CompositorWindows::Batch& b) { activeChanges += b.activeChanged; });
  // "No window" and at once the next window: one change, straight to it.
  EXPECT_EQ(call(*compositor, "ReportNoWindow"), QString());
  EXPECT_EQ(call(*compositor, "ReportWindow", {editorWindow(12, 5151)}), QString());
  // Twice the debounce time, so a "no window" that was still pending would have been passed on by
  // now and counted.
  testing::runEventsFor(2 * static_cast<int>(CompositorWindows::kNoWindowDebounce.count()));
  EXPECT_EQ(activeChanges, 1);
  EXPECT_EQ(windows->activePid(), std::optional<std::int32_t>(5151));
  // A "no window" that lasts is passed on.
  EXPECT_EQ(call(*compositor, "ReportNoWindow"), QString());
  EXPECT_TRUE(runEventsUntil([&] { return !windows->activePid().has_value(); }, 5000));
  // The earlier change to the editor plus this one to no window.
  EXPECT_EQ(activeChanges, 2);
}

TEST_F(WindowReportServiceTest, TheTopBarsMenuItemsComeOnlyFromTheCompositor) {
  std::vector<QString> chosen;
  QObject::connect(service.get(), &WindowReportService::menuItemChosen, [&](const QString& item) { chosen.push_back(item); });
  EXPECT_EQ(call(*stranger, "Quit"), QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
  EXPECT_EQ(call(*stranger, "OpenWindow", {QStringLiteral("settings")}),
            QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"));
  // The compositor may call, but the item is checked too: a name with a path in it is an invalid
  // argument and is not passed on.
  EXPECT_EQ(call(*compositor, "OpenWindow", {QStringLiteral("../settings")}),
            QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
  EXPECT_EQ(call(*compositor, "OpenWindow", {QStringLiteral("settings")}), QString());
  EXPECT_EQ(call(*compositor, "OpenWindow", {QStringLiteral("management")}), QString());
  EXPECT_EQ(call(*compositor, "Quit"), QString());
  // Three accepted calls in their order, with Quit arriving through the same signal as the item
  // "quit". The refused ones left nothing.
  EXPECT_EQ(chosen, (std::vector<QString>{"settings", "management", "quit"}));
  // Two calls from the stranger and one invalid item.
  EXPECT_EQ(refusalLines(), 3u);
}

// Works without a bus: the reports are parsed and handed to CompositorWindows directly, and the
// identity function records each pid it is asked for.
TEST(CompositorWindowsTest, TheAppIdentityComesFromTheIdentityFunctionWithTheProcesssExecutable) {
  std::vector<std::int32_t> asked;
  CompositorWindows windows([&](std::int32_t pid) -> std::optional<std::string> {
    asked.push_back(pid);
    return "/opt/Codex/codex";
  });
  auto parsed = parseWindowReport(codexWindow(3, 77, 0, 0, 10, 10).toStdString());
  // The parser returns a variant. If it had refused the text, std::get would throw and the test
  // would fail here.
  windows.reportFocus(std::get<WindowReport>(parsed));
  const auto* window = windows.window(3);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->report.identity.executablePath, std::optional<std::string>("/opt/Codex/codex"));
  EXPECT_EQ(window->bundleIdentifier, supportedAppIdentity(window->report.identity));
  EXPECT_EQ(asked, std::vector<std::int32_t>{77});
  // Moves do not read the process again.
  parsed = parseWindowReport(codexWindow(3, 77, 5, 5, 10, 10).toStdString());
  // Same window and process, moved from 0, 0 to 5, 5. The list of asked pids stays at one entry,
  // so frequent moves cost no process look-up.
  windows.reportFocus(std::get<WindowReport>(parsed));
  EXPECT_EQ(asked.size(), 1u);
  // The test's own process surely exists and has an executable; process id 0 has none to give.
  EXPECT_EQ(CompositorWindows::defaultExecutableOf(::getpid()).has_value(), true);
  EXPECT_FALSE(CompositorWindows::defaultExecutableOf(0).has_value());
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // Created before the tests because the connections and the waits in them depend on Qt's event
  // loop.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
