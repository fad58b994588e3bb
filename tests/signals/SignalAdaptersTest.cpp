// The adapters that put the desktop signals behind the core's service interfaces, each against
// its real signal object, a fake desktop and a manual main queue.
#include <gtest/gtest.h>

#include <chrono>

#include "signals/DefaultApplicationObserver.h"
#include "signals/DefaultGoalObserver.h"
#include "signals/DefaultInteractionEvents.h"
#include "signals/DefaultWindowTracker.h"
#include "signals/SqliteTestDatabase.h"
#include "support/FakeDesktop.h"
#include "support/InboxMainQueue.h"
#include "support/ManualMainQueue.h"
#include "support/RecordingLogger.h"
#include "support/SteppedMainQueue.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::FakeAccessibility;
using testing::FakeInput;
using testing::FakeWorkspace;
using testing::ManualClock;
using testing::ManualMainQueue;
using Notification = WorkspaceSource::Notification;

const ApplicationSnapshot codex{"com.openai.codex", true, 4242};

class ApplicationObserverAdapter : public ::testing::Test {
 protected:
  ManualClock clock;
  ManualMainQueue queue{clock};
  FakeWorkspace workspace;
  DefaultApplicationObserver adapter{workspace, queue};
};

TEST_F(ApplicationObserverAdapter, ChangesArriveALaterTurnWithTheNewValuesInPlace) {
  workspace.running = {codex};
  std::vector<std::pair<bool, std::optional<std::int32_t>>> seen;
  adapter.start([&] { seen.emplace_back(adapter.isRunning(), adapter.processIdentifier()); });
  EXPECT_EQ(workspace.registrationCount(), 4u);
  EXPECT_TRUE(adapter.isRunning());  // refreshed from the running apps at the start
  EXPECT_EQ(adapter.activeApplication(), TovrelDesktopApplication::codex);
  queue.runPending();
  seen.clear();

  workspace.post(Notification::didTerminate, codex);
  EXPECT_TRUE(seen.empty());  // never inside the announcement
  queue.runPending();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (std::pair<bool, std::optional<std::int32_t>>{false, std::nullopt}));
}

TEST_F(ApplicationObserverAdapter, StopRemovesEverythingAndAStartAfterItRegistersAgain) {
  int changes = 0;
  adapter.start([&] { ++changes; });
  queue.runPending();
  changes = 0;
  workspace.post(Notification::didLaunch, codex);  // an announcement queued before the stop
  adapter.stop();
  queue.runPending();
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(workspace.registrationCount(), 0u);

  adapter.start([&] { ++changes; });
  EXPECT_EQ(workspace.registrationCount(), 4u);
  queue.runPending();
  changes = 0;
  workspace.post(Notification::didActivate, ApplicationSnapshot{"com.openai.codex", true, 77});
  queue.runPending();
  EXPECT_GE(changes, 1);
  EXPECT_EQ(adapter.processIdentifier(), 77);
}

class WindowTrackerAdapter : public ::testing::Test {
 protected:
  WindowTrackerAdapter() {
    ax.windows[7] = {Point{100, 50}, Size{800, 600}, 0.0};
    ax.focused = FakeAccessibility::window(7);
  }
  ManualClock clock;
  ManualMainQueue queue{clock};
  FakeAccessibility ax;
  DefaultWindowTracker adapter{ax, queue, [] { return 1080.0; }};
};

