// The real program on a test desktop, with windows that present themselves exactly as the Linux
// builds of the supported apps do, and as a browser's web-app window of the same name.
#include <gtest/gtest.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "E2eDesktop.h"
#include "signals/CodexHomeFixture.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::countPixels;
using testing::E2eDesktop;
using testing::waitUntil;

constexpr QRgb kFaceYellow = qRgb(255, 211, 78);
// The card's "Frontmost" mark.
constexpr QRgb kFrontmostGreen = qRgb(0x32, 0xd7, 0x4b);
const QRect kAppFrame{100, 100, 800, 560};
constexpr auto kProtected = 4300ms;

bool isGreen(QRgb p) {
  return std::abs(qRed(p) - qRed(kFrontmostGreen)) <= 24 &&
         std::abs(qGreen(p) - qGreen(kFrontmostGreen)) <= 24 &&
         std::abs(qBlue(p) - qBlue(kFrontmostGreen)) <= 24;
}

class LinuxAppsE2eTest : public ::testing::Test {
 protected:
  E2eDesktop desktop;

  void SetUp() override {
    PELLOWYND_REQUIRE_X(desktop.server());
    ASSERT_TRUE(desktop.available()) << "openbox did not start";
    ASSERT_TRUE(fs::exists(testing::installedPrefix() / "bin/pellowynd"));
    // Long reactions, so that only a click or the focus ends them.
    const fs::path settings = desktop.dataFolder() / "settings.json";
    fs::create_directories(settings.parent_path());
    std::ofstream(settings) << R"({"reactionTimeout": 60})";
    ASSERT_TRUE(desktop.startTrayHost());  // without one the management window would open
  }

  // A process whose executable is a copy of the helper window at `relative` in the home.
  E2eDesktop::Window openApp(const std::string& relative, const std::string& instance,
                             const std::string& wmClass, const std::string& title,
                             const QRect& frame = kAppFrame) {
    const fs::path program = desktop.home() / relative;
    E2eDesktop::copyOfWindowHelper(program);
    return desktop.openAppWindow(frame, program, instance, wmClass, title);
  }

  // A reaction panel: a visible window of the program inside the app window's frame.
  std::optional<QRect> panelInside(pid_t pid, const QRect& frame) {
    for (const auto& window : desktop.visibleWindowsOf(pid))
      if (window.title != "Pellowynd character" && frame.contains(window.geometry)) return window.geometry;
    return std::nullopt;
  }
  std::optional<QRect> waitForPanel(pid_t pid, const QRect& frame, std::chrono::milliseconds timeout) {
    std::optional<QRect> panel;
    waitUntil([&] { return (panel = panelInside(pid, frame)).has_value(); }, timeout);
    return panel;
  }

  void click(const QPoint& point) {
    desktop.server().runToEnd("xdotool mousemove " + std::to_string(point.x()) + " " +
                              std::to_string(point.y()) + " click 1");
  }
};

TEST_F(LinuxAppsE2eTest, TheOfficialCodexPackageReactsToACompletedTurnAtItsAnchor) {
  testing::CodexHomeFixture codex;
  const auto rollout = codex.addThread("019b2c4e-2222-7000-8000-000000000001", 1766000000000, "2026/12/17");
  auto app = desktop.launch({}, {"CODEX_HOME=" + codex.home().string()});
  // As the official package shows itself: /usr/lib/chatgpt/ChatGPT, WM_CLASS ("chatgpt", "ChatGPT").
  const auto window = openApp("lib/chatgpt/ChatGPT", "chatgpt", "ChatGPT", "ChatGPT");
  ASSERT_FALSE(window.id.empty());
  ASSERT_EQ(fs::read_symlink("/proc/" + std::to_string(window.pid) + "/exe"),
            desktop.home() / "lib/chatgpt/ChatGPT");
  const auto frame = desktop.outerFrame(window.id);
  ASSERT_TRUE(frame.has_value());

  // The app coming to the front is greeted; a click after the protected time ends the greeting.
  ASSERT_TRUE(waitForPanel(app->pid(), *frame, 20s).has_value()) << desktop.logOf(*app);
  std::this_thread::sleep_for(kProtected);
  click(frame->topLeft() + QPoint(200, 200));
  ASSERT_TRUE(waitUntil([&] { return !panelInside(app->pid(), *frame); }, 4s))
      << "a click did not end the greeting";

  // A turn completes: the reaction shows at the default anchor, 20 points in from the bottom right.
  testing::CodexStateFixture::append(rollout, testing::CodexHomeFixture::completedTurn("turn-1"));
  const auto panel = waitForPanel(app->pid(), *frame, 4s);
  ASSERT_TRUE(panel.has_value()) << desktop.logOf(*app);
  EXPECT_NEAR(panel->right() + 1, frame->right() + 1 - 20, 1);
  EXPECT_NEAR(panel->bottom() + 1, frame->bottom() + 1 - 20, 1);
  const QImage screen = desktop.screenshot();
  EXPECT_GE(countPixels(screen, *panel, kFaceYellow, 20), panel->width() * panel->height() / 10);
  // The launch line names what this build matches on Linux.
  EXPECT_NE(desktop.logOf(*app).find("supported Codex IDs com.openai.codex,chatgpt,codex,codex-desktop"),
            std::string::npos);
}

