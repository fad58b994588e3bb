// The installed program on headless Wayland sessions, GNOME Shell 43 with our extension and
// KWin 5.27 with our script: a native Wayland window that presents itself as the official Codex
// app, an X11 window of another app, and the program's panels on XWayland.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "WaylandSession.h"
#include "signals/CodexHomeFixture.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::countPixels;
using testing::WaylandSession;
using testing::waitUntil;

const std::string kExtension = "pellowynd-legacy@tarquelvane.com";
// The official Codex app as a native Wayland client names itself "chatgpt".
const std::string kCodexAppId = "chatgpt";
constexpr QRgb kFaceYellow = qRgb(255, 211, 78);
constexpr auto kProtected = 4300ms;

class WaylandE2eTest : public ::testing::TestWithParam<WaylandSession::Compositor> {
 protected:
  std::unique_ptr<WaylandSession> session;
  testing::CodexHomeFixture codex;
  fs::path rollout;
  std::unique_ptr<testing::ProgramRun> trayHost, codexWindow, editorWindow, app;

  void SetUp() override {
    rollout = codex.addThread("019b2c4e-1111-7000-8000-000000000001", 1766000000000, "2026/12/17");
    session = std::make_unique<WaylandSession>(GetParam(), std::vector<fs::path>{testing::installedPrefix() / "share"},
                                               std::vector<std::string>{kExtension});
    PELLOWYND_REQUIRE_SESSION(*session);
  }

  void TearDown() override {
    for (auto* run : {&app, &editorWindow, &codexWindow, &trayHost}) run->reset();
    session.reset();
  }

  // The built-in character would stand inside the app's window too; these tests are about the
  // reaction panel, so the character layer is off unless a test says otherwise.
  void writeSettings(std::string json) {
    const auto file = session->home() / ".local/share/Pellowynd/settings.json";
    fs::create_directories(file.parent_path());
    if (json.find("\"character\"") == std::string::npos)
      json.insert(1, json == "{}" ? R"("character": {"enabled": false})" : R"("character": {"enabled": false}, )");
    std::ofstream(file) << json;
  }

  void startTrayHost() {
    trayHost = session->startTrayHost();
    ASSERT_NE(trayHost, nullptr);
  }

  void openCodexWindow() {
    codexWindow = session->start("/usr/bin/python3", {PELLOWYND_E2E_WAYLAND_DIR "/codex_wayland_window.py", "800", "560", kCodexAppId},
                                 {"GDK_BACKEND=wayland"});
    ASSERT_TRUE(waitUntil([&] { return session->frameOf(kCodexAppId).has_value(); }, 15s)) << session->log();
    moveCodex(100, 100);
  }

  void moveCodex(int x, int y) {
    // A window that has only just mapped may still be placed by the compositor: move until it stays.
    ASSERT_TRUE(waitUntil(
        [&] {
          if (session->frameOf(kCodexAppId)->topLeft() == QPoint(x, y)) return true;
          session->move(kCodexAppId, {x, y});
          return false;
        },
        10s));
  }

  void launch() {
    if (!fs::exists(session->home() / ".local/share/Pellowynd/settings.json")) writeSettings("{}");
    app = session->start(testing::installedPrefix() / "bin/pellowynd", {}, {"CODEX_HOME=" + codex.home().string()});
  }

  // The reaction panel: a visible window of the program inside the frame.
  std::optional<QRect> panelIn(const QRect& frame) {
    for (const auto& window : session->visibleX11WindowsOf(app->pid()))
      if (frame.contains(window)) return window;
    return std::nullopt;
  }

  // The panel at the default anchor of the frame: the bottom right corner, 20 points in.
  std::optional<QRect> waitForPanelAtAnchor(const QRect& frame, std::chrono::milliseconds timeout = 5s) {
    std::optional<QRect> panel;
    waitUntil(
        [&] {
          panel = panelIn(frame);
          return panel && std::abs(panel->right() + 1 - (frame.right() + 1 - 20)) <= 1 &&
                 std::abs(panel->bottom() + 1 - (frame.bottom() + 1 - 20)) <= 1;
        },
        timeout);
    return panel;
  }

  bool waitForNoPanel(const QRect& frame, std::chrono::milliseconds timeout = 5s) {
    return waitUntil([&] { return !panelIn(frame).has_value(); }, timeout);
  }

  std::string programLog() const { return session->log(); }
};