TEST_F(WindowTrackerAdapter, StartingTwiceLeavesOneTimerAndOneSubscription) {
  int changes = 0;
  adapter.start(4242, [&] { ++changes; });
  adapter.start(4242, [&] { ++changes; });
  EXPECT_EQ(queue.activeTimers(), 1u);
  queue.runPending();
  EXPECT_EQ(adapter.authorizationStatus(), AccessibilityAuthorizationStatus::authorized);
  EXPECT_EQ(adapter.focusedWindowFrame(), (Rect{{100, 430}, {800, 600}}));

  changes = 0;
  int announcements = 0;
  const auto counter = adapter.tracker().objectWillChange().subscribe([&] { ++announcements; });
  ax.windows[7].position = Point{120, 50};
  ax.fire(AccessibilityEvent::windowMoved);
  queue.runPending();
  EXPECT_GE(announcements, 1);
  EXPECT_EQ(changes, announcements);  // one delivery per announcement, not two
  EXPECT_EQ(adapter.focusedWindowFrame(), (Rect{{120, 430}, {800, 600}}));
}

TEST_F(WindowTrackerAdapter, APermissionGrantedLaterTakesEffectAtTheNextSecondAndStopEndsTheChecks) {
  ax.trusted = false;
  adapter.start(4242, [] {});
  queue.runPending();
  EXPECT_EQ(adapter.authorizationStatus(), AccessibilityAuthorizationStatus::denied);
  ax.trusted = true;
  queue.advance(0.9);
  EXPECT_EQ(adapter.authorizationStatus(), AccessibilityAuthorizationStatus::denied);
  queue.advance(0.1);
  EXPECT_EQ(adapter.authorizationStatus(), AccessibilityAuthorizationStatus::authorized);

  adapter.stop();
  EXPECT_EQ(queue.activeTimers(), 0u);
  EXPECT_EQ(adapter.authorizationStatus(), AccessibilityAuthorizationStatus::unknown);
  const int calls = ax.calls;
  queue.advance(5);
  EXPECT_EQ(ax.calls, calls);
}

TEST(WindowTrackerAdapterStepped, AReCheckQueuedBeforeTheStopDoesNothing) {
  testing::SteppedMainQueue queue;
  FakeAccessibility ax;
  DefaultWindowTracker adapter{ax, queue, [] { return 1080.0; }};
  adapter.start(4242, [] {});
  queue.runPending();
  queue.tick();  // the one-second re-check is queued
  adapter.stop();
  const int calls = ax.calls;
  queue.runPending();
  EXPECT_EQ(ax.calls, calls);
  EXPECT_EQ(adapter.authorizationStatus(), AccessibilityAuthorizationStatus::unknown);
}

TEST(InteractionEventsAdapter, IdleThenAKeyPressResumesAndTheNextIdleNeedsAFullThreshold) {
  ManualClock clock;
  ManualMainQueue queue{clock};
  FakeInput input;
  DefaultInteractionEvents adapter{input, queue, clock, [] { return true; }};
  std::vector<ActivitySample::EventType> activity;
  std::vector<double> idles;
  int ticks = 0;
  adapter.start(
      300, [&](const ActivitySample& sample) { activity.push_back(sample.type); },
      [&] { idles.push_back(clock.uptime()); }, [&] { ++ticks; });
  const double started = clock.uptime();

  queue.advance(299.9);
  EXPECT_TRUE(idles.empty());
  queue.advance(0.25);
  ASSERT_EQ(idles.size(), 1u);  // the first tick at least 300 s after the start
  EXPECT_GE(idles[0] - started, 300.0);
  EXPECT_LT(idles[0] - started, 300.25);
  EXPECT_GE(ticks, 1199);

  queue.advance(100);  // idle is reported once per period
  EXPECT_EQ(idles.size(), 1u);

  input.press({InputEvent::Kind::keyDown, clock.uptime()});
  queue.runPending();
  input.press({InputEvent::Kind::keyDown, clock.uptime()});
  queue.runPending();
  EXPECT_EQ(activity, (std::vector<ActivitySample::EventType>{ActivitySample::EventType::activityResumed,
                                                              ActivitySample::EventType::keyDown}));
  const double lastInput = clock.uptime();
  queue.advance(299.5);
  EXPECT_EQ(idles.size(), 1u);
  queue.advance(0.75);
  ASSERT_EQ(idles.size(), 2u);
  EXPECT_GE(idles[1] - lastInput, 300.0);
}

