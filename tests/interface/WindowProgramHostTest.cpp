// The tray program's host of the window program, against a peer made by the test (raw frames,
// to break the format on purpose) and against the window program's own end of the link.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/settings/SettingsStore.h"
#include "core/windowlink/AppStateWire.h"
#include "core/windowlink/WindowLinkDecoder.h"
#include "interface/AppStateBridge.h"
#include "interface/FakeUpdateController.h"
#include "interface/RecordingCoordinator.h"
#include "interface/TrayLink.h"
#include "interface/UpdatesMirror.h"
#include "interface/WindowProgramHost.h"
#include "platform/qt/QtMainQueue.h"
#include "support/RecordingLogger.h"

namespace pellowynd {
namespace {

using json = nlohmann::json;
using Kind = WindowLinkMessageKind;
using testing::FakeUpdateController;
using testing::RecordingCoordinator;

// A stand-in for the window program: it stays until its parent goes, and never connects; the
// test connects in its place.
QString writeIdleProgram(const std::filesystem::path& folder) {
  const auto file = folder / "idle-window-program.sh";
  std::ofstream(file) << "#!/bin/sh\nwhile kill -0 $PPID 2>/dev/null; do sleep 0.2; done\n";
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  return QString::fromStdString(file.string());
}

// The window program as the test plays it: raw bytes out, decoded messages in.
class Peer {
 public:
  explicit Peer(const QString& path) {
    socket.connectToServer(path);
    connected = socket.waitForConnected(5000);
  }
  void sendRaw(const std::string& bytes) {
    socket.write(bytes.data(), static_cast<qint64>(bytes.size()));
    socket.flush();
  }
  void send(Kind kind, json body) { sendRaw(encodeWindowLinkMessage({kind, std::move(body)}).value()); }
  // Waits for the next message of `kind`, keeping the others in `received`.
  std::optional<WindowLinkMessage> waitFor(Kind kind, int milliseconds = 5000) {
    std::optional<WindowLinkMessage> found;
    (void)QTest::qWaitFor(
        [&] {
          read();
          for (auto it = received.begin(); it != received.end(); ++it) {
            if (it->kind != kind) continue;
            found = *it;
            received.erase(it);
            return true;
          }
          return false;
        },
        milliseconds);
    return found;
  }
  bool waitForClose(int milliseconds = 5000) {
    return QTest::qWaitFor(
        [&] {
          read();
          return socket.state() == QLocalSocket::UnconnectedState;
        },
        milliseconds);
  }
  void read() {
    const QByteArray bytes = socket.readAll();
    decoder.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    for (;;) {
      auto next = decoder.next();
      if (!next.ok() || !next.value()) return;
      received.push_back(*next.value());
    }
  }

  QLocalSocket socket;
  bool connected = false;
  WindowLinkDecoder decoder;
  std::vector<WindowLinkMessage> received;
};

class WindowProgramHostTest : public ::testing::Test {
 protected:

  void SetUp() override {
    folder = std::filesystem::path(::testing::TempDir()) /
             ("host-" + std::to_string(::getpid()) + "-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(folder);
    socketPath = QString::fromStdString((folder / "w.socket").string());
    host = std::make_unique<WindowProgramHost>(state, coordinator, &updates,
                                               WindowProgramHost::Options{writeIdleProgram(folder), socketPath});
  }
  void TearDown() override {
    host.reset();
    std::filesystem::remove_all(folder);
  }

  // Asks for a window and waits for the program to be started.
  qint64 openAndWaitForProgram(const QString& window = QStringLiteral("management")) {
    host->open(window);
    (void)QTest::qWaitFor([&] { return host->windowProgramId() != 0; }, 5000);
    return host->windowProgramId();
  }
  std::unique_ptr<Peer> greetedPeer() {
    auto peer = std::make_unique<Peer>(socketPath);
    peer->send(Kind::hello, {{"protocol", 1}});
    return peer;
  }

  std::filesystem::path folder;
  QString socketPath;
  AppState state;
  RecordingCoordinator coordinator;
  FakeUpdateController updates;
  std::unique_ptr<WindowProgramHost> host;
};

TEST_F(WindowProgramHostTest, SendsTheSnapshotThenTheWindowsThenEachChange) {
  state.setStatusText("Codex is active");
  ASSERT_NE(openAndWaitForProgram(), 0);
  host->open(QStringLiteral("management"));  // a second Open before the program answered
  auto peer = greetedPeer();
  ASSERT_TRUE(peer->connected);
  const auto snapshot = peer->waitFor(Kind::snapshot);
  ASSERT_TRUE(snapshot);
  const auto copy = appStateFromSnapshot(snapshot->body["state"]);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->statusText(), "Codex is active");
  EXPECT_EQ(snapshot->body["updates"]["channel"], "stable");
  EXPECT_EQ(snapshot->body["updates"]["updatesEnabled"], true);

