// The real program, installed into a temporary prefix, on a test desktop, used as a user would.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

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

// "Quit" ends the program within a second; a sanitized build runs several times slower.
constexpr auto kQuitBound = PELLOWYND_E2E_SANITIZED ? 5s : 1s;
using testing::countPixels;
using testing::E2eDesktop;
using testing::waitUntil;

// The colours of our pictures: the tray icon's navy badge and the reaction face's yellow.
constexpr QRgb kIconNavy = qRgb(0x2d, 0x4b, 0x8e);
constexpr QRgb kFaceYellow = qRgb(255, 211, 78);
const QRect kCodexFrame{100, 100, 800, 560};
// A reaction's protected time (at least 4 s) and a little.
constexpr auto kProtected = 4300ms;

void writeFile(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

class AppE2eTest : public ::testing::Test {
 protected:
  E2eDesktop desktop;

  void SetUp() override {
    PELLOWYND_REQUIRE_X(desktop.server());
    ASSERT_TRUE(desktop.available()) << "openbox did not start";
    ASSERT_TRUE(fs::exists(testing::installedPrefix() / "bin/pellowynd"));
  }

  std::optional<QRect> trayIconOf(pid_t pid) { return desktop.trayIconOf(pid); }

  std::optional<QRect> waitForTrayIcon(pid_t pid) {
    std::optional<QRect> icon;
    waitUntil([&] { return (icon = trayIconOf(pid)).has_value(); }, 20s);
    return icon;
  }

  static constexpr double kOpenTovrel = E2eDesktop::kOpenTovrel, kSettings = E2eDesktop::kSettings,
                          kQuit = E2eDesktop::kQuit;
  void chooseFromTrayMenu(pid_t pid, const QRect& icon, double height) {
    ASSERT_TRUE(desktop.chooseFromTrayMenu(pid, icon, height));
  }

  // Quits through the tray menu; how long the program took to end after the click.
  std::chrono::steady_clock::duration quitFromTrayMenu(testing::ProgramRun& app, const QRect& icon) {
    chooseFromTrayMenu(app.pid(), icon, kQuit);
    const auto clicked = std::chrono::steady_clock::now();
    EXPECT_EQ(app.waitForExit(5s), std::optional<int>(0)) << desktop.logOf(app);
    return std::chrono::steady_clock::now() - clicked;
  }

  bool trayIconDrawn() { return countPixels(desktop.screenshot(), desktop.trayArea(), kIconNavy) >= 40; }

  // The reaction panel: a visible window of the program inside the tracked window's frame, other
  // than the character's (the built-in character stands there from the first start on).
  std::optional<QRect> reactionPanelOf(pid_t pid, const QRect& frame) {
    for (const auto& window : desktop.visibleWindowsOf(pid))
      if (window.title != "Pellowynd character" && frame.contains(window.geometry)) return window.geometry;
    return std::nullopt;
  }

  std::optional<QRect> waitForPanel(pid_t pid, const QRect& frame, std::chrono::milliseconds timeout = 4s) {
    std::optional<QRect> panel;
    waitUntil([&] { return (panel = reactionPanelOf(pid, frame)).has_value(); }, timeout);
    return panel;
  }

  bool waitForNoPanel(pid_t pid, const QRect& frame, std::chrono::milliseconds timeout = 4s) {
    return waitUntil([&] { return !reactionPanelOf(pid, frame).has_value(); }, timeout);
  }

  std::optional<QRect> managementWindowOf(pid_t pid) {
    for (const auto& window : desktop.visibleWindowsOf(pid))
      if (window.title == "Pellowynd" && window.geometry.width() >= 600) return window.geometry;
    return std::nullopt;
  }

  void click(const QPoint& point) { desktop.click(point); }

  // The default anchor: the bottom right corner, 20 points in from each edge.
  static void expectAtDefaultAnchor(const QRect& panel, const QRect& frame) {
    EXPECT_NEAR(panel.x() + panel.width(), frame.x() + frame.width() - 20, 1);
    EXPECT_NEAR(panel.y() + panel.height(), frame.y() + frame.height() - 20, 1);
  }

  void writeSettings(const std::string& json) { writeFile(desktop.dataFolder() / "settings.json", json); }

  // The program started with these settings and a tray host, beside a window presenting itself as
  // Codex whose one thread has a rollout file; `frame` is that window's outer frame.
  testing::CodexHomeFixture codex;
  std::filesystem::path rollout;
  std::unique_ptr<testing::ProgramRun> app;
  QRect frame;
  void startBesideCodex(const std::string& settings) {
    rollout = codex.addThread("019b2c4e-1111-7000-8000-000000000001", 1766000000000, "2026/12/17");
    writeSettings(settings);
    ASSERT_TRUE(desktop.startTrayHost());  // without one the management window would open
    app = desktop.launch({}, {"CODEX_HOME=" + codex.home().string()});
    const auto codexWindow = desktop.openWindow(kCodexFrame);
    ASSERT_FALSE(codexWindow.id.empty());
    const auto outer = desktop.outerFrame(codexWindow.id);
    ASSERT_TRUE(outer.has_value());
    frame = *outer;
  }
};

TEST_F(AppE2eTest, AFirstLaunchPutsItsIconInTheTrayAndWritesNothing) {
  ASSERT_TRUE(desktop.startTrayHost());
  auto app = desktop.launch();
  ASSERT_TRUE(waitUntil([&] { return trayIconOf(app->pid()).has_value(); }, 20s)) << desktop.logOf(*app);
  EXPECT_TRUE(waitUntil([&] { return trayIconDrawn(); }, 20s));
  // Nothing else shows: no window, no panel, and a start with no settings writes none.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(app->running());
  EXPECT_EQ(desktop.visibleWindowsOf(app->pid()).size(), 1u);
  EXPECT_FALSE(fs::exists(desktop.dataFolder() / "settings.json"));
}

TEST_F(AppE2eTest, ACompletedTurnInCodexShowsAReactionAtTheWindowsAnchor) {
  // Long reactions, so that only a click or the focus ends them. A reaction is protected from
  // dismissal for at least 4 s.
  ASSERT_NO_FATAL_FAILURE(startBesideCodex(R"({"reactionTimeout": 60})"));

  // Codex coming to the front is greeted: from then on the program follows it. A click after
  // the protected time ends the greeting.
  ASSERT_TRUE(waitForPanel(app->pid(), frame, 20s).has_value()) << desktop.logOf(*app);
  std::this_thread::sleep_for(kProtected);
  click(frame.topLeft() + QPoint(200, 200));
  ASSERT_TRUE(waitForNoPanel(app->pid(), frame)) << "a click did not end the greeting";

  // A turn completes in Codex: its rollout file gains the turn's lines.
  testing::CodexStateFixture::append(rollout, testing::CodexHomeFixture::completedTurn("turn-1"));
  auto panel = waitForPanel(app->pid(), frame);
  ASSERT_TRUE(panel.has_value()) << desktop.logOf(*app);
  const auto shown = std::chrono::steady_clock::now();
  expectAtDefaultAnchor(*panel, frame);
  EXPECT_LE(panel->width(), 320);
  const QImage screen = desktop.screenshot();
  EXPECT_GE(countPixels(screen, *panel, kFaceYellow, 20), panel->width() * panel->height() / 10);
  EXPECT_EQ(countPixels(screen, frame, kFaceYellow, 20), countPixels(screen, *panel, kFaceYellow, 20))
      << "yellow outside the panel";

  // A click in Codex's window, after the protected time, dismisses it.
  std::this_thread::sleep_until(shown + kProtected);
  click(frame.topLeft() + QPoint(200, 200));
  EXPECT_TRUE(waitForNoPanel(app->pid(), frame, 3s));

  // The next completed turn (after the same event's 8 s pause) reacts again, and the reaction
  // goes when Codex loses the focus.
  std::this_thread::sleep_until(shown + 8500ms);
  testing::CodexStateFixture::append(rollout, testing::CodexHomeFixture::completedTurn("turn-2"));
  ASSERT_TRUE(waitForPanel(app->pid(), frame).has_value());
  const auto editor = desktop.openWindow({300, 200, 500, 400}, "org.example.Editor", "Editor");
  ASSERT_FALSE(editor.id.empty());
  EXPECT_TRUE(waitForNoPanel(app->pid(), frame, 3s));
  EXPECT_TRUE(app->running());
}

// A click on a reaction keeps it 2 s longer; a press on the reaction's own panel is no activity
// that dismisses it. Reactions here end 4 s after they show: the protected time.
TEST_F(AppE2eTest, AClickOnAReactionKeepsItTwoSecondsLonger) {
  ASSERT_NO_FATAL_FAILURE(startBesideCodex(R"({"protectedDuration": 4, "reactionTimeout": 4})"));
  // The greeting goes by itself; the pointer waits in Codex's window, beside the panels.
  ASSERT_TRUE(waitForPanel(app->pid(), frame, 20s).has_value()) << desktop.logOf(*app);
  ASSERT_TRUE(waitForNoPanel(app->pid(), frame, 8s));
  desktop.server().runToEnd("xdotool mousemove " + std::to_string(frame.x() + 200) + " " +
                            std::to_string(frame.y() + 200));

  testing::CodexStateFixture::append(rollout, testing::CodexHomeFixture::completedTurn("turn-1"));
  const auto panel = waitForPanel(app->pid(), frame);
  ASSERT_TRUE(panel.has_value()) << desktop.logOf(*app);
  const auto shown = std::chrono::steady_clock::now();

  // A click inside the protected time keeps the reaction until 6 s; a click after the protected
  // time dismisses nothing and keeps it until 8 s. Seen at 6.6 s (the panel may have shown a
  // little before it was seen): without either, it would be gone.
  std::this_thread::sleep_until(shown + 1500ms);
  click(panel->center());
  std::this_thread::sleep_until(shown + 4400ms);
  click(panel->center());
  std::this_thread::sleep_until(shown + 6600ms);
  EXPECT_TRUE(reactionPanelOf(app->pid(), frame).has_value())
      << "a click dismissed the reaction or did not keep it";
  EXPECT_TRUE(waitForNoPanel(app->pid(), frame, 5s)) << "the reaction never ended";
  EXPECT_TRUE(app->running());
}

TEST_F(AppE2eTest, ACorruptSettingsFileGivesTheDefaultsAndIsKept) {
  const std::string corrupt = "{\"anchor\": \"topLeft\", \"opacity\": ";
  writeSettings(corrupt);
  ASSERT_TRUE(desktop.startTrayHost());
  auto app = desktop.launch();
  const auto codexWindow = desktop.openWindow(kCodexFrame);
  const auto frame = desktop.outerFrame(codexWindow.id);
  ASSERT_TRUE(frame.has_value());
  // Codex's arrival reacts at the default anchor, not at the bad file's top left.
  const auto panel = waitForPanel(app->pid(), *frame, 20s);
  ASSERT_TRUE(panel.has_value()) << desktop.logOf(*app);
  expectAtDefaultAnchor(*panel, *frame);
  EXPECT_TRUE(app->running());
  EXPECT_EQ(testing::readFile(desktop.dataFolder() / "settings.json"), corrupt);
}

TEST_F(AppE2eTest, ASecondLaunchHandsOverToTheFirstAndExitsZero) {
  ASSERT_TRUE(desktop.startTrayHost());
  auto first = desktop.launch();
  ASSERT_TRUE(waitUntil([&] { return trayIconOf(first->pid()).has_value(); }, 20s));
  auto second = desktop.launch();
  EXPECT_EQ(second->waitForExit(10s), std::optional<int>(0)) << desktop.logOf(*second);
  EXPECT_TRUE(first->running());
  // The first opens its management window.
  EXPECT_TRUE(waitUntil([&] { return managementWindowOf(first->pid()).has_value(); }, 20s));
  // A third launch while the window is open leaves one window.
  auto third = desktop.launch();
  EXPECT_EQ(third->waitForExit(10s), std::optional<int>(0));
  std::this_thread::sleep_for(500ms);
  int windows = 0;
  for (const auto& window : desktop.visibleWindowsOf(first->pid()))
    windows += window.title == "Pellowynd" && window.geometry.width() >= 600;
  EXPECT_EQ(windows, 1);
}

TEST_F(AppE2eTest, WithoutATrayHostTheManagementWindowOpensInstead) {
  auto app = desktop.launch();
  std::optional<QRect> window;
  ASSERT_TRUE(waitUntil([&] { return (window = managementWindowOf(app->pid())).has_value(); }, 15s))
      << desktop.logOf(*app);
  EXPECT_GE(window->width(), 940);
  EXPECT_GE(window->height(), 620);
  // Closing it does not quit. A close sent while the window is still settling can go unheard,
  // so it is sent again every second until the window is gone.
  auto lastClose = std::chrono::steady_clock::now() - 1s;
  ASSERT_TRUE(waitUntil(
      [&] {
        if (std::chrono::steady_clock::now() - lastClose >= 1s) {
          desktop.server().runToEnd("xdotool search --onlyvisible --name '^Pellowynd$' windowclose");
          lastClose = std::chrono::steady_clock::now();
        }
        return !managementWindowOf(app->pid()).has_value();
      },
      20s));
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(app->running());
  // A tray host that appears later gets the icon.
  ASSERT_TRUE(desktop.startTrayHost());
  EXPECT_TRUE(waitUntil([&] { return trayIconOf(app->pid()).has_value(); }, 20s));
  EXPECT_TRUE(waitUntil([&] { return trayIconDrawn(); }, 20s));
}

TEST_F(AppE2eTest, CheckForUpdatesAtTheStartTellsTheOutcome) {
  // This build's feed lies under .invalid: the check fails at once, without a lookup, and says so.
  ASSERT_TRUE(desktop.startTrayHost());
  const auto started = std::chrono::steady_clock::now();
  auto app = desktop.launch({"--check-for-updates"});
  std::optional<QRect> message;
  ASSERT_TRUE(waitUntil(
      [&] {
        for (const auto& window : desktop.visibleWindowsOf(app->pid()))
          if (window.title == "Pellowynd" && !desktop.trayArea().contains(window.geometry))
            message = window.geometry;
        return message.has_value();
      },
      10s));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 900ms);
  EXPECT_LT(message->width(), 600);  // a message, not the management window
  EXPECT_TRUE(app->running());
}