TEST(InteractionEventsAdapter, NoIdleWithoutAnInstalledMonitorAndOneMonitorAfterTwoStarts) {
  ManualClock clock;
  ManualMainQueue queue{clock};
  FakeInput input;
  input.refuse = true;
  DefaultInteractionEvents adapter{input, queue, clock, [] { return true; }};
  int idles = 0;
  int ticks = 0;
  adapter.start(
      1, [](const ActivitySample&) {}, [&] { ++idles; }, [&] { ++ticks; });
  queue.advance(10);
  EXPECT_FALSE(adapter.isMonitorInstalled());
  EXPECT_EQ(idles, 0);
  EXPECT_GT(ticks, 0);  // the tick itself still runs

  input.refuse = false;
  adapter.start(
      1, [](const ActivitySample&) {}, [&] { ++idles; }, [&] { ++ticks; });
  adapter.start(
      1, [](const ActivitySample&) {}, [&] { ++idles; }, [&] { ++ticks; });
  EXPECT_EQ(queue.activeTimers(), 1u);
  EXPECT_TRUE(input.installed());
  queue.advance(1.25);
  EXPECT_EQ(idles, 1);

  adapter.stop();
  EXPECT_FALSE(input.installed());
  EXPECT_EQ(queue.activeTimers(), 0u);
}

TEST(InteractionEventsAdapter, ATickJobQueuedBeforeTheStopDoesNothingAfterIt) {
  ManualClock clock;
  ManualMainQueue queue{clock};
  FakeInput input;
  DefaultInteractionEvents adapter{input, queue, clock, [] { return true; }};
  int ticks = 0;
  adapter.start(
      300, [](const ActivitySample&) {}, [] {}, [&] { ++ticks; });
  adapter.idleTick();  // queues a tick job
  adapter.stop();
  queue.runPending();
  EXPECT_EQ(ticks, 0);
}

class GoalObserverAdapter : public ::testing::Test {
 protected:
  GoalObserverAdapter() {
    testing::SqliteTestDatabase database(file);
    database.exec(
        "CREATE TABLE thread_goals (thread_id TEXT, goal_id TEXT, status TEXT, created_at_ms INTEGER, "
        "updated_at_ms INTEGER, PRIMARY KEY (thread_id, goal_id));"
        "INSERT INTO thread_goals VALUES ('t1', 'g1', 'active', 1, 10);");
  }
  void setStatus(const std::string& status, int updated) {
    testing::SqliteTestDatabase database(file);
    database.exec("UPDATE thread_goals SET status = '" + status +
                  "', updated_at_ms = " + std::to_string(updated) + ";");
  }

  testing::TempDir dir;
  std::filesystem::path file = dir.path() / "goals_1.sqlite";
  ManualClock clock;
  ManualMainQueue queue{clock};
  testing::RecordingLogger logger;
  DefaultGoalObserver adapter{file, queue, logger};
};

TEST_F(GoalObserverAdapter, PollsASecondAfterTheStartAndReportsOnlyChangesAfterTheBaseline) {
  ASSERT_TRUE(adapter.resetBaseline().ok());
  std::vector<GoalPollResult> results;
  adapter.start([&](const GoalPollResult& result) { results.push_back(result); });
  setStatus("complete", 20);
  queue.advance(0.99);
  EXPECT_TRUE(results.empty());
  queue.advance(0.01);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok());
  ASSERT_EQ(results[0].value().size(), 1u);
  EXPECT_EQ(results[0].value()[0].snapshot.status, GoalStatus::complete);
  EXPECT_EQ(results[0].value()[0].previousStatus, GoalStatus::active);

  adapter.stop();
  setStatus("blocked", 30);
  queue.advance(5);
  EXPECT_EQ(results.size(), 1u);
  adapter.start([&](const GoalPollResult& result) { results.push_back(result); });
  queue.advance(1);  // the observer kept its state over the stop
  ASSERT_EQ(results.size(), 2u);
  ASSERT_EQ(results[1].value().size(), 1u);
  EXPECT_EQ(results[1].value()[0].previousStatus, GoalStatus::complete);
}

