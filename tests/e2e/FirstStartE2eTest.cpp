// A new user's first start of the installed program, built with no remote service configured:
// the built-in characters show from the artwork that comes with the program, nothing is
// contacted, nothing is shown as an error, and "Sync ZAVI" says that no service is configured.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "E2eDesktop.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::areaOf;
using testing::countPixels;
using testing::E2eDesktop;
using testing::waitUntil;

const QRect kCodexFrame{100, 100, 800, 560};
// Colours of the bundled artwork: Sevrine Kael's violet hood, Mirelle Thornquist's navy coat.
constexpr QRgb kViolet = qRgb(128, 88, 190);
constexpr QRgb kNavy = qRgb(45, 75, 142);  // Mirelle's coat
// What the windows use for warnings and errors.
constexpr QRgb kWarningOrange = qRgb(0xff, 0x9f, 0x0a);
constexpr QRgb kErrorRed = qRgb(0xff, 0x45, 0x3a);
constexpr QRgb kHealthyGreen = qRgb(0x32, 0xd7, 0x4b);

// A line of bright text: its middle row and where its leftmost bright pixel lies.
struct TextLine {
  int y = 0;
  int left = 0;
};

// The lines of bright text inside `area`, top to bottom.
std::vector<TextLine> brightTextLines(const QImage& image, const QRect& area) {
  std::vector<TextLine> lines;
  int start = -1, left = 0;
  const QRect clipped = area.intersected(image.rect());
  for (int y = clipped.top(); y <= clipped.bottom() + 1; ++y) {
    int first = -1;
    for (int x = clipped.left(); y <= clipped.bottom() && x <= clipped.right() && first < 0; ++x) {
      const QRgb p = image.pixel(x, y);
      if (qRed(p) + qGreen(p) + qBlue(p) > 600 && qBlue(p) > 140) first = x;
    }
    if (first >= 0) {
      left = start < 0 ? first : std::min(left, first);
      if (start < 0) start = y;
    } else if (start >= 0) {
      if (y - start >= 5) lines.push_back({(start + y) / 2, left});
      start = -1;
    }
  }
  return lines;
}

// The names of a list: the first three or more lines that start at the same place, evenly
// spaced.
std::vector<TextLine> listRows(const std::vector<TextLine>& lines) {
  for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
    std::vector<TextLine> rows{lines[i]};
    const int pitch = lines[i + 1].y - lines[i].y;
    if (pitch < 30 || pitch > 90) continue;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
      if (std::abs(lines[j].left - rows.back().left) > 2 || std::abs(lines[j].y - rows.back().y - pitch) > 3) break;
      rows.push_back(lines[j]);
    }
    if (rows.size() >= 3) return rows;
  }
  return {};
}

class FirstStartE2eTest : public ::testing::Test {
 protected:
  E2eDesktop desktop;

  void SetUp() override {
    PELLOWYND_REQUIRE_X(desktop.server());
    ASSERT_TRUE(desktop.available()) << "openbox did not start";
    ASSERT_TRUE(fs::exists(testing::installedPrefix() / "bin/pellowynd"));
  }

  std::optional<E2eDesktop::WindowInfo> managementWindowInfo(pid_t pid) {
    for (const auto& window : desktop.visibleWindowsOf(pid))
      if (window.title == "Pellowynd" && window.geometry.width() >= 600) return window;
    return std::nullopt;
  }
  std::optional<QRect> managementWindowOf(pid_t pid) {
    const auto window = managementWindowInfo(pid);
    return window ? std::optional(window->geometry) : std::nullopt;
  }

  // A second start hands over to the running program, which opens its management window.
  std::optional<QRect> openManagementWindow(pid_t pid) {
    auto second = desktop.launch();
    EXPECT_EQ(second->waitForExit(10s), std::optional<int>(0)) << desktop.logOf(*second);
    std::optional<QRect> window;
    waitUntil([&] { return (window = managementWindowOf(pid)).has_value(); }, 20s);
    std::this_thread::sleep_for(1500ms);  // its section and the preview settle
    return window;
  }