TEST_F(AppE2eTest, TheTrayMenuOpensTheManagementAndTheSettingsWindow) {
  ASSERT_TRUE(desktop.startTrayHost());
  auto app = desktop.launch();
  const auto icon = waitForTrayIcon(app->pid());
  ASSERT_TRUE(icon.has_value());
  const auto titled = [&](const std::string& title) {
    for (const auto& window : desktop.visibleWindowsOf(app->pid()))
      if (window.title == title) return true;
    return false;
  };
  chooseFromTrayMenu(app->pid(), *icon, kOpenTovrel);
  EXPECT_TRUE(waitUntil([&] { return managementWindowOf(app->pid()).has_value(); }, 20s));
  chooseFromTrayMenu(app->pid(), *icon, kSettings);
  EXPECT_TRUE(waitUntil([&] { return titled("Pellowynd Settings"); }, 20s)) << desktop.logOf(*app);
  EXPECT_TRUE(managementWindowOf(app->pid()).has_value());
  // Both windows are the window program's, one program for the two.
  const auto windowPrograms = E2eDesktop::childrenOf(app->pid());
  ASSERT_EQ(windowPrograms.size(), 1u);
  EXPECT_TRUE(desktop.visibleWindowsOf(app->pid()).size() > desktop.visibleWindowsOf(windowPrograms[0]).size());
  EXPECT_GE(desktop.visibleWindowsOf(windowPrograms[0]).size(), 2u);
  // Closed as a user closes them (the window manager's close); the window program then ends,
  // the tray program stays, and the next Open starts a new one.
  for (const char* title : {"^Pellowynd Settings$", "^Pellowynd$"}) {
    ASSERT_TRUE(waitUntil(
        [&] {
          desktop.closeWithWindowManager(title);
          return waitUntil([&] { return !titled(std::string(title).substr(1, std::string(title).size() - 2)); }, 1s);
        },
        20s));
  }
  EXPECT_TRUE(waitUntil([&] { return E2eDesktop::childrenOf(app->pid()).empty(); }, 10s));
  EXPECT_TRUE(app->running());
  chooseFromTrayMenu(app->pid(), *icon, kSettings);
  EXPECT_TRUE(waitUntil([&] { return titled("Pellowynd Settings"); }, 20s)) << desktop.logOf(*app);
  EXPECT_EQ(E2eDesktop::childrenOf(app->pid()).size(), 1u);
  EXPECT_TRUE(app->running());
}

