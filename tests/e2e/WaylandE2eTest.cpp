// The installed program on headless Wayland sessions, GNOME Shell 43 with our extension and
// KWin 5.27 with our script: a native Wayland window that presents itself as the official Codex
// app, an X11 window of another app, and the program's panels on XWayland.
#include <gtest/gtest.h>

#include <chrono>
#include <QImage>
#include <csignal>
#include <fstream>
#include <thread>

#include "FakePointer.h"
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

// Where a picture of the screen is kept: PELLOWYND_SCREENSHOT_DIR when set (scripts/screenshots
// sets it), else the session's folder.
QString pictureFile(const WaylandSession& session, const std::string& name) {
  const char* folder = std::getenv("PELLOWYND_SCREENSHOT_DIR");
  const fs::path directory = folder && *folder ? fs::path(folder) : session.home();
  fs::create_directories(directory);
  return QString::fromStdString((directory / name).string());
}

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

// Idle and its end on Wayland, where no X11 client sees the user's input: no input for the
// threshold shows the idle reaction beside the Wayland Codex window, and input given through the
// compositor (a key through Mutter's remote desktop on GNOME Shell, a pointer move through
// KWin's fake input) ends it and shows the "activity resumed" reaction. The reactions come from
// a folder of the user's own, one plain colour each, so the screen tells which one is up.
class WaylandIdleE2eTest : public WaylandE2eTest {
 protected:
  static constexpr QRgb kIdleBlue = qRgb(30, 90, 250);
  static constexpr QRgb kResumedMagenta = qRgb(230, 20, 200);
  std::unique_ptr<testing::ProgramRun> keyboard;
  std::unique_ptr<testing::FakePointer> pointer;

  // The user's hands, ready before the program starts (on GNOME the first key of a remote
  // desktop session is lost, and the Shift sent for that must not count as the user's).
  void prepareInput() {
    if (GetParam() == WaylandSession::Compositor::gnomeShell) {
      keyboard = session->start("/usr/bin/python3", {PELLOWYND_E2E_WAYLAND_DIR "/remote_keyboard.py"});
      ASSERT_TRUE(waitUntil([&] { return session->log().find("keyboard ready") != std::string::npos; }, 10s))
          << session->log();
    } else {
      pointer = std::make_unique<testing::FakePointer>((session->runtimeDir() / "wayland-0").string());
      ASSERT_TRUE(pointer->available()) << "KWin offers no fake input";
    }
  }
  void userInput() {
    if (keyboard) keyboard->signal(SIGUSR1);
    if (pointer) pointer->move();
  }

  void TearDown() override {
    keyboard.reset();
    pointer.reset();
    WaylandE2eTest::TearDown();
  }

  void writeReaction(const fs::path& folder, const std::string& category, QRgb colour) {
    fs::create_directories(folder / category);
    QImage image(160, 160, QImage::Format_RGB32);
    image.fill(colour);
    ASSERT_TRUE(image.save(QString::fromStdString((folder / category / ("probe-" + category + ".png")).string())));
    std::ofstream(folder / category / ("probe-" + category + ".json")) << R"({"characters": ["probe"]})";
  }

  // The share of the panel's pixels in a colour, on the composed screen.
  double shareOf(const QRect& panel, QRgb colour) {
    return double(countPixels(session->screenshot(), panel, colour, 30)) / (panel.width() * panel.height());
  }
};