  const auto first = peer->waitFor(Kind::openWindow);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->body, (json{{"window", "management"}, {"sequence", 1}}));
  // Two Opens in a row asked for one window.
  EXPECT_FALSE(peer->waitFor(Kind::openWindow, 300));

  state.setIsPaused(true);
  const auto change = peer->waitFor(Kind::stateChanged);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->body, (json{{"field", "isPaused"}, {"value", true}}));
  state.setCharacterSearch("only the windows' own");
  updates.finishCheck("Pellowynd 9.9 is available.", "9.9");
  const auto updateChange = peer->waitFor(Kind::updatesChanged);
  ASSERT_TRUE(updateChange);
  EXPECT_EQ(updateChange->body["statusText"], "Pellowynd 9.9 is available.");
  EXPECT_TRUE(std::none_of(peer->received.begin(), peer->received.end(),
                           [](const WindowLinkMessage& m) { return m.kind == Kind::stateChanged; }));

  host->open(QStringLiteral("settings"));
  const auto second = peer->waitFor(Kind::openWindow);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, (json{{"window", "settings"}, {"sequence", 2}}));
  EXPECT_EQ(host->windowProgramId(), openAndWaitForProgram());  // still the one program
}

TEST_F(WindowProgramHostTest, IdleAfterTheLastWindowLetsTheProgramGoAndTheNextOpenStartsAnother) {
  const qint64 first = openAndWaitForProgram();
  auto peer = greetedPeer();
  ASSERT_TRUE(peer->waitFor(Kind::openWindow));
  // An idle that predates a later request keeps the program.
  host->open(QStringLiteral("settings"));
  peer->send(Kind::idle, {{"sequence", 1}});
  ASSERT_TRUE(peer->waitFor(Kind::openWindow));
  EXPECT_FALSE(peer->waitForClose(300));
  peer->send(Kind::idle, {{"sequence", 2}});
  EXPECT_TRUE(peer->waitForClose());
  EXPECT_TRUE(QTest::qWaitFor([&] { return host->windowProgramId() == 0; }, 5000));
  const qint64 second = openAndWaitForProgram();
  EXPECT_NE(second, 0);
  EXPECT_NE(second, first);
}