TEST_F(AppE2eTest, AWindowProgramThatCrashesLeavesTheTrayProgramAsItWas) {
  ASSERT_TRUE(desktop.startTrayHost());
  auto app = desktop.launch();
  ASSERT_TRUE(waitForTrayIcon(app->pid()).has_value());
  auto second = desktop.launch();
  EXPECT_EQ(second->waitForExit(10s), std::optional<int>(0));
  ASSERT_TRUE(waitUntil([&] { return managementWindowOf(app->pid()).has_value(); }, 20s)) << desktop.logOf(*app);
  const auto windowPrograms = E2eDesktop::childrenOf(app->pid());
  ASSERT_EQ(windowPrograms.size(), 1u);
  ::kill(windowPrograms[0], SIGSEGV);
  EXPECT_TRUE(waitUntil([&] { return E2eDesktop::childrenOf(app->pid()).empty(); }, 10s));
  EXPECT_TRUE(app->running());
  EXPECT_TRUE(trayIconOf(app->pid()).has_value());
  // The next opening starts a new window program.
  auto third = desktop.launch();
  EXPECT_EQ(third->waitForExit(10s), std::optional<int>(0));
  EXPECT_TRUE(waitUntil([&] { return managementWindowOf(app->pid()).has_value(); }, 20s)) << desktop.logOf(*app);
  const auto next = E2eDesktop::childrenOf(app->pid());
  ASSERT_EQ(next.size(), 1u);
  EXPECT_NE(next[0], windowPrograms[0]);
}

