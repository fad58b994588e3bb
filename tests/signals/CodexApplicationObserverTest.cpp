/*
 * Checks how the application observer turns workspace notifications into four published values:
 * running, frontmost, process id and active application. A fake workspace delivers the
 * notifications, and the observer applies them as jobs on a manual queue, so nothing changes until
 * the test runs that queue. start() reads the list of running applications and registers for
 * notifications, while stop() only ends the registrations.
 */
#include <gtest/gtest.h>

#include "signals/CodexApplicationObserver.h"
#include "support/FakeDesktop.h"
#include "support/ManualMainQueue.h"

namespace pellowynd {
namespace {

using testing::FakeWorkspace;
using N = WorkspaceSource::Notification;
using App = TovrelDesktopApplication;

const std::string kCodex = "com.openai.codex";
const std::string kClaude = "com.anthropic.claudefordesktop";

ApplicationSnapshot snap(std::optional<std::string> id, bool active, std::int32_t pid) {
  return {std::move(id), active, pid};
}

// Bundles the four values so that one comparison checks them together and none can be wrong
// unnoticed.
struct Published {
  bool running;
  bool frontmost;
  std::optional<std::int32_t> pid;
  std::optional<App> app;
  friend bool operator==(const Published&, const Published&) = default;
};

class ObserverTest : public ::testing::Test {
 protected:
  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  FakeWorkspace workspace;
  // The observer refers to the queue and the workspace, so it is declared after them and is
  // destroyed before them.
  CodexApplicationObserver observer{workspace, queue};
  int announcements = 0;
  // Declared last, so the subscription handle goes before the observer and the counter that its
  // callback increments.
  std::shared_ptr<void> token = observer.objectWillChange().subscribe([this] { ++announcements; });

