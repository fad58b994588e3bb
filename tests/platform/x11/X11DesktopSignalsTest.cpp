/*
 * Runs the X11 session, and the workspace, tracker and input classes built on it, against a real
 * Xvfb server. A test client plays the window manager: it creates windows and publishes the client
 * list and the active window, the session picks up the changes, and the observers report them
 * through a Qt-backed queue. Because this is asynchronous, the tests wait with spinUntil before
 * they check a result. The fixtures share one server, which main starts before any test runs, so
 * each test has to clear its windows away.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "core/support/Clock.h"
#include "platform/qt/QtMainQueue.h"
#include "platform/x11/X11AccessibilityClient.h"
#include "platform/x11/X11InputMonitor.h"
#include "platform/x11/X11Session.h"
#include "platform/x11/X11TestDesktop.h"
#include "platform/x11/X11WorkspaceSource.h"
#include "signals/CodexApplicationObserver.h"
#include "signals/CodexWindowTracker.h"
#include "signals/GlobalActivityMonitor.h"
#include "support/RecordingLogger.h"
#include "support/StandInProcess.h"
#include "support/TempDir.h"
#include "support/XvfbServer.h"

namespace pellowynd {
namespace {

using testing::spinUntil;
using N = WorkspaceSource::Notification;

// Points at a local of main and does not own it. It is null until main sets it, just before the
// tests run.
testing::XvfbServer* server = nullptr;

const std::string kCodex = "com.openai.codex";
const std::string kClaude = "com.anthropic.claudefordesktop";

// One notification as it arrived. The defaulted comparison lets whole vectors be compared, so
// order and number count as well as content.
struct Seen {
  N notification;
  ApplicationSnapshot snapshot;
  friend bool operator==(const Seen&, const Seen&) = default;
};

// Lets gtest print a mismatch readably. An active Codex shows as its notification number, then
// ":4242/com.openai.codex/1"; a missing bundle identifier shows as "-".
std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << static_cast<int>(s.notification) << ":" << s.snapshot.processIdentifier << "/"
             << s.snapshot.bundleIdentifier.value_or("-") << "/" << s.snapshot.isActive;
}

// A fresh desktop per test: the test's window-manager client and our session.
class X11Test : public ::testing::Test {
 protected:
  // The window manager role is taken before the session connects, and the last wait ends once the
  // session has noticed it. A failed ASSERT leaves only this function, so the derived fixtures
  // must check for a skip or failure before they use the session.
  void SetUp() override {
    PELLOWYND_REQUIRE_X(*server);
    desktop = std::make_unique<testing::X11TestDesktop>();
    ASSERT_TRUE(desktop->ok());
    desktop->becomeWindowManager();
    session = std::make_unique<X11Session>(logger);
    ASSERT_TRUE(session->isConnected());
    ASSERT_TRUE(spinUntil([&] { return session->ewmhSupported(); }));
  }
  // The server outlives the test, so the list and the active window are emptied before the windows
  // are destroyed; otherwise the next test would start with stale ones. The desktop is null when
  // SetUp stopped early.
  void TearDown() override {
    if (desktop) {
      desktop->setClientList({});
      desktop->setActive(XCB_WINDOW_NONE);
      for (auto w : windows) desktop->destroyWindow(w);
    }
  }

  // Does what a window manager does when a window appears: adds it to the published list, then
  // gives it the focus if asked. The pid is only what the window claims, so most tests use a
  // made-up number. The window is remembered for quit and TearDown.
  xcb_window_t launch(std::int32_t pid, const std::string& instance, const std::string& cls, bool activate,
                      int x = 100, int y = 50, const std::string& gtk = {}) {
    const auto window = desktop->createWindow({pid, instance, cls, gtk, x, y, 800, 600});
    windows.push_back(window);
    desktop->setClientList(windows);
    if (activate) desktop->setActive(window);
    return window;
  }
  // The window leaves the list before it is destroyed, so the list never names a dead window.
  // Erasing it from windows also keeps TearDown from destroying it again.
  void quit(xcb_window_t window) {
    std::erase(windows, window);
    desktop->setClientList(windows);
    desktop->destroyWindow(window);
  }

  // Members are destroyed in reverse order, after those of the derived fixtures. The logger and
  // the queue come first so that they outlive the session and the observers that use them.
  testing::RecordingLogger logger;
  QtMainQueue queue;
  std::unique_ptr<testing::X11TestDesktop> desktop;
  std::unique_ptr<X11Session> session;
  std::vector<xcb_window_t> windows;
};

class X11WorkspaceTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    // The base SetUp may have skipped or failed, and then there is no session to dereference.
    if (IsSkipped() || HasFatalFailure()) return;
    source = std::make_unique<X11WorkspaceSource>(*session);
    for (const auto n : {N::didLaunch, N::didTerminate, N::didActivate, N::didDeactivate}) {
      // The kind is captured by value because the loop variable is gone by the time a notification
      // arrives. All four kinds go into one vector, which keeps their order relative to each
      // other.
      tokens.push_back(source->observe(n, [this, n](const ApplicationSnapshot& s) {
        seen.push_back({n, s});
      }));
    }
    observer = std::make_unique<CodexApplicationObserver>(*source, queue);
    observer->start();
  }
  // Waits for the expected notifications, then proves no others follow: a marker app launched
  // afterwards is seen only after everything the earlier change caused.
  void expectSeen(const std::vector<Seen>& expected) {
    // Process id 9999 is reserved for the marker, so no test may use it for an app of its own.
    const auto isMarker = [](const Seen& s) { return s.snapshot.processIdentifier == 9999; };
    const auto marker = launch(9999, "marker", "Marker", false);
    ASSERT_TRUE(spinUntil([&] { return std::any_of(seen.begin(), seen.end(), isMarker); }));
    // Only the marker's entries are dropped. What remains must equal the expected list exactly, so
    // an extra or reordered notification fails.
    std::erase_if(seen, isMarker);
    EXPECT_EQ(seen, expected);
    seen.clear();
    // The marker's own termination serves as a second marker: anything else that arrived up to
    // then is an unexpected late notification. The final clear lets the next call start from an
    // empty record.
    quit(marker);
    ASSERT_TRUE(spinUntil([&] { return std::any_of(seen.begin(), seen.end(), isMarker); }));
    std::erase_if(seen, isMarker);
    EXPECT_EQ(seen, std::vector<Seen>{});
    seen.clear();
  }

  std::unique_ptr<X11WorkspaceSource> source;
  std::vector<std::unique_ptr<WorkspaceSource::Registration>> tokens;
  std::unique_ptr<CodexApplicationObserver> observer;
  std::vector<Seen> seen;
};

TEST_F(X11WorkspaceTest, SupportedAppLaunchesActivatesLosesFocusAndQuits) {
  EXPECT_FALSE(observer->isRunning());

  const auto codex = launch(4242, "codex", kCodex, true);
  expectSeen({{N::didLaunch, {kCodex, true, 4242}}, {N::didActivate, {kCodex, true, 4242}}});
  EXPECT_TRUE(spinUntil([&] { return observer->isFrontmost(); }));
  EXPECT_EQ(observer->activeApplication(), TovrelDesktopApplication::codex);
  EXPECT_EQ(observer->processIdentifier(), 4242);

  // A second window of the same app, taking the focus: no launch, no activation.
  const auto second = launch(4242, "codex", kCodex, true, 300, 300);
  expectSeen({});

  const auto terminal = launch(5151, "xterm", "XTerm", true);
  // A newcomer that takes the focus is announced first, then the old app loses the focus, then the
  // new one gains it. With no supported identity the name is the instance "xterm", not the class
  // "XTerm".
  expectSeen({{N::didLaunch, {"xterm", true, 5151}},
              {N::didDeactivate, {kCodex, false, 4242}},
              {N::didActivate, {"xterm", true, 5151}}});
  EXPECT_TRUE(spinUntil([&] { return !observer->isFrontmost(); }));
  EXPECT_TRUE(observer->isRunning());
  // In the background the observer still knows the Codex process, while activeApplication is empty
  // because it describes only the frontmost app.
  EXPECT_EQ(observer->processIdentifier(), 4242);
  EXPECT_EQ(observer->activeApplication(), std::nullopt);

  // The focus returns to the first window, not the second that last had it. Activation goes by
  // process, so either window would do.
  desktop->setActive(codex);
  expectSeen({{N::didDeactivate, {"xterm", false, 5151}}, {N::didActivate, {kCodex, true, 4242}}});
  EXPECT_TRUE(spinUntil([&] { return observer->isFrontmost(); }));

  // One window closes: the app still runs. Then the last one.
  quit(second);
  expectSeen({});
  // The focus moves away first, so that closing the last Codex window gives a termination alone,
  // with isActive false and no deactivation mixed in.
  desktop->setActive(terminal);
  expectSeen({{N::didDeactivate, {kCodex, false, 4242}}, {N::didActivate, {"xterm", true, 5151}}});
  quit(codex);
  expectSeen({{N::didTerminate, {kCodex, false, 4242}}});
  EXPECT_TRUE(spinUntil([&] { return !observer->isRunning(); }));
  EXPECT_EQ(observer->processIdentifier(), std::nullopt);
}

TEST_F(X11WorkspaceTest, IdentityFromTheApplicationIdAndAlreadyRunningAppsAtStart) {
  // The instance and class say only "claude" and "Claude"; the supported identity comes from the
  // GTK application id and takes precedence.
  launch(7373, "claude", "Claude", true, 10, 10, kClaude);
  expectSeen({{N::didLaunch, {kClaude, true, 7373}}, {N::didActivate, {kClaude, true, 7373}}});
  EXPECT_TRUE(spinUntil([&] { return observer->activeApplication() == TovrelDesktopApplication::claude; }));

  // A new observer sees the running app through its first refresh.
  CodexApplicationObserver late(*source, queue);
  // No wait is needed after this call: the checks below hold as soon as start returns.
  late.start();
  EXPECT_TRUE(late.isFrontmost());
  EXPECT_EQ(late.processIdentifier(), 7373);

  // A window without a process id is no application; the desktop-file id also names the app.
  const auto anonymous = desktop->createWindow({0, "codex", kCodex, {}, 0, 0, 100, 100}, false);
  // Its class names Codex, so only the missing process id can keep this window from counting as an
  // app.
  desktop->removeProperty(anonymous, "_NET_WM_PID");
  const auto kde = desktop->createWindow({6161, "x", "X", {}, 0, 0, 100, 100}, false);
  desktop->setText(kde, "_KDE_NET_WM_DESKTOP_FILE", kCodex);
  // These windows did not go through launch, so they are added by hand. Otherwise the marker's
  // launch in expectSeen would publish a list without them, and TearDown would leave them behind.
  windows.push_back(anonymous);
  windows.push_back(kde);
  desktop->setClientList(windows);
  desktop->setActive(anonymous);
  // The focus goes to a window that belongs to no app, so Claude is deactivated and nothing is
  // activated in its place.
  expectSeen({{N::didLaunch, {kCodex, false, 6161}}, {N::didDeactivate, {kClaude, false, 7373}}});
  desktop->setActive(kde);
  EXPECT_TRUE(spinUntil([&] { return observer->isFrontmost() && observer->processIdentifier() == 6161; }));
  EXPECT_EQ(observer->activeApplication(), TovrelDesktopApplication::codex);

  // Letter case matters: "Com.OpenAI.Codex" is not supported.
  launch(8080, "x", "Com.OpenAI.Codex", true);
  // The newcomer takes the focus without being recognised, so nothing supported is frontmost. The
  // observer still runs because the earlier windows remain open.
  EXPECT_TRUE(spinUntil([&] { return !observer->isFrontmost(); }));
  EXPECT_TRUE(observer->isRunning());
}

TEST_F(X11WorkspaceTest, LinuxBuildsByTheirClassButNeverABrowsersWindowOfTheSameClass) {
  testing::TempDir folder;
  // chromium --app=https://chatgpt.com --class=ChatGPT: the same class, from a browser's process.
  testing::StandInProcess browser(folder / "chromium/chromium");
  // This has to be a real process, because the window's properties match the official package and
  // only the executable behind the pid tells them apart. The snapshot keeps the plain name
  // "chatgpt", and the observer ignores it.
  launch(browser.pid(), "chatgpt", "ChatGPT", true);
  expectSeen(
      {{N::didLaunch, {"chatgpt", true, browser.pid()}}, {N::didActivate, {"chatgpt", true, browser.pid()}}});
  EXPECT_FALSE(observer->isRunning());

  // The official package: /usr/lib/chatgpt/ChatGPT, WM_CLASS ("chatgpt", "ChatGPT").
  testing::StandInProcess codex(folder / "chatgpt/ChatGPT");
  launch(codex.pid(), "chatgpt", "ChatGPT", true);
  // Same instance and class as before, but now the executable is chatgpt/ChatGPT, so the snapshot
  // carries the Codex id. The two processes are separate apps, and the focus passes from one to
  // the other.
  expectSeen({{N::didLaunch, {kCodex, true, codex.pid()}},
              {N::didDeactivate, {"chatgpt", false, browser.pid()}},
              {N::didActivate, {kCodex, true, codex.pid()}}});
  EXPECT_TRUE(spinUntil([&] { return observer->activeApplication() == TovrelDesktopApplication::codex; }));
}

TEST_F(X11WorkspaceTest, AProcessThatNamesASupportedAppLaterIsAnnouncedThen) {
  // The process's first window carries another identity; a later window names Codex. To the
  // observer that is another application: the old one goes, Codex arrives (and is frontmost,
  // because the process holds the focus).
  launch(6262, "helper", "Helper", true);
  expectSeen({{N::didLaunch, {"helper", true, 6262}}, {N::didActivate, {"helper", true, 6262}}});
  const auto codex = launch(6262, "codex", kCodex, false);
  // The termination still says active, since the process held the focus when its old identity
  // ended. The new window never took the focus itself; the activation follows from the shared pid.
  expectSeen({{N::didTerminate, {"helper", true, 6262}},
              {N::didLaunch, {kCodex, true, 6262}},
              {N::didActivate, {kCodex, true, 6262}}});
  EXPECT_TRUE(spinUntil([&] { return observer->isFrontmost(); }));
  EXPECT_EQ(observer->activeApplication(), TovrelDesktopApplication::codex);
  EXPECT_EQ(observer->processIdentifier(), 6262);

  // The Codex window closes while the other stays: Codex is gone although the process runs.
  quit(codex);
  // The change runs in reverse: the remaining window gives the process its old identity back,
  // again as a termination, a launch and an activation.
  expectSeen({{N::didTerminate, {kCodex, true, 6262}},
              {N::didLaunch, {"helper", true, 6262}},
              {N::didActivate, {"helper", true, 6262}}});
  EXPECT_TRUE(spinUntil([&] { return !observer->isRunning(); }));
}

class X11TrackerTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    client = std::make_unique<X11AccessibilityClient>(*session);
    // The desktop height is passed as a function, so the tracker can ask for the current value
    // whenever it flips y.
    tracker = std::make_unique<CodexWindowTracker>(*client, queue, [this] { return session->desktopTop(); });
    // The frame is read in a posted task and not in the notice itself, so that frames records the
    // value after the change has been made.
    token = tracker->objectWillChange().subscribe(
        [this] { queue.post([this] { frames.push_back(tracker->focusedWindowFrame()); }); });
  }
  // Stops any earlier observation before the pid changes, then starts on the new one.
  void track(std::int32_t pid) {
    tracker->stop();
    tracker->setPid(pid);
    tracker->updateObservation();
  }
  // Returns at once if the frame already has this value, so a test must expect something different
  // from the current frame to prove a change. nullopt waits for the frame to go away.
  bool frameBecomes(std::optional<Rect> expected) {
    return spinUntil([&] { return tracker->focusedWindowFrame() == expected; });
  }

  std::unique_ptr<X11AccessibilityClient> client;
  std::unique_ptr<CodexWindowTracker> tracker;
  std::shared_ptr<void> token;
  std::vector<std::optional<Rect>> frames;
};

TEST_F(X11TrackerTest, WindowMovesResizesMinimisesRestoresAndChangesFocus) {
  // The expected y values below are computed from this height, so another screen size would make
  // them meaningless.
  ASSERT_EQ(session->desktopTop(), 1080);
  const auto codex = launch(4242, "codex", kCodex, true);
  // The extents are left, right, top and bottom. Client (100, 50) of 800 x 600 becomes x 100 - 2 =
  // 98, top 50 - 20 = 30, width 800 + 4 = 804 and height 600 + 22 = 622. Flipped, y is 1080 - 30 -
  // 622 = 428.
  desktop->setFrameExtents(codex, 2, 2, 20, 2);
  desktop->sync();
  track(4242);
  EXPECT_EQ(tracker->authorizationStatus(), AccessibilityAuthorizationStatus::authorized);
  // Client at (100, 50) 800 x 600 with its frame around it, y flipped on a 1080-high screen.
  EXPECT_TRUE(frameBecomes(Rect{{98, 1080 - 30 - 622}, {804, 622}}));
  EXPECT_FALSE(tracker->isMinimized());

  desktop->move(codex, 400, 200);
  EXPECT_TRUE(frameBecomes(Rect{{398, 1080 - 180 - 622}, {804, 622}}));
  // The top edge stays at 180, but y is measured from the bottom, so a window 200 lower moves it
  // from 278 to 478.
  desktop->resize(codex, 500, 400);
  EXPECT_TRUE(frameBecomes(Rect{{398, 1080 - 180 - 422}, {504, 422}}));

  // A hidden window has no frame at all, rather than its last one; unhiding brings the same frame
  // back.
  desktop->setHidden(codex, true);
  EXPECT_TRUE(frameBecomes(std::nullopt));
  EXPECT_TRUE(tracker->isMinimized());
  desktop->setHidden(codex, false);
  EXPECT_TRUE(frameBecomes(Rect{{398, 1080 - 180 - 422}, {504, 422}}));
  EXPECT_FALSE(tracker->isMinimized());

  // Another window of the app takes the focus; the first one's moves no longer count.
  const auto second = launch(4242, "codex", kCodex, true, 10, 20);
  EXPECT_TRUE(frameBecomes(Rect{{10, 1080 - 20 - 600}, {800, 600}}));
  // The old window is moved before the new one, so a tracker still following it would show a frame
  // at x 0 - 2 = -2. The second window has no frame extents, so its frame is the client area.
  desktop->move(codex, 0, 0);
  desktop->move(second, 30, 40);
  EXPECT_TRUE(frameBecomes(Rect{{30, 1080 - 40 - 600}, {800, 600}}));

  // Focus goes to another app: the app's focused window stays the one it last had.
  launch(5151, "xterm", "XTerm", true);
  desktop->move(second, 60, 40);
  EXPECT_TRUE(frameBecomes(Rect{{60, 1080 - 40 - 600}, {800, 600}}));

  // The app's windows all close: no frame, minimised.
  quit(second);
  quit(codex);
  EXPECT_TRUE(frameBecomes(std::nullopt));
  EXPECT_TRUE(tracker->isMinimized());
}

TEST_F(X11TrackerTest, OneMoveGivesOnePublishedFrame) {
  const auto codex = launch(4242, "codex", kCodex, true);
  track(4242);
  ASSERT_TRUE(frameBecomes(Rect{{100, 430}, {800, 600}}));
  // The condition is never true, so this just waits while events are handled. Announcements left
  // over from the start are then in before frames is cleared, and do not count towards the move.
  spinUntil([] { return false; }, 100);
  frames.clear();
  desktop->move(codex, 120, 50);
  ASSERT_TRUE(frameBecomes(Rect{{120, 430}, {800, 600}}));
  spinUntil([] { return false; }, 200);  // room for any further (spurious) refresh
  // One refresh assigns the minimised flag and the frame: two announcements, one frame value.
  EXPECT_LE(frames.size(), 2u);
  for (const auto& frame : frames) EXPECT_EQ(frame, (Rect{{120, 430}, {800, 600}}));
}

TEST_F(X11TrackerTest, WithoutAnEwmhWindowManagerTheTrackerIsNotTrusted) {
  launch(4242, "codex", kCodex, true);
  track(4242);
  ASSERT_EQ(tracker->authorizationStatus(), AccessibilityAuthorizationStatus::authorized);
  desktop->retireWindowManager();
  ASSERT_TRUE(spinUntil([&] { return !session->ewmhSupported(); }));
  // The session has noticed the loss, but the test asks for a new observation itself; the status
  // and the frame are checked right after it.
  tracker->updateObservation();
  EXPECT_EQ(tracker->authorizationStatus(), AccessibilityAuthorizationStatus::denied);
  EXPECT_EQ(tracker->focusedWindowFrame(), std::nullopt);
  desktop->becomeWindowManager();
  // The returning window manager publishes the list and the focus again, so that the session finds
  // the Codex window, the only one in windows.
  desktop->setClientList(windows);
  desktop->setActive(windows.front());
  ASSERT_TRUE(spinUntil([&] { return session->ewmhSupported(); }));
  tracker->updateObservation();
  EXPECT_EQ(tracker->authorizationStatus(), AccessibilityAuthorizationStatus::authorized);
  EXPECT_TRUE(frameBecomes(Rect{{100, 430}, {800, 600}}));
}

class X11InputTest : public X11Test {
 protected:
  void SetUp() override {
    X11Test::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    input = std::make_unique<X11InputMonitor>(*session);
    // The frontmost check reads the fixture's flag at each call, so a test can switch it while the
    // monitor runs.
    monitor = std::make_unique<GlobalActivityMonitor>(
        *input, queue, [this](const ActivitySample& s) { samples.push_back(s); },
        [this] { return frontmost; });
    monitor->start();
    ASSERT_TRUE(monitor->isInstalled());
    // Fixes the pointer, so that the press location expected in the tests is known.
    ASSERT_EQ(testing::run("xdotool mousemove 300 200"), 0);
  }
  // A key press as a marker: once its sample is in, every earlier event has been handled.
  std::vector<ActivitySample> samplesUpToMarker() {
    // The marker counts only while frontmost is true; otherwise its key press gives no sample and
    // the wait runs out.
    EXPECT_EQ(testing::run("xdotool key b"), 0);
    EXPECT_TRUE(spinUntil(
        [&] { return !samples.empty() && samples.back().type == ActivitySample::EventType::keyDown; }));
    auto result = samples;
    // Drops the marker's own sample, so an empty result means the earlier input gave nothing.
    if (!result.empty()) result.pop_back();
    samples.clear();
    return result;
  }
  // A round trip on our connection: every event the server made before it is now queued for us,
  // and pump() hands it to the monitors.
  void settle() {
    session->pointerLocation();
    session->pump();
    // Runs what the monitors posted to the queue, so that their effects are in place on return.
    QCoreApplication::processEvents();
  }

  std::unique_ptr<X11InputMonitor> input;
  std::unique_ptr<GlobalActivityMonitor> monitor;
  std::vector<ActivitySample> samples;
  bool frontmost = true;
};

TEST_F(X11InputTest, ButtonAndKeyPressesGiveSamples) {
  // Read from the clock before the first press; with the reading taken after each sample it
  // brackets the timestamp, which shows that samples use uptime and not X server time.
  const double before = SystemClock().uptime();
  // Buttons 4 to 7 are left out because X uses them for scrolling; the next test covers them.
  for (const char* button : {"1", "2", "3", "8"}) {
    SCOPED_TRACE(button);
    ASSERT_EQ(testing::run(std::string("xdotool click ") + button), 0);
    ASSERT_TRUE(spinUntil([&] { return !samples.empty(); }));
    // A click is a press and a release, and exactly one sample shows that the release gives none.
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(samples[0].type, ActivitySample::EventType::mouseDown);
    EXPECT_EQ(samples[0].cursorLocation, (Point{300, 1080 - 200}));
    EXPECT_GE(samples[0].timestamp, before);
    EXPECT_LE(samples[0].timestamp, SystemClock().uptime());
    samples.clear();
  }
  ASSERT_EQ(testing::run("xdotool key a"), 0);
  ASSERT_TRUE(spinUntil([&] { return !samples.empty(); }));
  EXPECT_EQ(samples[0].type, ActivitySample::EventType::keyDown);
  // A key press carries no location, although the pointer position is known.
  EXPECT_EQ(samples[0].cursorLocation, std::nullopt);
}

TEST_F(X11InputTest, ScrollModifiersAndBackgroundInputGiveNothing) {
  ASSERT_EQ(testing::run("xdotool click 4 click 5 click 6 click 7 key shift key ctrl key alt key super"), 0);
  EXPECT_TRUE(samplesUpToMarker().empty());
  frontmost = false;
  ASSERT_EQ(testing::run("xdotool click 1 key a"), 0);
  // Must come before the flag is set back. Otherwise input still on its way would be judged as
  // frontmost and give samples.
  settle();
  frontmost = true;
  EXPECT_TRUE(samplesUpToMarker().empty());
}

TEST_F(X11InputTest, MonitorsShareOneRootSelection) {
  std::vector<ActivitySample> other;
  // Both monitors use the same input object but have their own handler and frontmost check, so one
  // press must reach both.
  GlobalActivityMonitor second(
      *input, queue, [&](const ActivitySample& s) { other.push_back(s); }, [] { return true; });
  second.start();
  ASSERT_TRUE(second.isInstalled());
  ASSERT_EQ(testing::run("xdotool click 1"), 0);
  ASSERT_TRUE(spinUntil([&] { return !samples.empty() && !other.empty(); }));
  monitor->stop();  // the other monitor keeps receiving
  // Removes the sample of the first click, so the wait below can only be met by the new one.
  other.clear();
  ASSERT_EQ(testing::run("xdotool click 3"), 0);
  EXPECT_TRUE(spinUntil([&] { return !other.empty(); }));
  second.stop();
  monitor->start();
  // The first click is still recorded here, so without this the last wait would pass even if the
  // restarted monitor received nothing.
  samples.clear();
  ASSERT_EQ(testing::run("xdotool key a"), 0);
  EXPECT_TRUE(spinUntil([&] { return !samples.empty(); }));
}

// Every class must cope with a session that never connected: constructing and starting them is
// harmless, and they report not running, denied, not installed and no pointer. No server is
// required, so this test also runs where the others are skipped.
TEST(X11WithoutServer, NothingRunsNothingIsTrustedNoInput) {
  testing::RecordingLogger logger;
  QtMainQueue queue;
  X11Session session(logger, std::string(":4093"));  // no server listens there
  EXPECT_FALSE(session.isConnected());
  X11WorkspaceSource source(session);
  CodexApplicationObserver observer(source, queue);
  observer.start();
  EXPECT_FALSE(observer.isRunning());
  X11AccessibilityClient client(session);
  CodexWindowTracker tracker(client, queue, [&] { return session.desktopTop(); });
  tracker.setPid(4242);
  tracker.updateObservation();
  EXPECT_EQ(tracker.authorizationStatus(), AccessibilityAuthorizationStatus::denied);
  X11InputMonitor input(session);
  GlobalActivityMonitor monitor(
      input, queue, [](const ActivitySample&) {}, [] { return true; });
  monitor.start();
  EXPECT_FALSE(monitor.isInstalled());
  EXPECT_EQ(input.pointerLocation(), std::nullopt);
}

TEST(X11LostServer, LossIsReportedOnceAndTheAppsGo) {
  PELLOWYND_REQUIRE_X(*server);
  testing::RecordingLogger logger;
  QtMainQueue queue;
  // A separate server, because this test kills it and the shared one must survive for the other
  // tests.
  auto second = std::make_unique<testing::XvfbServer>();  // DISPLAY points at it while it lives
  PELLOWYND_REQUIRE_X(*second);
  auto desktop = std::make_unique<testing::X11TestDesktop>();
  ASSERT_TRUE(desktop->ok());
  desktop->becomeWindowManager();
  // The display is named outright, while the test desktop above is given none and relies on
  // DISPLAY.
  X11Session session(logger, second->display());
  X11WorkspaceSource source(session);
  CodexApplicationObserver observer(source, queue);
  observer.start();
  const auto window = desktop->createWindow({4242, "codex", kCodex, {}, 0, 0, 300, 200});
  desktop->setClientList({window});
  desktop->setActive(window);
  ASSERT_TRUE(spinUntil([&] { return observer.isFrontmost(); }));

  // The test's own client goes before its server, so the session is the one left to meet the lost
  // connection.
  desktop.reset();
  second.reset();
  ASSERT_TRUE(spinUntil([&] { return !session.isConnected(); }));
  // No window was closed properly here. The lost connection alone has to make the running app go
  // away.
  EXPECT_TRUE(spinUntil([&] { return !observer.isRunning(); }));
  EXPECT_FALSE(session.ewmhSupported());
  X11AccessibilityClient client(session);
  EXPECT_FALSE(client.isProcessTrusted(false));
  // The wait gives repeated attempts time to log, so the count below shows that they stay quiet.
  // Only warnings count, and there must be exactly one.
  spinUntil([] { return false; }, 1500);  // a retry or two against the dead display
  const auto lines = logger.lines();
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.level == LogLevel::warning; }),
      1);
}

}  // namespace
}  // namespace pellowynd

// The Qt application must exist before any test pumps events. The server is a local, so it lives
// until every test has finished and ends when main returns.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  pellowynd::testing::XvfbServer xvfb;
  pellowynd::server = &xvfb;
  return RUN_ALL_TESTS();
}