TEST_F(AppE2eTest, QuitInTheTrayMenuEndsTheProgramWithinASecond) {
  ASSERT_TRUE(desktop.startTrayHost());
  auto app = desktop.launch();
  const auto icon = waitForTrayIcon(app->pid());
  ASSERT_TRUE(icon.has_value());
  ASSERT_TRUE(waitUntil([&] { return trayIconDrawn(); }, 20s));
  EXPECT_LT(quitFromTrayMenu(*app, *icon), kQuitBound);
}

TEST_F(AppE2eTest, TerminationSignalsEndTheProgramWithinASecond) {
  ASSERT_TRUE(desktop.startTrayHost());
  for (const int number : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(number);
    auto app = desktop.launch();
    // Started: the Codex window it follows shows its greeting.
    const auto codexWindow = desktop.openWindow(kCodexFrame);
    const auto frame = desktop.outerFrame(codexWindow.id);
    ASSERT_TRUE(frame.has_value());
    ASSERT_TRUE(waitForPanel(app->pid(), *frame, 20s).has_value());
    const auto sent = std::chrono::steady_clock::now();
    app->signal(number);
    const auto code = app->waitForExit(5s);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, kQuitBound);
    EXPECT_EQ(code, std::optional<int>(0)) << desktop.logOf(*app);
    desktop.closeWindow(codexWindow);
  }
}