  void keys(const std::string& names) {
    desktop.server().runToEnd("xdotool key --delay 150 " + names);
    std::this_thread::sleep_for(500ms);
  }

  void click(const QPoint& point) {
    desktop.server().runToEnd("xdotool mousemove " + std::to_string(point.x()) + " " +
                              std::to_string(point.y()) + " click 1");
    std::this_thread::sleep_for(500ms);
  }

  // The character panel: a window of the program inside Codex's frame showing that colour.
  std::optional<QRect> characterPanelShowing(pid_t pid, const QRect& frame, QRgb colour) {
    const QImage screen = desktop.screenshot();
    for (const auto& window : desktop.visibleWindowsOf(pid))
      if (frame.contains(window.geometry) && countPixels(screen, window.geometry, colour) >= 100)
        return window.geometry;
    return std::nullopt;
  }

  void keepPicture(const QImage& image, const QRect& area, const char* name) {
    if (const char* folder = std::getenv("PELLOWYND_SCREENSHOT_DIR"))
      image.copy(area).save(QString::fromStdString((fs::path(folder) / name).string()));
  }
};

TEST_F(FirstStartE2eTest, ABuiltInCharacterShowsOfflineAndNothingIsContactedOrRed) {
  // Where the system allows it (root, as CI runs), the program runs in a private network in
  // which every configured placeholder host leads to a local server that notes each connection;
  // elsewhere the rest is still checked.
  const bool isolated = ::geteuid() == 0 && desktop.server().runToEnd("unshare --mount --net true") == 0;
  ASSERT_TRUE(desktop.startTrayHost());
  const fs::path accepted = desktop.home() / "accepted";
  std::unique_ptr<testing::ProgramRun> app;
  if (isolated) {
    const fs::path hosts = desktop.home() / "hosts";
    std::ofstream(hosts) << "127.0.0.1 localhost api.zavi.invalid assets.zavi.invalid artwork.vorn.invalid\n";
    const std::string script = "ip link set lo up && mount --bind '" + hosts.string() + "' /etc/hosts && { '" +
                               std::string(PELLOWYND_E2E_SILENT_SERVER) + "' 443 '" + accepted.string() +
                               "' & } && sleep 0.2 && exec '" +
                               (testing::installedPrefix() / "bin/pellowynd").string() + "'";
    app = desktop.launch({"--mount", "--net", "sh", "-c", script}, {}, "/usr/bin/unshare");
  } else {
    app = desktop.launch();
  }

  // Codex comes to the front: the first character by name, Mirelle Thornquist, stands in it.
  const auto codexWindow = desktop.openWindow(kCodexFrame);
  ASSERT_FALSE(codexWindow.id.empty());
  const auto frame = desktop.outerFrame(codexWindow.id);
  ASSERT_TRUE(frame.has_value());
  std::optional<QRect> panel;
  ASSERT_TRUE(waitUntil([&] { return (panel = characterPanelShowing(app->pid(), *frame, kNavy)).has_value(); },
                        20s))
      << desktop.logOf(*app);

  // In the management window's Character section the user clicks Sevrine Kael in the list.
  auto window = openManagementWindow(app->pid());
  ASSERT_TRUE(window.has_value()) << desktop.logOf(*app);
  keys("Tab Down");  // the sidebar's selected section, then the next one: Character
  QImage screen;
  // The list's names: lines of bright text that start at the same place, evenly spaced.
  std::vector<TextLine> rows;
  ASSERT_TRUE(waitUntil(
      [&] {
        screen = desktop.screenshot();
        rows = listRows(brightTextLines(screen, window->adjusted(0, 60, 0, 0)));
        return rows.size() >= 3;
      },
      10s))
      << "the names of the list";
  click({rows[1].left + 40, rows[1].y});
  EXPECT_TRUE(waitUntil(
      [&] {
        screen = desktop.screenshot();
        return areaOf(screen, *window, kViolet).has_value();
      },
      10s))
      << "the preview shows Sevrine";
  EXPECT_EQ(countPixels(screen, *window, kErrorRed, 20), 0) << "no character error";
  keepPicture(screen, *window, "management-character.png");

  // Back in Codex, Sevrine's sticker is where the character panel stands.
  const auto management = managementWindowInfo(app->pid());
  ASSERT_TRUE(management.has_value());
  ASSERT_TRUE(desktop.activate(codexWindow.id));
  ASSERT_TRUE(
      waitUntil([&] { return (panel = characterPanelShowing(app->pid(), *frame, kViolet)).has_value(); }, 20s))
      << desktop.logOf(*app);
  screen = desktop.screenshot();
  EXPECT_GE(countPixels(screen, *panel, kViolet), panel->width() * panel->height() / 20);
  EXPECT_EQ(countPixels(screen, *frame, kNavy), 0) << "Mirelle is gone";
  keepPicture(screen, *frame, "character-beside-window.png");

  // The Overview, the section above in the sidebar: a healthy status, nothing orange or red.
  ASSERT_TRUE(desktop.activate(management->id));
  keys("Up");
  EXPECT_TRUE(waitUntil(
      [&] {
        screen = desktop.screenshot();
        return countPixels(screen, *window, kHealthyGreen, 20) > 20;
      },
      10s))
      << "the status is healthy";
  EXPECT_EQ(countPixels(screen, *window, kWarningOrange, 20), 0);
  EXPECT_EQ(countPixels(screen, *window, kErrorRed, 20), 0);
  const QImage beforeSync = screen.copy(*window);

  // "Sync ZAVI", the third button after the sidebar in the Tab order: its answer shows below
  // the buttons at once, in the quiet colour of a sentence.
  keys("Tab Tab Tab space");
  const auto changedRows = [&] {
    screen = desktop.screenshot();
    const QImage afterSync = screen.copy(*window);
    int rows = 0;
    for (int y = 0; y < afterSync.height(); ++y) {
      bool changed = false;
      for (int x = 0; x < afterSync.width() && !changed; ++x) changed = afterSync.pixel(x, y) != beforeSync.pixel(x, y);
      rows += changed;
    }
    return rows;
  };
  EXPECT_TRUE(waitUntil([&] { return changedRows() > 8; }, 10s)) << "a line of text appeared";
  EXPECT_EQ(countPixels(screen, *window, kWarningOrange, 20), 0);
  EXPECT_EQ(countPixels(screen, *window, kErrorRed, 20), 0);
  keepPicture(screen, *window, "management-sync-not-configured.png");

  EXPECT_TRUE(app->running());
  if (isolated) {
    std::this_thread::sleep_for(1s);
    EXPECT_FALSE(fs::exists(accepted)) << "a connection reached a placeholder host";
  } else {
    RecordProperty("network", "not isolated: connections not counted (needs root)");
  }
}