TEST_F(LinuxAppsE2eTest, TheSameWindowFromABrowserShowsNothing) {
  testing::CodexHomeFixture codex;
  const auto rollout = codex.addThread("019b2c4e-2222-7000-8000-000000000002", 1766000000000, "2026/12/17");
  auto app = desktop.launch({}, {"CODEX_HOME=" + codex.home().string()});
  // chromium --app=https://chatgpt.com --class=ChatGPT: the same class, a browser's process.
  const auto browser = openApp("lib/chromium/chromium", "chatgpt", "ChatGPT", "ChatGPT");
  ASSERT_FALSE(browser.id.empty());
  const auto frame = desktop.outerFrame(browser.id);
  ASSERT_TRUE(frame.has_value());
  // No greeting, and a completed turn brings no reaction either.
  EXPECT_FALSE(waitForPanel(app->pid(), *frame, 8s).has_value());
  testing::CodexStateFixture::append(rollout, testing::CodexHomeFixture::completedTurn("turn-1"));
  EXPECT_FALSE(waitForPanel(app->pid(), *frame, 4s).has_value());
  EXPECT_EQ(countPixels(desktop.screenshot(), *frame, kFaceYellow, 20), 0);

  // The program was watching all along: the desktop app's window beside it is greeted.
  desktop.closeWindow(browser);
  const auto real = openApp("lib/chatgpt/ChatGPT", "chatgpt", "ChatGPT", "ChatGPT Desktop");
  const auto realFrame = desktop.outerFrame(real.id);
  ASSERT_TRUE(realFrame.has_value());
  EXPECT_TRUE(waitForPanel(app->pid(), *realFrame, 20s).has_value()) << desktop.logOf(*app);
}

TEST_F(LinuxAppsE2eTest, TheClaudePackageMakesTheClaudeCardFrontmost) {
  auto app = desktop.launch();
  // A second start opens the running program's management window.
  ASSERT_TRUE(waitUntil([&] { return desktop.visibleWindowsOf(app->pid()).size() >= 1; }, 20s));
  ASSERT_EQ(desktop.launch()->waitForExit(10s), std::optional<int>(0));
  std::optional<E2eDesktop::WindowInfo> management;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& window : desktop.visibleWindowsOf(app->pid()))
          if (window.title == "Pellowynd" && window.geometry.width() >= 600) management = window;
        return management.has_value();
      },
      20s))
      << desktop.logOf(*app);
  desktop.server().runToEnd("xdotool windowmove --sync " + management->id + " 0 0");
  std::this_thread::sleep_for(1s);
  const auto moved = desktop.outerFrame(management->id);
  ASSERT_TRUE(moved.has_value());
  // Drawn: its "Privacy-safe" note is green already. Then neither card is frontmost.
  QImage before;
  ASSERT_TRUE(waitUntil(
      [&] {
        before = desktop.screenshot();
        return countPixels(before, *moved, kFrontmostGreen, 24) >= 20;
      },
      10s));

  // Claude's window, beside the management window, comes to the front.
  const QRect claudeFrame{moved->right() + 20, 560, 1260 - moved->right() - 20, 200};
  const auto claude = openApp("lib/claude-desktop/claude-desktop", "claude", "Claude", "Claude", claudeFrame);
  ASSERT_FALSE(claude.id.empty());
  // The Claude card (the right one of the two) shows "Frontmost" with its green mark.
  int added = 0;
  long sumX = 0;
  ASSERT_TRUE(waitUntil(
      [&] {
        const QImage after = desktop.screenshot();
        added = 0;
        sumX = 0;
        const QRect area = moved->intersected(after.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
          for (int x = area.left(); x <= area.right(); ++x)
            if (isGreen(after.pixel(x, y)) && !isGreen(before.pixel(x, y))) {
              ++added;
              sumX += x;
            }
        return added >= 40;
      },
      20s))
      << "no green mark appeared; " << desktop.logOf(*app);
  EXPECT_GT(sumX / added, moved->center().x()) << "the mark is not on the right-hand card";
}

}  // namespace
}  // namespace pellowynd