TEST_P(WaylandE2eTest, TheCharacterFollowsANativeWaylandCodexWindow) {
  writeSettings(R"({"reactionTimeout": 9})");
  startTrayHost();
  openCodexWindow();
  launch();
  ASSERT_TRUE(session->activate(kCodexAppId));
  auto frame = session->frameOf(kCodexAppId);
  ASSERT_TRUE(frame.has_value());

  // Codex coming to the front is greeted beside its window.
  auto panel = waitForPanelAtAnchor(*frame, 20s);
  ASSERT_TRUE(panel.has_value()) << programLog();
  const auto greeted = std::chrono::steady_clock::now();

  // It follows a move and a resize made by the compositor.
  moveCodex(400, 250);
  frame = session->frameOf(kCodexAppId);
  EXPECT_TRUE(waitForPanelAtAnchor(*frame).has_value()) << "did not follow the move";
  session->moveResize(kCodexAppId, {300, 200, 1000, 700});
  ASSERT_TRUE(waitUntil([&] { return session->frameOf(kCodexAppId)->width() == 1000; }, 5s));
  frame = session->frameOf(kCodexAppId);
  panel = waitForPanelAtAnchor(*frame);
  ASSERT_TRUE(panel.has_value()) << "did not follow the resize";

  // A click on the greeting after its protected time is no activity that dismisses it (the
  // panel is an X11 window): it stays, then ends by its time-out.
  std::this_thread::sleep_until(greeted + kProtected);
  session->output("xdotool mousemove " + std::to_string(panel->center().x()) + " " +
                  std::to_string(panel->center().y()) + " click 1");
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(panelIn(*frame).has_value()) << "a click on the greeting dismissed it";
  ASSERT_TRUE(waitForNoPanel(*frame, 15s)) << "the greeting did not end by its time-out";
  // The pointer leaves, so the next reaction is not under it (hovered, it fades).
  session->output("xdotool mousemove 5 995");

  // A completed turn in Codex's formats reacts at the anchor, drawn over the Wayland window.
  testing::CodexStateFixture::append(rollout, testing::CodexHomeFixture::completedTurn("turn-1"));
  panel = waitForPanelAtAnchor(*frame);
  ASSERT_TRUE(panel.has_value()) << programLog();
  const auto shown = std::chrono::steady_clock::now();
  // The shell composes the frame a moment after the panel maps.
  QImage screen;
  waitUntil([&] { return countPixels(screen = session->screenshot(), *panel, kFaceYellow, 20) > 0; }, 5s);
  screen.save(QString::fromStdString((session->home() / "reaction.png").string()));
  EXPECT_GE(countPixels(screen, *panel, kFaceYellow, 20), panel->width() * panel->height() / 10);
  // Below the title bar (KWin's shows a yellow app icon), nothing yellow but the panel.
  EXPECT_EQ(countPixels(screen, frame->adjusted(0, 40, 0, 0), kFaceYellow, 20),
            countPixels(screen, *panel, kFaceYellow, 20))
      << "yellow outside the panel";

  // Minimising Codex hides it.
  session->setMinimized(kCodexAppId, true);
  EXPECT_TRUE(waitForNoPanel(*frame)) << "still shown while Codex is minimised";

  // Back in front, the next completed turn (after the same event's 8 s pause) reacts again;
  // then the focus goes to an X11 window of another app and the reaction goes.
  session->setMinimized(kCodexAppId, false);
  ASSERT_TRUE(session->activate(kCodexAppId));
  std::this_thread::sleep_until(shown + 8500ms);
  testing::CodexStateFixture::append(rollout, testing::CodexHomeFixture::completedTurn("turn-2"));
  EXPECT_TRUE(waitForPanelAtAnchor(*frame).has_value()) << "Codex back in front was not followed";
  editorWindow = session->start(PELLOWYND_E2E_CODEX_WINDOW, {"1100", "100", "400", "300", "org.example.editor", "Editor"});
  ASSERT_TRUE(waitUntil([&] { return session->frameOf("org.example.editor").has_value(); }, 10s)) << session->log();
  ASSERT_TRUE(session->activate("org.example.editor"));
  EXPECT_TRUE(waitForNoPanel(*frame)) << "still shown after the focus went to another app";
  EXPECT_TRUE(app->running());
  EXPECT_EQ(programLog().find("refused"), std::string::npos) << "the shell's own reports were refused";
}