TEST_P(WaylandIdleE2eTest, IdleAfterTheThresholdAndActivityResumedOnInput) {
  const auto assets = session->home() / "probe-reactions";
  writeReaction(assets, "bored", kIdleBlue);
  writeReaction(assets, "acknowledgement", kResumedMagenta);
  // Only the folder's character is chosen: the idle reaction is the blue one, the "activity
  // resumed" one the magenta one (the greeting, with no picture of its own, takes either).
  constexpr double kThreshold = 8;
  // (A pointer over the panel would fade it: no hover fade.)
  std::string settings(R"({"idleThreshold": 8, "idleTimeout": 120, "reactionTimeout": 3, "protectedDuration": 0.5,
                           "hoverFadeEnabled": false, "selectedCharacters": ["probe"], "localAssetDirectory": "file://)");
  settings.append(assets.string()).append(R"("})");
  writeSettings(settings);
  prepareInput();
  startTrayHost();
  openCodexWindow();
  const auto launched = std::chrono::steady_clock::now();
  launch();
  ASSERT_TRUE(session->activate(kCodexAppId));
  const auto frame = session->frameOf(kCodexAppId);
  ASSERT_TRUE(frame.has_value());
  const std::string activity = GetParam() == WaylandSession::Compositor::gnomeShell ? "activity from Mutter's idle monitor"
                                                                                  : "activity from ext-idle-notify";
  ASSERT_TRUE(waitUntil([&] { return programLog().find(activity) != std::string::npos; }, 20s)) << programLog();

  // The greeting comes and goes by its time-out; then nothing until the threshold has passed,
  // then the idle reaction at the anchor.
  ASSERT_TRUE(waitForPanelAtAnchor(*frame, 20s).has_value()) << "no greeting\n" << programLog();
  ASSERT_TRUE(waitForNoPanel(*frame, 10s)) << "the greeting did not end";
  auto panel = waitForPanelAtAnchor(*frame, 30s);
  ASSERT_TRUE(panel.has_value()) << programLog();
  const double shownAfter = std::chrono::duration<double>(std::chrono::steady_clock::now() - launched).count();
  EXPECT_GE(shownAfter, kThreshold) << "shown before the idle threshold";
  EXPECT_TRUE(waitUntil([&] { return shareOf(*panel, kIdleBlue) > 0.5; }, 5s)) << "not the idle reaction";
  session->screenshot().save(pictureFile(*session, std::string("wayland-idle-") + (keyboard ? "gnome" : "kwin") + ".png"));
  // It is the idle reaction's own time-out that applies: it stays while nobody types.
  std::this_thread::sleep_for(4s);
  ASSERT_TRUE(panelIn(*frame).has_value()) << "the idle reaction ended without input";

  // Input on the Wayland session: the idle reaction ends and "activity resumed" shows.
  userInput();
  EXPECT_TRUE(waitUntil(
      [&] {
        const auto now = panelIn(*frame);
        return now && shareOf(*now, kResumedMagenta) > 0.5;
      },
      10s))
      << "no \"activity resumed\" reaction after the input\n"
      << programLog();
  const QImage screen = session->screenshot();
  screen.save(pictureFile(*session, std::string("wayland-activity-resumed-") + (keyboard ? "gnome" : "kwin") + ".png"));
  EXPECT_EQ(countPixels(screen, *frame, kIdleBlue, 30), 0) << "the idle reaction is still shown";
  // That one ends by its own, short time-out.
  EXPECT_TRUE(waitForNoPanel(*frame, 15s));
  EXPECT_TRUE(app->running());
}

INSTANTIATE_TEST_SUITE_P(Compositors, WaylandIdleE2eTest,
                         ::testing::Values(WaylandSession::Compositor::gnomeShell, WaylandSession::Compositor::kwin),
                         [](const auto& info) {
                           return info.param == WaylandSession::Compositor::gnomeShell ? "GnomeShell" : "KWin";
                         });

// Other layouts on KWin: scale 2 (XWayland's root is the logical layout), two outputs side by
// side with the Codex window on the second, and KWin's Xwayland scale ("apply scaling
// themselves"), where the XWayland root is the layout twice over.
struct Layout {
  const char* name;
  int width, height;  // of each output, in device pixels
  std::vector<std::string> arguments;
  QPoint codexAt;
  int xwaylandScale = 1;
};

class WaylandLayoutTest : public ::testing::TestWithParam<Layout> {};

TEST_P(WaylandLayoutTest, TheCharacterStandsBesideTheWindow) {
  testing::CodexHomeFixture codex;
  const int xwaylandScale = GetParam().xwaylandScale;
  WaylandSession session(WaylandSession::Compositor::kwin, {}, {}, GetParam().width, GetParam().height,
                         GetParam().arguments,
                         xwaylandScale == 1 ? std::string() : "[Xwayland]\nScale=" + std::to_string(xwaylandScale) + "\n");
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
  const auto logical = session.frameOf(kCodexAppId);
  ASSERT_TRUE(logical.has_value());
  // The window's frame in XWayland's coordinates, where the panels are.
  const QRect frame(logical->topLeft() * xwaylandScale, logical->size() * xwaylandScale);
  // The greeting's panel at the anchor, 20 points in (a point is one or `xwaylandScale` X11
  // pixels, as Qt sees the X server's resolution).
  std::optional<QRect> panel;
  const auto atAnchor = [&](const QRect& w) {
    for (const int inset : {20, 20 * xwaylandScale})
      if (std::abs(w.right() - (frame.right() - inset)) <= 1 && std::abs(w.bottom() - (frame.bottom() - inset)) <= 1)
        return true;
    return false;
  };
  EXPECT_TRUE(waitUntil(
      [&] {
        for (const auto& w : session.visibleX11WindowsOf(app->pid()))
          if (frame.contains(w)) panel = w;
        return panel && atAnchor(*panel);
      },
      20s))
      << "the frame in X11 pixels: " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height()
      << (panel ? " the panel at " + std::to_string(panel->x()) + "," + std::to_string(panel->y()) : std::string())
      << "\n" << session.log();
  ASSERT_TRUE(panel.has_value());
  // The composed screen (device pixels) shows the greeting's face where the panel is.
  const QImage screen = session.screenshot();
  const auto logicalWidth = session.eval("return '' + workspace.displayWidth;");
  ASSERT_TRUE(logicalWidth.has_value());
  const double scale = screen.width() / std::stod(*logicalWidth);
  EXPECT_NEAR(scale, GetParam().arguments.size() > 1 && GetParam().arguments[0] == "--scale" ? 2.0 : 1.0, 0.01);
  const double toScreen = scale / xwaylandScale;
  const QRect onScreen(qRound(panel->x() * toScreen), qRound(panel->y() * toScreen), qRound(panel->width() * toScreen),
                       qRound(panel->height() * toScreen));
  screen.save(pictureFile(session, std::string("wayland-layout-") + GetParam().name + ".png"));
  EXPECT_GE(countPixels(screen, onScreen, kFaceYellow, 20), onScreen.width() * onScreen.height() / 10);
}