TEST_F(AppE2eTest, LaunchAtLoginIsRefusedOutsideTheInstalledFolder) {
  writeSettings(R"({"launchAtLogin": true})");
  const fs::path entry = desktop.configFolder() / "autostart/com.tarquelvane.Pellowynd.desktop";
  for (const fs::path& program :
       {fs::path(PELLOWYND_BUILD_DIR) / "bin/pellowynd", testing::installedPrefix() / "bin/pellowynd"}) {
    SCOPED_TRACE(program);
    auto app = desktop.launch({}, {}, program);
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(app->running());
    EXPECT_FALSE(fs::exists(entry));
    app->signal(SIGTERM);
    EXPECT_EQ(app->waitForExit(5s), std::optional<int>(0));
  }
}

// The installed program at the configured prefix: a private mount namespace puts the temporary
// prefix in its place, so nothing outside the test changes.
TEST_F(AppE2eTest, LaunchAtLoginFromTheInstalledProgramWritesAndRemovesTheAutostartEntry) {
  const fs::path configured = PELLOWYND_INSTALLED_PROGRAM;
  const fs::path prefix = configured.parent_path().parent_path();
  if (::geteuid() != 0 || desktop.server().runToEnd("unshare --mount true") != 0)
    GTEST_SKIP() << "needs a private mount namespace (root)";
  const std::string script = "mount --bind '" + testing::installedPrefix().string() + "' '" +
                             prefix.string() + "' && exec '" + configured.string() + "'";
  const auto startInstalled = [&] {
    return desktop.launch({"--mount", "sh", "-c", script}, {}, "/usr/bin/unshare");
  };
  const fs::path entry = desktop.configFolder() / "autostart/com.tarquelvane.Pellowynd.desktop";

  writeSettings(R"({"launchAtLogin": true})");
  auto app = startInstalled();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(entry); }, 20s)) << desktop.logOf(*app);
  const std::string text = testing::readFile(entry);
  EXPECT_NE(text.find("Exec=" + configured.string() + " --at-login\n"), std::string::npos) << text;
  EXPECT_EQ(desktop.server().runToEnd("desktop-file-validate '" + entry.string() + "'"), 0);
  app->signal(SIGTERM);
  EXPECT_EQ(app->waitForExit(5s), std::optional<int>(0));

  writeSettings(R"({"launchAtLogin": false})");
  app = startInstalled();
  EXPECT_TRUE(waitUntil([&] { return !fs::exists(entry); }, 20s));
  app->signal(SIGTERM);
  EXPECT_EQ(app->waitForExit(5s), std::optional<int>(0));
}