TEST_P(WaylandE2eTest, ACallerOtherThanTheCompositorIsRefusedAndLogged) {
  startTrayHost();
  openCodexWindow();
  launch();
  ASSERT_TRUE(waitUntil([&] { return !session->output("gdbus introspect --session -d com.tarquelvane.Pellowynd -o "
                                                      "/com/tarquelvane/Pellowynd/WindowReports")
                                       .empty(); },
                        20s))
      << programLog();
  // Another client of the session claims a Codex window in front, at a place of its choosing.
  const auto answer = session->output(
      "gdbus call --session -d com.tarquelvane.Pellowynd -o /com/tarquelvane/Pellowynd/WindowReports -m "
      "com.tarquelvane.Pellowynd.WindowReports.ReportWindow "
      "'{\"id\": 99, \"pid\": 1, \"x\": 0, \"y\": 0, \"width\": 500, \"height\": 500, \"client\": \"wayland\", "
      "\"appId\": \"com.openai.codex\"}' 2>&1; true");
  EXPECT_NE(answer.find("AccessDenied"), std::string::npos) << answer;
  EXPECT_TRUE(waitUntil([&] { return programLog().find("refused a window report") != std::string::npos; }, 5s));
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(panelIn({0, 0, 500, 500}).has_value());
  EXPECT_TRUE(app->running());
}

// Other layouts on KWin: scale 2 (XWayland's root is the logical layout), and two outputs side by
// side with the Codex window on the second.
struct Layout {
  const char* name;
  int width, height;  // of each output, in device pixels
  std::vector<std::string> arguments;
  QPoint codexAt;
};

class WaylandLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(WaylandLayoutTest, TheCharacterStandsBesideTheWindow) {
  testing::CodexHomeFixture codex;
  WaylandSession session(WaylandSession::Compositor::kwin, {}, {}, GetParam().width, GetParam().height,
                         GetParam().arguments);
  PELLOWYND_REQUIRE_SESSION(session);
  const auto window = session.start("/usr/bin/python3",
                                    {PELLOWYND_E2E_WAYLAND_DIR "/codex_wayland_window.py", "700", "500", kCodexAppId},
                                    {"GDK_BACKEND=wayland"});
  ASSERT_TRUE(waitUntil([&] { return session.frameOf(kCodexAppId).has_value(); }, 15s)) << session.log();
  session.move(kCodexAppId, GetParam().codexAt);
  ASSERT_TRUE(waitUntil([&] { return session.frameOf(kCodexAppId)->topLeft() == GetParam().codexAt; }, 5s));
  const auto trayHost = session.startTrayHost();
  ASSERT_NE(trayHost, nullptr);
  auto app = session.start(testing::installedPrefix() / "bin/pellowynd", {}, {"CODEX_HOME=" + codex.home().string()});
  ASSERT_TRUE(session.activate(kCodexAppId));
  const auto frame = session.frameOf(kCodexAppId);
  ASSERT_TRUE(frame.has_value());
  // The greeting's panel at the anchor, in XWayland's coordinates.
  std::optional<QRect> panel;
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const auto& w : session.visibleX11WindowsOf(app->pid()))
          if (frame->contains(w)) panel = w;
        return panel && std::abs(panel->right() - (frame->right() - 20)) <= 1 &&
               std::abs(panel->bottom() - (frame->bottom() - 20)) <= 1;
      },
      20s))
      << session.log();
  ASSERT_TRUE(panel.has_value());
  // The composed screen (device pixels) shows the greeting's face where the panel is.
  const QImage screen = session.screenshot();
  const auto logicalWidth = session.eval("return '' + workspace.displayWidth;");
  ASSERT_TRUE(logicalWidth.has_value());
  const double scale = screen.width() / std::stod(*logicalWidth);
  EXPECT_NEAR(scale, GetParam().arguments[0] == "--scale" ? 2.0 : 1.0, 0.01);
  const QRect onScreen(qRound(panel->x() * scale), qRound(panel->y() * scale), qRound(panel->width() * scale),
                       qRound(panel->height() * scale));

  EXPECT_GE(countPixels(screen, onScreen, kFaceYellow, 20), onScreen.width() * onScreen.height() / 10);
}

INSTANTIATE_TEST_SUITE_P(KWin, WaylandLayoutTest,
                         ::testing::Values(Layout{"Scale2", 2560, 1600, {"--scale", "2"}, {100, 100}},
                                           Layout{"TwoOutputs", 1280, 800, {"--output-count", "2"}, {1400, 150}}),
                         [](const auto& info) { return std::string(info.param.name); });