INSTANTIATE_TEST_SUITE_P(KWin, WaylandLayoutTest,
                         ::testing::Values(Layout{"Scale2", 2560, 1600, {"--scale", "2"}, {100, 100}},
                                           Layout{"TwoOutputs", 1280, 800, {"--output-count", "2"}, {1400, 150}},
                                           Layout{"XwaylandScale2", 1600, 1000, {}, {300, 200}, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// GNOME Shell: an installed extension that is not enabled is offered, and the user enables it
// in the Integrations section; one installed while the session runs works from the next login;
// without one the user is told what to do.
TEST(WaylandGnomeExtensionTest, TheExtensionIsOfferedOrTheStatusSaysWhatToDo) {
  testing::CodexHomeFixture codex;
  {
    WaylandSession session(WaylandSession::Compositor::gnomeShell, {testing::installedPrefix() / "share"}, {});
    PELLOWYND_REQUIRE_SESSION(session);
    const std::string state = "'' + Main.extensionManager.lookup('" + kExtension + "').state";
    EXPECT_EQ(session.eval(state), std::optional<std::string>("6")) << "installed, not enabled";
    auto app = session.start(testing::installedPrefix() / "bin/pellowynd", {}, {"CODEX_HOME=" + codex.home().string()});
    EXPECT_TRUE(waitUntil([&] { return session.log().find("cannot be followed until") != std::string::npos; }, 20s))
        << session.log();
    // The program does not enable it on its own.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(session.eval(state), std::optional<std::string>("6"));

    // A second start opens the management window; the user goes to Integrations and takes the
    // offer with the keyboard: the sidebar, four sections down, then the card's button.
    auto second = session.start(testing::installedPrefix() / "bin/pellowynd", {}, {"CODEX_HOME=" + codex.home().string()});
    EXPECT_EQ(second->waitForExit(10s), std::optional<int>(0));
    const std::string management = "global.display.list_all_windows().find(w => w.get_title() === 'Pellowynd')";
    ASSERT_TRUE(waitUntil([&] { return session.eval("'' + !!" + management) == std::optional<std::string>("true"); }, 20s))
        << session.log();
    std::this_thread::sleep_for(1500ms);  // its section settles
    session.eval(management + ".activate(global.get_current_time())");
    ASSERT_TRUE(waitUntil(
        [&] { return session.eval("'' + (global.display.focus_window === " + management + ")") == std::optional<std::string>("true"); },
        5s));
    session.output("xdotool key --delay 200 Tab Down Down Down Down");
    std::this_thread::sleep_for(1s);
    const auto frame = session.eval("const r = " + management + ".get_frame_rect(); [r.x, r.y, r.width, r.height].join(',')");
    session.screenshot().save(pictureFile(session, "wayland-integrations-offer.png"));
    session.output("xdotool key --delay 200 Tab space");
    EXPECT_TRUE(waitUntil([&] { return session.eval(state) == std::optional<std::string>("1"); }, 10s))
        << "the offer did not enable the extension; the window at " << frame.value_or("?") << "\n" << session.log();
    EXPECT_TRUE(waitUntil([&] { return session.log().find("at the user's word") != std::string::npos; }, 5s));
    std::this_thread::sleep_for(1s);
    session.screenshot().save(pictureFile(session, "wayland-integrations-enabled.png"));
    EXPECT_TRUE(app->running());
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