// Without a tray host: a start at login opens no window; a start by hand opens the management
// window once in the login session, so the next start in that session opens none.
TEST_F(FirstStartE2eTest, WithoutATrayHostTheWindowOpensOnceASessionAndNeverAtLogin) {
  const auto quit = [&](testing::ProgramRun& run) {
    run.signal(SIGTERM);
    EXPECT_EQ(run.waitForExit(5s), std::optional<int>(0)) << desktop.logOf(run);
  };
  auto atLogin = desktop.launch({"--at-login"});
  std::this_thread::sleep_for(6s);  // twice the tray host's grace period
  ASSERT_TRUE(atLogin->running()) << desktop.logOf(*atLogin);
  EXPECT_FALSE(managementWindowOf(atLogin->pid()).has_value());
  quit(*atLogin);

  auto byHand = desktop.launch();
  EXPECT_TRUE(waitUntil([&] { return managementWindowOf(byHand->pid()).has_value(); }, 15s))
      << desktop.logOf(*byHand);
  quit(*byHand);

  auto again = desktop.launch();
  std::this_thread::sleep_for(6s);
  ASSERT_TRUE(again->running());
  EXPECT_FALSE(managementWindowOf(again->pid()).has_value());
  quit(*again);
}

}  // namespace
}  // namespace pellowynd