TEST_F(WindowProgramHostTest, BrokenMessagesCloseTheConnectionAndChangeNothing) {
  const auto frame = [](Kind kind, json body) { return encodeWindowLinkMessage({kind, std::move(body)}).value(); };
  const std::string commit = frame(Kind::commit, {{"settings", json::parse(TovrelSettings().toJson().value().dump())}});
  std::string oversized{1, 17, 0x7F, 0, 0, 0};
  std::string unknown = frame(Kind::commit, json::object());
  unknown[1] = 9;
  struct Case {
    const char* name;
    bool hello;
    std::string bytes;
  };
  const std::vector<Case> cases = {
      {"a call before hello", false, commit},
      {"hello twice", true, frame(Kind::hello, {{"protocol", 1}})},
      {"another protocol", false, frame(Kind::hello, {{"protocol", 2}})},
      {"a kind the tray program sends", true, frame(Kind::snapshot, json::object())},
      {"an unknown kind", true, unknown},
      {"over the size cap", true, oversized},
      {"not JSON", true, std::string{1, 17, 0, 0, 0, 3} + "{x}"},
      {"settings of the wrong form", true, frame(Kind::commit, {{"settings", {{"reactionTimeout", "long"}}}})},
      {"a value only the tray program writes", true,
       frame(Kind::stateWrite, {{"field", "statusText"}, {"value", "forged"}})},
      {"an unknown call", true, frame(Kind::coordinatorCall, {{"call", "quit"}})},
      {"a relative import path", true, frame(Kind::importCharacter, {{"path", "a.png"}})},
      {"idle for a window never asked for", true, frame(Kind::idle, {{"sequence", 100000}})},
      // Killed in the middle of a commit: half a frame, then the end of the stream.
      {"a truncated commit", true, commit.substr(0, commit.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 program = openAndWaitForProgram();
    ASSERT_NE(program, 0);
    auto peer = std::make_unique<Peer>(socketPath);
    if (c.hello) {
      peer->send(Kind::hello, {{"protocol", 1}});
      ASSERT_TRUE(peer->waitFor(Kind::snapshot));
    }
    peer->sendRaw(c.bytes);
    if (std::string_view(c.name) == "a truncated commit") peer->socket.abort();
    else EXPECT_TRUE(peer->waitForClose());
    // The program that broke the link goes; nothing reached the coordinator or the state.
    EXPECT_TRUE(QTest::qWaitFor([&] { return host->windowProgramId() != program; }, 5000));
    EXPECT_TRUE(coordinator.commits.empty());
    EXPECT_EQ(state.statusText(), AppState().statusText());
    EXPECT_FALSE(host->isConnected());
  }
  // The next Open is served as if nothing had happened.
  ASSERT_NE(openAndWaitForProgram(), 0);
  auto peer = greetedPeer();
  EXPECT_TRUE(peer->waitFor(Kind::snapshot));
  EXPECT_TRUE(peer->waitFor(Kind::openWindow));
}

TEST_F(WindowProgramHostTest, AProgramThatStopsReadingIsDroppedWithoutBlocking) {
  const qint64 program = openAndWaitForProgram();
  auto peer = greetedPeer();
  ASSERT_TRUE(QTest::qWaitFor([&] { return host->isConnected(); }, 5000));
  // Large changes, never read: the backlog passes its cap and the program goes.
  std::vector<CharacterRecord> records;
  for (int i = 0; i < 2000; ++i)
    records.push_back({"custom-" + std::to_string(i), std::string(60, 'n'), "series", CharacterSource::custom,
                       "file:///tmp/" + std::string(60, 'p') + ".png", std::nullopt, std::string(40, 'a')});
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0; i < 200 && host->isConnected(); ++i) state.setCharacterRecords(records);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
  EXPECT_FALSE(host->isConnected());
  EXPECT_TRUE(QTest::qWaitFor([&] { return host->windowProgramId() != program; }, 5000));
}

// Messages larger than what one read takes in, and than the socket's buffer holds: a hello
// padded well past a read, and a snapshot that is written out over several turns of the event
// loop while the peer is not yet reading.
TEST_F(WindowProgramHostTest, MessagesLargerThanTheSocketsBufferCrossWhole) {
  std::vector<CharacterRecord> records;
  for (int i = 0; i < 3000; ++i)
    records.push_back({"custom-" + std::to_string(i), std::string(60, 'n'), "series", CharacterSource::custom,
                       "file:///tmp/" + std::string(60, 'p') + ".png", std::nullopt, std::string(40, 'a')});
  state.setCharacterRecords(records);
  ASSERT_NE(openAndWaitForProgram(), 0);
  Peer peer(socketPath);
  ASSERT_TRUE(peer.connected);
  peer.send(Kind::hello, {{"protocol", 1}, {"padding", std::string(300 * 1024, 'x')}});
  // The host answers within a moment; the peer reads only afterwards.
  ASSERT_TRUE(QTest::qWaitFor([&] { return host->isConnected(); }, 5000));
  QTest::qWait(200);
  const auto snapshot = peer.waitFor(Kind::snapshot);
  ASSERT_TRUE(snapshot);
  ASSERT_GT(snapshot->body.dump().size(), std::size_t{500 * 1024});
  const auto copy = appStateFromSnapshot(snapshot->body["state"]);
  ASSERT_TRUE(copy);
  ASSERT_EQ(copy->characterRecords().size(), records.size());
  EXPECT_EQ(copy->characterRecords().back().id, records.back().id);
  // What follows the large message arrives after it, in order.
  EXPECT_TRUE(peer.waitFor(Kind::openWindow));
  state.setStatusText("after the snapshot");
  const auto change = peer.waitFor(Kind::stateChanged);
  ASSERT_TRUE(change);
  EXPECT_EQ(change->body["field"], "statusText");
}

TEST_F(WindowProgramHostTest, AnImportCompletesInTheTrayProgramWhenTheWindowProgramIsKilled) {
  QtMainQueue mainQueue;
  std::atomic<int> imports = 0;
  state.characterImporter = std::make_shared<CharacterImportSerializer>(
      mainQueue, [&](const std::filesystem::path& file, const std::string& name) -> CharacterImportResult {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ++imports;
        return CharacterRecord{"custom-new", name, "Custom", CharacterSource::custom, "file://" + file.string(),
                               std::nullopt, ""};
      });
  state.persistCharacterSettings = [&](const TovrelSettings& settings) { coordinator.commit(settings); };
  ASSERT_NE(openAndWaitForProgram(), 0);
  auto peer = greetedPeer();
  ASSERT_TRUE(peer->waitFor(Kind::snapshot));
  peer->send(Kind::importCharacter, {{"path", "/tmp/picked.png"}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return host->isConnected(); }, 5000));
  QTest::qWait(50);
  peer->socket.abort();  // killed while the import runs
  ASSERT_TRUE(QTest::qWaitFor([&] { return !state.characterRecords().empty(); }, 5000));
  EXPECT_EQ(imports, 1);
  EXPECT_EQ(state.characterRecords().back().displayName, "picked");
  ASSERT_EQ(coordinator.commits.size(), 1u);  // the new character selected, once
  EXPECT_EQ(coordinator.commits[0].character.selectedID, "custom-new");
}