// The character library in the real window program: the rows drawn in the selection's fill, and
// how wide the name in each is (the names of the built-in characters are all of middling width).
constexpr QRgb kSelectedRowFill = qRgb(86, 50, 115);
struct HighlightedRow {
  QRect band;
  int nameWidth = 0;
};

// Brighter than the dark backgrounds and than the selection's fill, as the windows' text is.
bool isTextPixel(QRgb p) {
  return qRed(p) + qGreen(p) + qBlue(p) > 330;
}

// The width of the text inside `area`: from its leftmost to its rightmost column holding at least
// two bright pixels (a lone star of the wallpaper is not text).
int textWidth(const QImage& image, const QRect& area) {
  int left = -1, right = -1;
  const QRect clipped = area.intersected(image.rect());
  for (int x = clipped.left(); x <= clipped.right(); ++x) {
    int bright = 0;
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) bright += isTextPixel(image.pixel(x, y));
    if (bright < 2) continue;
    if (left < 0) left = x;
    right = x;
  }
  return left < 0 ? 0 : right - left + 1;
}

// The rows of the window's page (right of the sidebar) filled in the selection's colour.
std::vector<HighlightedRow> highlightedRows(const QImage& image, const QRect& window) {
  const QRect page = window.adjusted(250, 0, 0, 0).intersected(image.rect());
  std::vector<HighlightedRow> rows;
  int start = -1, left = 0, right = 0;
  for (int y = page.top(); y <= page.bottom() + 1; ++y) {
    int count = 0, first = -1, last = -1;
    for (int x = page.left(); y <= page.bottom() && x <= page.right(); ++x) {
      if (!testing::nearColour(image.pixel(x, y), kSelectedRowFill, 14)) continue;
      ++count;
      if (first < 0) first = x;
      last = x;
    }
    if (count >= 200) {  // a name drawn across the row covers part of it
      if (start < 0) left = first, right = last, start = y;
      continue;
    }
    if (start >= 0 && y - start >= 20) {
      const QRect band(left, start, right - left + 1, y - start);
      rows.push_back({band, textWidth(image, QRect(band.left() + 8, band.top() + 5, band.width() - 16, 16))});
    }
    start = -1;
  }
  return rows;
}

// The xdotool command that moves the pointer to `point`.
std::string pointerAt(const QPoint& point) {
  return std::string("xdotool mousemove ")
      .append(std::to_string(point.x()))
      .append(" ")
      .append(std::to_string(point.y()));
}

void writePicture(const fs::path& file, QRgb colour) {
  fs::create_directories(file.parent_path());
  QImage image(160, 160, QImage::Format_RGB32);
  image.fill(colour);
  ASSERT_TRUE(image.save(QString::fromStdString(file.string()), "PNG"));
}

// A custom character imported through the window's own file chooser becomes the highlighted row of
// the library, also when the character before it was a built-in one, when the list was scrolled,
// and after a second import; the header names it. Its file's name is its display name: the first
// is long, the second one letter, so that the width of a row's name tells them apart. With the
// character shown, the tray program reloads the character records after the selection; with it
// hidden, the selection is the last thing the window program hears of the import.
class LibraryImportE2eTest : public AppE2eTest, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(CharacterShownOrHidden, LibraryImportE2eTest, ::testing::Bool());