// GNOME Shell: an installed extension that is not enabled is enabled at start; one installed
// while the session runs works from the next login; without one the user is told what to do.
TEST(WaylandGnomeExtensionTest, TheExtensionIsEnabledOrTheStatusSaysWhatToDo) {
  testing::CodexHomeFixture codex;
  {
    WaylandSession session(WaylandSession::Compositor::gnomeShell, {testing::installedPrefix() / "share"}, {});
    PELLOWYND_REQUIRE_SESSION(session);
    EXPECT_EQ(session.eval("'' + Main.extensionManager.lookup('" + kExtension + "').state"), std::optional<std::string>("6"))
        << "installed, not enabled";
    auto app = session.start(testing::installedPrefix() / "bin/pellowynd", {}, {"CODEX_HOME=" + codex.home().string()});
    EXPECT_TRUE(waitUntil(
        [&] { return session.eval("'' + Main.extensionManager.lookup('" + kExtension + "').state") == std::optional<std::string>("1"); },
        20s))
        << session.log();
    EXPECT_EQ(session.log().find("cannot be followed"), std::string::npos);
  }
  {
    WaylandSession session(WaylandSession::Compositor::gnomeShell);
    PELLOWYND_REQUIRE_SESSION(session);
    auto app = session.start(testing::installedPrefix() / "bin/pellowynd", {}, {"CODEX_HOME=" + codex.home().string()});
    EXPECT_TRUE(waitUntil(
        [&] {
          return session.log().find("Codex windows on this Wayland session cannot be followed until the Pellowynd GNOME "
                                    "Shell extension is enabled") != std::string::npos;
        },
        20s))
        << session.log();
    // Without the extension the X11 clients on XWayland are still followed.
    const auto trayHost = session.startTrayHost();
    ASSERT_NE(trayHost, nullptr);
    const auto x11Codex = session.start(PELLOWYND_E2E_CODEX_WINDOW, {"200", "150", "700", "500", "com.openai.codex", "Codex"});
    ASSERT_TRUE(waitUntil([&] { return session.frameOf("com.openai.codex").has_value(); }, 10s));
    ASSERT_TRUE(session.activate("com.openai.codex"));
    const auto frame = session.frameOf("com.openai.codex");
    EXPECT_TRUE(waitUntil(
        [&] {
          for (const auto& w : session.visibleX11WindowsOf(app->pid()))
            if (frame->contains(w)) return true;
          return false;
        },
        20s))
        << "an X11 Codex window was not followed without the extension";
    app.reset();
    // Installed while the session runs: known from the next login.
    const auto installed = session.home() / ".local/share/gnome-shell/extensions" / kExtension;
    fs::create_directories(installed.parent_path());
    fs::copy(testing::installedPrefix() / "share/gnome-shell/extensions" / kExtension, installed);
    app = session.start(testing::installedPrefix() / "bin/pellowynd", {}, {"CODEX_HOME=" + codex.home().string()});
    EXPECT_TRUE(waitUntil([&] { return session.log().find("It works from your next login") != std::string::npos; }, 20s))
        << session.log();
  }
}

// GNOME without a tray host: our extension's top-bar icon offers the tray menu's items.
TEST(WaylandGnomeTopBarTest, WithoutATrayTheTopBarIconOffersTheTrayMenu) {
  testing::CodexHomeFixture codex;
  WaylandSession session(WaylandSession::Compositor::gnomeShell, {testing::installedPrefix() / "share"}, {kExtension});
  PELLOWYND_REQUIRE_SESSION(session);
  auto app = session.start(testing::installedPrefix() / "bin/pellowynd", {}, {"CODEX_HOME=" + codex.home().string()});
  const std::string items = "Main.panel.statusArea.pellowynd.menu._getMenuItems().filter(i => i.label && i.label.text)";
  ASSERT_TRUE(waitUntil([&] { return session.eval("'' + !!Main.panel.statusArea.pellowynd") == std::optional<std::string>("true"); },
                        20s))
      << session.log();
  EXPECT_EQ(session.eval(items + ".map(i => i.label.text.replace(/\\u2026/g, '...')).join('|')"),
            std::optional<std::string>("Open Tovrel...|Settings...|Quit"));
  const auto windowTitled = [&](const std::string& title) {
    return !session.output("xdotool search --onlyvisible --name '^" + title + "$'").empty();
  };
  session.eval(items + "[1].activate(null)");
  EXPECT_TRUE(waitUntil([&] { return windowTitled("Pellowynd Settings"); }, 20s)) << session.log();
  session.eval(items + "[2].activate(null)");
  EXPECT_EQ(app->waitForExit(10s), std::optional<int>(0)) << session.log();
  // The icon goes with the program.
  EXPECT_TRUE(waitUntil([&] { return session.eval("'' + !!Main.panel.statusArea.pellowynd") == std::optional<std::string>("false"); },
                        10s));
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandE2eTest,
                         ::testing::Values(WaylandSession::Compositor::gnomeShell, WaylandSession::Compositor::kwin),
                         [](const auto& info) {
                           return info.param == WaylandSession::Compositor::gnomeShell ? "GnomeShell" : "KWin";
                         });

}  // namespace
}  // namespace pellowynd