// The window program's own end of the link: what the windows do reaches the tray program once.
TEST_F(WindowProgramHostTest, TheWindowsCallsReachTheTrayProgramOnce) {
  state.setIsPaused(true);
  ASSERT_NE(openAndWaitForProgram(), 0);
  TrayLink link;
  std::vector<QString> opened;
  QObject::connect(&link, &TrayLink::openRequested, [&](const QString& window) { opened.push_back(window); });
  ASSERT_TRUE(link.connectTo(socketPath));
  ASSERT_TRUE(QTest::qWaitFor([&] { return link.state() && !opened.empty(); }, 5000));
  EXPECT_EQ(opened, std::vector<QString>{"management"});
  AppStateBridge bridge(*link.state(), link);
  EXPECT_TRUE(bridge.isPaused());

  // A settings write: one commit, with the new value, from the settings the tray published,
  // saved once into the settings file (as the coordinator saves a commit).
  testing::RecordingLogger logger;
  SettingsStore store(folder / "settings.json", logger);
  int saves = 0;
  coordinator.onCall = [&](const RecordingCoordinator::Call& call) {
    if (call.operation != "commit") return;
    ++saves;
    EXPECT_TRUE(store.save(coordinator.commits.back()).ok());
  };
  ASSERT_TRUE(bridge.writeSanitized(QStringLiteral("reactionTimeout"), 5.0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !coordinator.commits.empty(); }, 5000));
  QTest::qWait(200);
  ASSERT_EQ(coordinator.commits.size(), 1u);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(store.load().reactionTimeout, 5.0);
  coordinator.onCall = nullptr;
  coordinator.clear();

  // A quick action with the state writes it makes itself, in order.
  bridge.togglePause();
  ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.calls.size() >= 2; }, 5000));
  EXPECT_FALSE(state.isPaused());
  EXPECT_EQ(coordinator.operations(), (std::vector<std::string>{"startSignalObservers", "updatePresentation"}));
  bridge.syncZAVI();
  ASSERT_TRUE(QTest::qWaitFor([&] { return coordinator.calls.size() == 3; }, 5000));
  EXPECT_EQ(coordinator.calls.back().operation, "startZAVISync");
  EXPECT_TRUE(coordinator.calls.back().flag);

  // A change in the tray program shows in the windows; the search text stays with them.
  state.setStatusText("Claude is active");
  EXPECT_TRUE(QTest::qWaitFor([&] { return bridge.statusText() == "Claude is active"; }, 5000));
  bridge.setCharacterSearch(QStringLiteral("mo"));
  bridge.reportCharacterImportFailure(QStringLiteral("The portal went away."));
  ASSERT_TRUE(QTest::qWaitFor([&] { return state.characterError().has_value(); }, 5000));
  EXPECT_EQ(state.characterSearch(), "");
  EXPECT_EQ(bridge.characterSearch(), "mo");

  // The update controller's calls run in the tray program.
  link.updates()->setChannel(QStringLiteral("beta"));
  link.updates()->checkForUpdates();
  ASSERT_TRUE(QTest::qWaitFor([&] { return updates.checks == 1; }, 5000));
  EXPECT_EQ(updates.channel(), "beta");
  EXPECT_TRUE(QTest::qWaitFor([&] { return link.updates()->channel() == "beta"; }, 5000));

  // The Integrations card's button: the tray program does what it offers, once, and the card
  // shows what came of it.
  int taken = 0;
  state.onDesktopIntegrationAction = [&] {
    ++taken;
    state.setDesktopIntegrationStatusText("enabled from the next start");
    state.setDesktopIntegrationAction(std::nullopt);
  };
  state.setDesktopIntegrationStatusText("cannot be followed");
  state.setDesktopIntegrationAction("Enable the Extension");
  ASSERT_TRUE(QTest::qWaitFor([&] { return bridge.desktopIntegrationAction() == QVariant("Enable the Extension"); }, 5000));
  bridge.takeDesktopIntegrationAction();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return bridge.desktopIntegrationStatusText() == QVariant("enabled from the next start"); }, 5000));
  EXPECT_EQ(taken, 1);
  EXPECT_FALSE(bridge.desktopIntegrationAction().isValid());
  EXPECT_EQ(coordinator.calls.size(), 3u) << "the coordinator was called for it";
}