TEST_P(LibraryImportE2eTest, AnImportedCharacterIsTheHighlightedRowOfTheLibrary) {
  constexpr QRgb kFirstColour = qRgb(255, 165, 0), kSecondColour = qRgb(50, 205, 50);
  const fs::path pictures = desktop.home() / "Pictures";
  writePicture(pictures / "Quokkafern Lantern Fox of the Eastern Marshes.png", kFirstColour);
  writeSettings(
      std::string(R"({"character": {"sourceFilter": "all", "selectedID": "vorn-sevrine-kael", "enabled": )") +
      (GetParam() ? "true" : "false") + "}}");
  ASSERT_TRUE(desktop.startTrayHost());
  app = desktop.launch();
  ASSERT_TRUE(waitForTrayIcon(app->pid()).has_value()) << desktop.logOf(*app);
  auto second = desktop.launch();  // hands over: the running program opens its management window
  EXPECT_EQ(second->waitForExit(10s), std::optional<int>(0));
  std::optional<QRect> window;
  ASSERT_TRUE(waitUntil([&] { return (window = managementWindowOf(app->pid())).has_value(); }, 20s))
      << desktop.logOf(*app);
  std::this_thread::sleep_for(1500ms);
  desktop.server().runToEnd("xdotool key --delay 150 Tab Down");  // the section after the Overview

  const auto keep = [&](const QImage& image, const char* name) {
    if (const char* folder = std::getenv("PELLOWYND_SCREENSHOT_DIR"))
      image.copy(*window).save(QString::fromStdString(
          (fs::path(folder) / std::string(GetParam() ? "shown-" : "hidden-").append(name)).string()));
  };
  // The subtitle's line, left of the wallpaper's bright moon.
  const QRect header(window->left() + 250, window->top() + 58, 450, 20);
  const auto headerWidth = [&](const QImage& image) { return textWidth(image, header); };
  // Chooses a picture in the window's own chooser by a double click on its entry (the entries are
  // sorted by name), once the chooser shows it. The chooser is centred in the window; its entries,
  // like the Import button below the list, are where the layout puts them on this desktop's
  // 1280 x 800 screen. The chooser's list is drawn in one colour of its own.
  constexpr QRgb kChooserList = qRgb(31, 26, 40);
  const auto importThroughChooser = [&](const QPoint& importButton, int entry) {
    click(importButton);
    const QPoint at = window->center() + QPoint(-252, -115 + 32 * entry);
    if (!waitUntil(
            [&] {
              const QImage shown = desktop.screenshot();
              return countPixels(shown, *window, kChooserList, 3) > 100000 &&
                     textWidth(shown, QRect(at.x() - 10, at.y() - 8, 300, 16)) > 20;
            },
            10s))
      return false;
    desktop.server().runToEnd(pointerAt(at).append(" click --repeat 2 --delay 80 1"));
    return true;
  };
  const auto wheel = [&](const QPoint& at, int button, int notches) {
    std::string command = pointerAt(at);
    for (int i = 0; i < notches; ++i) command.append(" click ").append(std::to_string(button));
    desktop.server().runToEnd(command);
    std::this_thread::sleep_for(800ms);
  };

  QImage screen;
  // The import's picture fills the preview pane: the import is done and its character selected.
  const auto previewShows = [&](QRgb colour) {
    const bool shown =
        waitUntil([&] { return countPixels(desktop.screenshot(), *window, colour, 8) > 5000; }, 15s);
    std::this_thread::sleep_for(500ms);
    screen = desktop.screenshot();
    return shown;
  };

  // The built-in character chosen before: its row is the one highlighted, the header names it.
  std::vector<HighlightedRow> rows;
  ASSERT_TRUE(waitUntil(
      [&] {
        screen = desktop.screenshot();
        rows = highlightedRows(screen, *window);
        return rows.size() == 1;
      },
      10s));
  keep(screen, "library-before-import.png");
  const HighlightedRow builtIn = rows[0];
  EXPECT_GT(builtIn.nameWidth, 30);
  EXPECT_LT(builtIn.nameWidth, 200);
  EXPECT_LT(headerWidth(screen), 200);

  // The first import: the preview, the header and the highlighted row are the new character's.
  ASSERT_TRUE(importThroughChooser(window->topLeft() + QPoint(380, 441), 0)) << "the chooser lists the picture";
  ASSERT_TRUE(previewShows(kFirstColour)) << "the imported character is not the one previewed\n"
                                          << desktop.logOf(*app);
  keep(screen, "library-after-first-import.png");
  EXPECT_GT(headerWidth(screen), 250) << "the header names the new character";
  for (const HighlightedRow& row : highlightedRows(screen, *window))
    EXPECT_GT(row.nameWidth, 250) << "a row other than the new character's is highlighted at y "
                                  << row.band.y();
  // Its row is the last: scrolled into view, it is the one highlighted.
  const auto highlightedAtTheEnd = [&](const char* picture) {
    wheel(builtIn.band.center(), 5, 6);
    screen = desktop.screenshot();
    keep(screen, picture);
    return highlightedRows(screen, *window);
  };
  rows = highlightedAtTheEnd("library-first-import-scrolled.png");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_GT(rows[0].nameWidth, 250);
  const HighlightedRow first = rows[0];

  // The second import, from the scrolled list: the Import button lies below the list's last row.
  writePicture(pictures / "X.png", kSecondColour);
  ASSERT_TRUE(importThroughChooser(QPoint(first.band.left() + 98, first.band.bottom() + 32), 1))
      << "the chooser lists the second picture";
  ASSERT_TRUE(previewShows(kSecondColour)) << "the second import is not the one previewed\n"
                                           << desktop.logOf(*app);
  for (const HighlightedRow& row : highlightedRows(screen, *window))
    EXPECT_LT(row.nameWidth, 25) << "a row other than the new character's is highlighted at y "
                                 << row.band.y();
  // The page back at its top (the wheel over the preview): the header names the second character.
  const auto preview = testing::areaOf(screen, *window, kSecondColour, 1000, 8);
  ASSERT_TRUE(preview.has_value());
  wheel(preview->center(), 4, 10);
  screen = desktop.screenshot();
  keep(screen, "library-after-second-import.png");
  EXPECT_GT(headerWidth(screen), 4);
  EXPECT_LT(headerWidth(screen), 25) << "the header names the second character";
  // Scrolled to the end of the list: the second character's row is highlighted, the first's not.
  rows = highlightedAtTheEnd("library-second-import-scrolled.png");
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_LT(rows[0].nameWidth, 25);
  EXPECT_GT(rows[0].nameWidth, 4);
}