TEST_F(GoalObserverAdapter, APollQueuedBeforeTheStopDoesNothing) {
  testing::SteppedMainQueue stepped;
  DefaultGoalObserver goals{file, stepped, logger};
  ASSERT_TRUE(goals.resetBaseline().ok());
  int results = 0;
  goals.start([&](const GoalPollResult&) { ++results; });
  setStatus("complete", 20);
  stepped.tick();
  goals.stop();
  stepped.runPending();
  EXPECT_EQ(results, 0);
  goals.start([&](const GoalPollResult&) { ++results; });
  stepped.tick();
  stepped.runPending();
  EXPECT_EQ(results, 1);  // the change was not consumed by the dropped poll
}

// Polls fail while the file is gone; Codex makes it again and changes goals before the retry.
// The retry's baseline keeps what was known, so those changes are reported.
TEST_F(GoalObserverAdapter, ChangesMadeWhileThePollsFailedAreReportedOnResume) {
  ASSERT_TRUE(adapter.resetBaseline().ok());
  std::vector<GoalPollResult> results;
  const auto record = [&](const GoalPollResult& result) { results.push_back(result); };
  adapter.start(record);
  std::filesystem::remove(file);
  queue.advance(1);
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].ok());
  adapter.stop();
  {
    testing::SqliteTestDatabase database(file);
    database.exec(
        "CREATE TABLE thread_goals (thread_id TEXT, goal_id TEXT, status TEXT, created_at_ms INTEGER, "
        "updated_at_ms INTEGER, PRIMARY KEY (thread_id, goal_id));"
        "INSERT INTO thread_goals VALUES ('t1', 'g1', 'complete', 1, 20);"
        "INSERT INTO thread_goals VALUES ('t2', 'g2', 'active', 25, 25);");
  }
  ASSERT_TRUE(adapter.resumeBaseline().ok());
  adapter.start(record);
  queue.advance(1);
  ASSERT_EQ(results.size(), 2u);
  ASSERT_TRUE(results[1].ok());
  ASSERT_EQ(results[1].value().size(), 2u);
  EXPECT_EQ(results[1].value()[0].snapshot.goalID, "g1");
  EXPECT_EQ(results[1].value()[0].snapshot.status, GoalStatus::complete);
  EXPECT_EQ(results[1].value()[0].previousStatus, GoalStatus::active);
  EXPECT_EQ(results[1].value()[1].snapshot.goalID, "g2");
  EXPECT_EQ(results[1].value()[1].previousStatus, std::nullopt);
}