  Published published() const {
    return {observer.isRunning(), observer.isFrontmost(), observer.processIdentifier(),
            observer.activeApplication()};
  }
  // Delivers the notification and runs the queued job at once. Tests that need the job to stay
  // pending call workspace.post themselves.
  void post(N n, const ApplicationSnapshot& s) {
    workspace.post(n, s);
    queue.runPending();
  }
};

TEST(TovrelDesktopApplication, BundleIdentifiersAndRawTextsMatchExactly) {
  EXPECT_EQ(tovrelDesktopApplicationFromBundleIdentifier(kCodex), App::codex);
  EXPECT_EQ(tovrelDesktopApplicationFromBundleIdentifier(kClaude), App::claude);
  // Identifiers are compared with regard to case, so a capital C is enough to make the application
  // unknown.
  EXPECT_EQ(tovrelDesktopApplicationFromBundleIdentifier("com.openai.Codex"), std::nullopt);
  EXPECT_EQ(tovrelDesktopApplicationFromBundleIdentifier(std::nullopt), std::nullopt);
  EXPECT_EQ(tovrelDesktopApplicationFromBundleIdentifier(""), std::nullopt);
  EXPECT_EQ(tovrelDesktopApplicationFromRawValue("claude"), App::claude);
  EXPECT_EQ(tovrelDesktopApplicationFromRawValue("Codex"), std::nullopt);
  EXPECT_EQ(rawValue(App::codex), "codex");
}

TEST_F(ObserverTest, StartWithCodexActivePublishesOnceAndRegistersFourNotifications) {
  workspace.running = {snap("org.other", false, 5), snap(kCodex, true, 42), snap(std::nullopt, false, 7)};
  observer.start();
  EXPECT_EQ(published(), (Published{true, true, 42, App::codex}));
  EXPECT_EQ(announcements, 4);  // all four values assigned, each announced
  EXPECT_EQ(workspace.registrationCount(), 4u);

  // With the list emptied, a second refresh would publish that nothing is running, so the
  // unchanged value shows that none took place.
  workspace.running.clear();
  observer.start();  // already started: neither refreshes nor registers again
  EXPECT_EQ(workspace.registrationCount(), 4u);
  EXPECT_TRUE(observer.isRunning());
}

TEST_F(ObserverTest, EventsAreAppliedOnALaterTurnOfTheMainQueue) {
  observer.start();
  workspace.post(N::didLaunch, snap(kCodex, true, 42));
  EXPECT_FALSE(observer.isRunning());
  queue.runPending();
  EXPECT_EQ(published(), (Published{true, true, 42, App::codex}));
}

TEST_F(ObserverTest, FocusMovesBetweenAppsAndAppsQuit) {
  workspace.running = {snap(kCodex, true, 42), snap(kClaude, false, 77)};
  observer.start();

  // Codex loses focus to an unsupported app: its deactivation is stored, the other app ignored.
  post(N::didDeactivate, snap(kCodex, false, 42));
  post(N::didActivate, snap("org.gnome.Terminal", true, 9));
  // Codex still runs, so its process id stays published although it is no longer frontmost and no
  // application is active.
  EXPECT_EQ(published(), (Published{true, false, 42, std::nullopt}));

  post(N::didActivate, snap(kCodex, true, 42));
  // No deactivation of Codex is posted here; the activation of Claude has to clear it.
  post(N::didActivate, snap(kClaude, true, 77));  // Codex's flag is cleared
  EXPECT_EQ(published(), (Published{true, true, 77, App::claude}));

  post(N::didActivate, snap(kCodex, true, 42));
  post(N::didTerminate, snap(kCodex, true, 42));  // the active Codex quits, Claude stays
  // Claude lost its active flag when Codex was activated again, so it is the remaining application
  // with pid 77 but does not become frontmost by itself.
  EXPECT_EQ(published(), (Published{true, false, 77, std::nullopt}));

  post(N::didTerminate, snap(kClaude, false, 77));
  EXPECT_EQ(published(), (Published{false, false, std::nullopt, std::nullopt}));
}

TEST_F(ObserverTest, ForeignOrAnonymousAppsPublishNothing) {
  observer.start();
  // Set back to zero so that only announcements caused by the three posts are counted.
  announcements = 0;
  post(N::didLaunch, snap(std::nullopt, true, 3));
  // This identifier begins with the one of Codex and shows that a matching prefix is not enough.
  post(N::didActivate, snap("com.openai.codex.helper", true, 4));
  post(N::didTerminate, snap("org.other", false, 5));
  EXPECT_EQ(announcements, 0);
  EXPECT_EQ(published(), (Published{false, false, std::nullopt, std::nullopt}));
}

TEST_F(ObserverTest, LaunchReportedInactiveIsRunningButNotFrontmost) {
  observer.start();
  post(N::didLaunch, snap(kClaude, false, 77));
  EXPECT_EQ(published(), (Published{true, false, 77, std::nullopt}));
}

TEST_F(ObserverTest, StopRemovesRegistrationsAndKeepsValues) {
  workspace.running = {snap(kCodex, true, 42)};
  observer.start();
  workspace.post(N::didTerminate, snap(kCodex, true, 42));  // queued before the stop
  observer.stop();
  EXPECT_EQ(workspace.registrationCount(), 0u);
  // The registrations are gone, so this notification adds no job. Running the queue applies the
  // one posted before stop().
  post(N::didTerminate, snap(kCodex, true, 42));
  EXPECT_EQ(published(), (Published{false, false, std::nullopt, std::nullopt}));  // queued job still applies
  observer.start();  // a new start refreshes from the provider
  EXPECT_EQ(published(), (Published{true, true, 42, App::codex}));
}

TEST(ObserverLifetime, QueuedEventOfAGoneObserverDoesNothing) {
  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  FakeWorkspace workspace;
  {
    CodexApplicationObserver observer{workspace, queue};
    observer.start();
    // The job is left in the queue on purpose, so that it outlives the observer at the end of the
    // block.
    workspace.post(N::didLaunch, snap(kCodex, true, 42));
  }
  EXPECT_EQ(workspace.registrationCount(), 0u);
  EXPECT_EQ(queue.runPending(), 1);  // runs, touches nothing (ASan would catch a use after free)
}

}  // namespace
}  // namespace pellowynd