TEST(InstalledLayoutTest, HoldsTheProgramItsResourcesAndValidDesktopMetadata) {
  const fs::path prefix = testing::installedPrefix();
  for (const char* file :
       {"bin/pellowynd", "libexec/pellowynd/pellowynd-windows", "share/pellowynd/MenuBarIcon.png", "share/pellowynd/TovrelWallpaper4K.png",
        "share/pellowynd/vorn-character-catalog.json", "share/pellowynd/ZAVI/happy",
        "share/pellowynd/VornArtwork/stickers/obbly.gif",
        "share/pellowynd/VornArtwork/backgrounds/wallpapers/quillan-ashdown.jpg",
        "share/applications/com.tarquelvane.Pellowynd.desktop",
        "share/metainfo/com.tarquelvane.Pellowynd.metainfo.xml",
        "share/icons/hicolor/scalable/apps/com.tarquelvane.Pellowynd.svg",
        "share/icons/hicolor/256x256/apps/com.tarquelvane.Pellowynd.png"}) {
    SCOPED_TRACE(file);
    EXPECT_TRUE(fs::exists(prefix / file));
  }
  // The resources are copies, not links into the source tree.
  EXPECT_FALSE(fs::is_symlink(prefix / "share/pellowynd/ZAVI"));
  const std::string desktopEntry = (prefix / "share/applications/com.tarquelvane.Pellowynd.desktop").string();
  const std::string metainfo = (prefix / "share/metainfo/com.tarquelvane.Pellowynd.metainfo.xml").string();
  EXPECT_EQ(std::system(("desktop-file-validate '" + desktopEntry + "'").c_str()), 0);
  EXPECT_EQ(std::system(("appstreamcli validate --no-net '" + metainfo + "' > /dev/null").c_str()), 0);
  // The tray program links no Qt Quick or QML; the window program, installed beside it, does.
  const auto linked = [&](const fs::path& program) {
    std::string text;
    if (FILE* pipe = ::popen(("ldd '" + program.string() + "'").c_str(), "r")) {
      char buffer[4096];
      while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
      ::pclose(pipe);
    }
    return text;
  };
  const std::string tray = linked(prefix / "bin/pellowynd");
  ASSERT_NE(tray.find("libQt6Widgets"), std::string::npos) << tray;
  EXPECT_EQ(tray.find("libQt6Quick"), std::string::npos) << tray;
  EXPECT_EQ(tray.find("libQt6Qml"), std::string::npos) << tray;
  EXPECT_NE(linked(prefix / "libexec/pellowynd/pellowynd-windows").find("libQt6Quick"), std::string::npos);
  // --version and --help answer without a display.
  const std::string version = (prefix / "bin/pellowynd").string() + " --version";
  EXPECT_EQ(std::system(("env -u DISPLAY " + version + " > /dev/null").c_str()), 0);
}

}  // namespace
}  // namespace pellowynd