// Codex comes to the front while the file is missing: the start's baseline fails. The retry's
// baseline takes in what changed before that moment (Codex in the background) and leaves what
// changed after it to the next poll: a known goal, and a goal made after it.
TEST_F(GoalObserverAdapter, ChangesAfterAFailedStartAreReportedOnResume) {
  ASSERT_TRUE(adapter.resetBaseline().ok());
  {
    testing::SqliteTestDatabase database(file);
    database.exec("INSERT INTO thread_goals VALUES ('t4', 'g4', 'active', 1, 10);");
  }
  ASSERT_TRUE(adapter.resetBaseline().ok());  // Codex was in front, then went to the background
  const auto aside = dir.path() / "aside.sqlite";
  std::filesystem::rename(file, aside);
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const std::string before = std::to_string(now - 60'000);
  ASSERT_FALSE(adapter.resetBaseline().ok());  // Codex comes to the front

  const std::string after = std::to_string(now + 60'000);
  {
    testing::SqliteTestDatabase database(aside);
    database.exec("UPDATE thread_goals SET status = 'blocked', updated_at_ms = " + before +
                  " WHERE thread_id = 't4';"
                  "UPDATE thread_goals SET status = 'complete', updated_at_ms = " + after +
                  " WHERE thread_id = 't1';"
                  "INSERT INTO thread_goals VALUES ('t2', 'g2', 'active', " + after + ", " + after + ");"
                  "INSERT INTO thread_goals VALUES ('t3', 'g3', 'active', 1, " + after + ");");
  }
  std::filesystem::rename(aside, file);
  ASSERT_TRUE(adapter.resumeBaseline().ok());
  std::vector<GoalPollResult> results;
  adapter.start([&](const GoalPollResult& result) { results.push_back(result); });
  queue.advance(1);
  ASSERT_EQ(results.size(), 1u);
  ASSERT_TRUE(results[0].ok());
  std::vector<std::pair<std::string, std::optional<GoalStatus>>> reported;
  for (const auto& transition : results[0].value()) {
    reported.emplace_back(transition.snapshot.goalID, transition.previousStatus);
  }
  EXPECT_EQ(reported, (std::vector<std::pair<std::string, std::optional<GoalStatus>>>{
                          {"g1", GoalStatus::active}, {"g2", std::nullopt}}));
  queue.advance(1);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[1].value(), std::vector<GoalTransition>{});
}

TEST_F(GoalObserverAdapter, ErrorsReachTheCallerUnchanged) {
  std::filesystem::remove(file);
  const auto baseline = adapter.resetBaseline();
  ASSERT_FALSE(baseline.ok());
  EXPECT_EQ(baseline.error().kind, GoalStatusObserverError::Kind::fileSystem);
  EXPECT_EQ(baseline.error().code, ENOENT);
}


// Two adapters on one goal database: one reads every baseline on the main thread, the other
// (told that any file is large) reads it on a thread of its own.
class PreparedGoalBaseline : public ::testing::Test {
 protected:
  PreparedGoalBaseline() {
    change("PRAGMA journal_mode=WAL;"
           "CREATE TABLE thread_goals (thread_id TEXT, goal_id TEXT, status TEXT, created_at_ms INTEGER, "
           "updated_at_ms INTEGER, PRIMARY KEY (thread_id, goal_id));"
           "INSERT INTO thread_goals VALUES ('t1', 'g1', 'active', 1, 10);"
           "INSERT INTO thread_goals VALUES ('t2', 'g2', 'paused', 2, 11);");
  }
  void change(const std::string& sql, const std::filesystem::path& target = {}) const {
    testing::SqliteTestDatabase database(target.empty() ? file : target);
    database.exec(sql);
  }
  static std::string setGoal(const std::string& thread, const std::string& status, long long updated,
                             long long created = 1) {
    return "INSERT OR REPLACE INTO thread_goals VALUES ('" + thread + "', 'g" + thread.substr(1) + "', '" + status +
           "', " + std::to_string(created) + ", " + std::to_string(updated) + ");";
  }
  // Runs the job that takes the prepared rows in, once the read has finished.
  void takePrepared() {
    ASSERT_TRUE(prepared.isPreparing());
    auto taken = inbox.next();
    ASSERT_TRUE(taken);
    taken();
    EXPECT_FALSE(prepared.isPreparing());
  }
  // One poll of each: what they report must be the same.
  void expectSamePoll(const std::string& step) {
    const std::size_t before = fromDirect.size();
    queue.advance(1);
    ASSERT_EQ(fromDirect.size(), before + 1) << step;
    ASSERT_EQ(fromPrepared.size(), fromDirect.size()) << step;
    ASSERT_TRUE(fromDirect.back().ok()) << step;
    ASSERT_TRUE(fromPrepared.back().ok()) << step;
    EXPECT_EQ(fromPrepared.back().value(), fromDirect.back().value()) << step;
  }
  void startBoth() {
    direct.start([this](const GoalPollResult& result) { fromDirect.push_back(result); });
    prepared.start([this](const GoalPollResult& result) { fromPrepared.push_back(result); });
  }

  testing::TempDir dir;
  std::filesystem::path file = dir.path() / "goals_1.sqlite";
  ManualClock clock;
  ManualMainQueue queue{clock};
  testing::InboxMainQueue inbox{queue};
  testing::RecordingLogger directLog;
  testing::RecordingLogger preparedLog;
  DefaultGoalObserver direct{file, queue, directLog};
  DefaultGoalObserver prepared{file, inbox, preparedLog, /*preparationBytes=*/0};
  std::vector<GoalPollResult> fromDirect;
  std::vector<GoalPollResult> fromPrepared;
};

// Goals changed, added and removed after the baseline was asked for, while its rows are read, are
// reported as they are after a baseline on the main thread; so is everything after later
// baselines, each read off the main thread again, the database replaced among them.
TEST_F(PreparedGoalBaseline, EqualsABaselineOnTheMainThread) {
  ASSERT_TRUE(direct.resetBaseline().ok());
  ASSERT_TRUE(prepared.resetBaseline().ok());
  EXPECT_FALSE(direct.isPreparing());
  change(setGoal("t1", "complete", 20) + setGoal("t3", "active", 21, 21) +
         "DELETE FROM thread_goals WHERE thread_id = 't2';");
  startBoth();
  queue.advance(1);  // the rows are not taken in yet: the prepared adapter's poll waits
  ASSERT_EQ(fromDirect.size(), 1u);
  EXPECT_TRUE(fromPrepared.empty());
  takePrepared();
  queue.advance(1);
  ASSERT_EQ(fromPrepared.size(), 1u);
  ASSERT_TRUE(fromDirect[0].ok());
  ASSERT_TRUE(fromPrepared[0].ok());
  EXPECT_EQ(fromPrepared[0].value(), fromDirect[0].value());
  EXPECT_EQ(fromDirect[0].value().size(), 2u);  // g1 completed, g3 made
  fromDirect.erase(fromDirect.begin());  // the polls of both line up from here

  const struct {
    const char* step;
    std::string before;  // committed before the baseline
    std::string after;   // committed after it
  } steps[] = {
      {"a status changed", setGoal("t1", "blocked", 30), setGoal("t1", "complete", 31)},
      {"a goal removed and made again", "DELETE FROM thread_goals WHERE thread_id = 't3';",
       setGoal("t3", "paused", 40, 40)},
      {"a status that is none of the six", setGoal("t2", "archived", 50, 50), setGoal("t2", "active", 51, 50)},
      {"nothing committed since the last poll", "", setGoal("t1", "active", 60)},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    if (!step.before.empty()) change(step.before);
    ASSERT_TRUE(direct.resetBaseline().ok());
    ASSERT_TRUE(prepared.resetBaseline().ok());
    if (!step.before.empty()) takePrepared();
    EXPECT_FALSE(prepared.isPreparing());
    change(step.after);
    expectSamePoll(step.step);
    EXPECT_EQ(fromDirect.back().value().size(), 1u);
  }
  EXPECT_EQ(preparedLog.lines().size(), directLog.lines().size());  // the unknown status, logged once each
  EXPECT_FALSE(directLog.lines().empty());

  // Replaced by a copy with other goals: both read the new file whole.
  const auto copy = dir.path() / "copy.sqlite";
  change("VACUUM INTO '" + copy.string() + "';");
  change("PRAGMA journal_mode=DELETE;" + setGoal("t4", "active", 70, 70) + setGoal("t1", "complete", 71), copy);
  std::filesystem::rename(copy, file);
  ASSERT_TRUE(direct.resetBaseline().ok());
  ASSERT_TRUE(prepared.resetBaseline().ok());
  takePrepared();
  change(setGoal("t4", "complete", 80) + setGoal("t5", "active", 81, 81));
  expectSamePoll("the database replaced");
  EXPECT_EQ(fromDirect.back().value().size(), 2u);
}

// The file is replaced after the baseline was asked for, before its rows are taken in: the rows
// are the old file's, and the first poll compares the new file with them, as after a baseline on
// the main thread.
TEST_F(PreparedGoalBaseline, TheDatabaseReplacedWhileTheRowsAreReadIsComparedWithThem) {
  ASSERT_TRUE(direct.resetBaseline().ok());
  ASSERT_TRUE(prepared.resetBaseline().ok());
  const auto copy = dir.path() / "copy.sqlite";
  change("VACUUM INTO '" + copy.string() + "';");
  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  change("PRAGMA journal_mode=DELETE;" + setGoal("t1", "complete", now) + setGoal("t3", "active", now, now), copy);
  std::filesystem::rename(copy, file);
  startBoth();
  takePrepared();
  expectSamePoll("the first poll on the new file");
  EXPECT_EQ(fromDirect.back().value().size(), 2u);
}

// The rows cannot be read (a row without its ids): the failure reaches the poll handler as a
// failed poll would, and the baseline that resumes after it, read off the main thread too,
// reports what a resumed baseline on the main thread reports.
TEST_F(PreparedGoalBaseline, AFailedReadIsReportedAndTheResumedOneEqualsOneOnTheMainThread) {
  change("INSERT INTO thread_goals VALUES (NULL, 'g9', 'active', 1, 12);");
  EXPECT_FALSE(direct.resetBaseline().ok());
  ASSERT_TRUE(prepared.resetBaseline().ok());
  startBoth();
  takePrepared();
  ASSERT_EQ(fromPrepared.size(), 1u);
  EXPECT_FALSE(fromPrepared[0].ok());
  EXPECT_EQ(fromPrepared[0].error().kind, GoalStatusObserverError::Kind::invalidMetadata);
  prepared.stop();  // as the owner does on a failed poll
  direct.stop();
  fromPrepared.clear();

  const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto later = now + 60'000;
  change("DELETE FROM thread_goals WHERE thread_id IS NULL;" + setGoal("t1", "complete", later) +
         setGoal("t3", "active", later, later));
  ASSERT_TRUE(direct.resumeBaseline().ok());
  ASSERT_TRUE(prepared.resumeBaseline().ok());
  startBoth();
  takePrepared();
  EXPECT_TRUE(fromPrepared.empty());
  expectSamePoll("after the resumed baseline");
  ASSERT_EQ(fromDirect.back().value().size(), 1u);  // only the goal made after the failure
  EXPECT_EQ(fromDirect.back().value()[0].snapshot.goalID, "g3");
}

// A second baseline replaces one still being read, and rows read for an adapter that is gone
// are dropped.
TEST_F(PreparedGoalBaseline, OnlyTheLastReadIsTakenInAndNoneAfterTheAdapterWent) {
  ASSERT_TRUE(prepared.resetBaseline().ok());
  auto first = inbox.next();
  ASSERT_TRUE(first);
  change(setGoal("t1", "complete", 20));
  ASSERT_TRUE(prepared.resetBaseline().ok());
  first();  // the first read's rows: dropped
  EXPECT_TRUE(prepared.isPreparing());
  takePrepared();
  ASSERT_TRUE(direct.resetBaseline().ok());
  startBoth();
  change(setGoal("t2", "active", 30));
  expectSamePoll("after the second baseline");

  auto gone = std::make_unique<DefaultGoalObserver>(file, inbox, preparedLog, 0);
  change(setGoal("t2", "blocked", 40));
  ASSERT_TRUE(gone->resetBaseline().ok());
  gone.reset();
  // The executor posts nothing once its owner is gone; a job posted before runs harmlessly.
  if (auto late = inbox.next(std::chrono::milliseconds(200))) late();
}

}  // namespace
}  // namespace pellowynd