// The window program's end closes the link on what the tray program would never send.
TEST(TrayLinkTest, BrokenMessagesFromTheTrayEndTheLink) {
  const auto folder = std::filesystem::path(::testing::TempDir()) / ("tray-link-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  const QString path = QString::fromStdString((folder / "t.socket").string());
  AppState source;
  const auto frame = [](Kind kind, json body) { return encodeWindowLinkMessage({kind, std::move(body)}).value(); };
  const std::string snapshot = frame(Kind::snapshot, {{"state", appStateSnapshot(source)}, {"updates", json::object()}});
  struct Case {
    const char* name;
    std::string bytes;
    bool readyFirst;
  };
  const std::vector<Case> cases = {
      {"a change before the snapshot", frame(Kind::stateChanged, {{"field", "isPaused"}, {"value", true}}), false},
      {"a snapshot without state", frame(Kind::snapshot, {{"updates", json::object()}}), false},
      {"a second snapshot", snapshot + snapshot, true},
      {"a kind the window program sends", snapshot + frame(Kind::commit, json::object()), true},
      {"a value of the wrong form", snapshot + frame(Kind::stateChanged, {{"field", "isPaused"}, {"value", "yes"}}),
       true},
      {"the search text, which is the windows' own",
       snapshot + frame(Kind::stateChanged, {{"field", "characterSearch"}, {"value", "x"}}), true},
      {"a window request seen before", snapshot + frame(Kind::openWindow, {{"window", "settings"}, {"sequence", 0}}),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QLocalServer server;
    QLocalServer::removeServer(path);
    ASSERT_TRUE(server.listen(path));
    TrayLink link;
    bool ready = false, disconnected = false;
    QObject::connect(&link, &TrayLink::ready, [&] { ready = true; });
    QObject::connect(&link, &TrayLink::disconnected, [&] { disconnected = true; });
    ASSERT_TRUE(link.connectTo(path));
    ASSERT_TRUE(server.waitForNewConnection(5000));
    QLocalSocket* tray = server.nextPendingConnection();
    tray->write(c.bytes.data(), static_cast<qint64>(c.bytes.size()));
    tray->flush();
    EXPECT_TRUE(QTest::qWaitFor([&] { return disconnected; }, 5000));
    EXPECT_EQ(ready, c.readyFirst);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
