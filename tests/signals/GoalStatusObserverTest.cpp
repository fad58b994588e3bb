/*
 * Drives an observer of goal rows against real SQLite files in a temporary directory and compares
 * the transitions its polls return. Tests write rows over short-lived connections, take a
 * baseline, write again and poll. The baseline records the known goals and the watermark, the
 * newest update time read, which does not go below zero; a poll reads rows from that time on and
 * reports those that differ from the known ones. Replacing, locking or damaging the file checks
 * when that state is kept or rebuilt. The last tests cover errors without the fixture and the
 * repair of invalid UTF-8.
 */
#include "signals/GoalStatusObserver.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "signals/SqliteTestDatabase.h"
#include "signals/Utf8.h"
#include "support/RecordingLogger.h"
#include "support/TempDir.h"

namespace pellowynd {

// Googletest finds this by argument-dependent lookup in the namespace of GoalTransition, which
// does not look into the unnamed namespace below; moved there, failed comparisons would no longer
// print through it.
void PrintTo(const GoalTransition& transition, std::ostream* out) {
  const auto& snapshot = transition.snapshot;
  *out << "{" << snapshot.threadID << "/" << snapshot.goalID << " " << storedText(snapshot.status)
       << " created " << snapshot.createdAtMS << " updated " << snapshot.updatedAtMS << " previous "
       << (transition.previousStatus ? storedText(*transition.previousStatus) : "none") << "}";
}

namespace {

using testing::RecordingLogger;
using testing::SqliteTestDatabase;
using testing::TempDir;
using Kind = GoalStatusObserverError::Kind;

// SQLite lets columns of a non-integer primary key hold NULL, which the tests with rows lacking an
// identifier depend on. The key is also what makes INSERT OR REPLACE in setGoalSql overwrite a
// goal instead of adding a second row.
constexpr std::string_view createGoalTable =
    "CREATE TABLE thread_goals (thread_id TEXT, goal_id TEXT, status TEXT, created_at_ms INTEGER, "
    "updated_at_ms INTEGER, PRIMARY KEY (thread_id, goal_id));";

std::string setGoalSql(std::string_view thread, std::string_view goal, std::string_view status,
                       std::int64_t updated, std::int64_t created = 1) {
  return "INSERT OR REPLACE INTO thread_goals VALUES ('" + std::string(thread) + "', '" + std::string(goal) +
         "', '" + std::string(status) + "', " + std::to_string(created) + ", " + std::to_string(updated) +
         ");";
}

GoalTransition transition(std::string thread, std::string goal, GoalStatus status, std::int64_t updated,
                          std::optional<GoalStatus> previous, std::int64_t created = 1) {
  return {GoalSnapshot{std::move(thread), std::move(goal), status, created, updated}, previous};
}

// Members are built before the constructor body runs, so the observer exists before the database
// file does: constructing one must not need the file. Member order matters too: file lies in dir,
// and the observer is given file and logger, so these must come before it.
class GoalStatusObserverTest : public ::testing::Test {
 protected:
  GoalStatusObserverTest() {
    SqliteTestDatabase database(file);
    database.exec(createGoalTable);
  }

  // Runs statements on a fresh connection, so no lock outlives the call.
  void change(const std::string& sql, const std::filesystem::path& target = {}) {
    SqliteTestDatabase database(target.empty() ? file : target);
    database.exec(sql);
  }
  void setGoal(std::string_view thread, std::string_view goal, std::string_view status,
               std::int64_t updated) {
    change(setGoalSql(thread, goal, status, updated));
  }

  // What the owner does when goal observation starts.
  Status<GoalStatusObserverError> baseline() {
    // One lock spans both calls, so the identity and the rows read after it enter the state as one
    // step. A failed identity lookup returns before the baseline is touched.
    std::lock_guard lock(observer.stateLock());
    const auto identity = observer.fileIdentity();
    if (!identity) return fail(identity.error());
    return observer.resetBaseline(identity.value());
  }

  // Turns a failed poll into a non-fatal test failure and an empty list, so the test goes on.
  // Tests that expect an error call observer.poll() directly, since here it would count against
  // them.
  std::vector<GoalTransition> pollTransitions() {
    auto result = observer.poll();
    if (!result) {
      ADD_FAILURE() << "poll failed: " << description(result.error()) << " " << result.error().message;
      return {};
    }
    return result.value();
  }

  // Tests use this count to tell whether a poll went to the table, as an idle poll's empty result
  // looks the same either way.
  std::size_t unknownStatusLines() const {
    std::size_t count = 0;
    for (const auto& line : logger.lines()) {
      if (line.category == "GoalStatusObserver" && line.message == "Ignored unknown goal status metadata")
        ++count;
    }
    return count;
  }

  TempDir dir;
  std::filesystem::path file = dir / "goals_1.sqlite";
  RecordingLogger logger;
  GoalStatusObserver observer{file, logger};
};

TEST(GoalStatusText, StoredTextsRoundTripAndNothingElseIsAStatus) {
  const std::vector<std::pair<GoalStatus, std::string_view>> statuses{
      {GoalStatus::active, "active"},
      {GoalStatus::complete, "complete"},
      {GoalStatus::blocked, "blocked"},
      {GoalStatus::paused, "paused"},
      {GoalStatus::usageLimited, "usage_limited"},
      {GoalStatus::budgetLimited, "budget_limited"},
  };
  for (const auto& [status, text] : statuses) {
    EXPECT_EQ(storedText(status), text);
    EXPECT_EQ(goalStatusFromStoredText(text), status) << text;
  }
  for (std::string_view other : {"Active", "usageLimited", "complete ", "", "archived"}) {
    EXPECT_EQ(goalStatusFromStoredText(other), std::nullopt) << other;
  }
}

TEST_F(GoalStatusObserverTest, IdlePollsReportNothingAlthoughTheWatermarkRowsAreReadAgain) {
  setGoal("t1", "g1", "active", 10);
  setGoal("t2", "g2", "complete", 20);
  ASSERT_TRUE(baseline());

  // The lower bound is inclusive: with 20 the row updated at 20 comes back, the one at 10 does
  // not. A later change with the same time as the watermark would otherwise be missed, so rows
  // already known have to be filtered out after reading.
  const auto atWatermark = observer.fetchRows(20);
  ASSERT_TRUE(atWatermark);
  EXPECT_EQ(atWatermark.value(),
            (std::vector<GoalStatusObserver::MetadataRow>{{"t2", "g2", "complete", 1, 20}}));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
}

// The unknown status at the watermark is logged whenever its row is read: an idle poll reads no
// row until another connection commits, also after a replaced file was baselined.
TEST_F(GoalStatusObserverTest, IdlePollsReadNoRowsUntilAnotherConnectionCommits) {
  setGoal("t1", "g1", "active", 10);
  setGoal("t2", "g2", "archived", 20);
  ASSERT_TRUE(baseline());
  EXPECT_EQ(unknownStatusLines(), 1u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
  EXPECT_EQ(unknownStatusLines(), 2u);  // the first poll after the baseline reads the rows once

  // Time 20 equals the watermark that the unknown t2 row set, so this change is seen just because
  // the bound is inclusive. The poll reads t2 again as well, which raises the count from 2 to 3.
  setGoal("t1", "g1", "complete", 20);
  EXPECT_EQ(
      pollTransitions(),
      (std::vector<GoalTransition>{transition("t1", "g1", GoalStatus::complete, 20, GoalStatus::active)}));
  EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
  EXPECT_EQ(unknownStatusLines(), 3u);

  const auto replacement = dir / "goals_new.sqlite";
  change(std::string(createGoalTable) + setGoalSql("t3", "g3", "archived", 30), replacement);
  std::filesystem::rename(replacement, file);
  EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});  // the new file's baseline
  EXPECT_EQ(unknownStatusLines(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
  EXPECT_EQ(unknownStatusLines(), 5u);
  // No previous status is expected although the new baseline read this goal's row: it was archived
  // then, and unknown statuses are not stored as known goals.
  setGoal("t3", "g3", "active", 40);
  EXPECT_EQ(pollTransitions(), (std::vector<GoalTransition>{transition("t3", "g3", GoalStatus::active, 40,
                                                                       std::nullopt)}));
}

// A transition is a new status or a new time: t2 stays active but moves from 10 to 16 and is
// reported with active as its own previous status.
TEST_F(GoalStatusObserverTest, ChangesAreReportedOnceWithThePreviousStatus) {
  setGoal("t1", "g1", "active", 10);
  setGoal("t2", "g2", "active", 10);
  ASSERT_TRUE(baseline());

  setGoal("t1", "g1", "complete", 15);  // new status
  setGoal("t2", "g2", "active", 16);    // same status, new time
  setGoal("t3", "g3", "blocked", 17);   // thread not in the baseline
  EXPECT_EQ(pollTransitions(), (std::vector<GoalTransition>{
                                   transition("t1", "g1", GoalStatus::complete, 15, GoalStatus::active),
                                   transition("t2", "g2", GoalStatus::active, 16, GoalStatus::active),
                                   transition("t3", "g3", GoalStatus::blocked, 17, std::nullopt),
                               }));
  EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
  EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
}

TEST_F(GoalStatusObserverTest, TwoGoalsOfOneThreadAtTheWatermarkAreNotReportedAgain) {
  setGoal("t1", "g1", "active", 10);
  ASSERT_TRUE(baseline());

  setGoal("t1", "g1", "complete", 50);
  setGoal("t1", "g2", "blocked", 50);
  // g2 has no previous status although g1 of the same thread does: known goals are keyed by thread
  // and goal together. Both rows share time 50, so this poll must remember the two of them, not
  // just one newest row.
  EXPECT_EQ(pollTransitions(), (std::vector<GoalTransition>{
                                   transition("t1", "g1", GoalStatus::complete, 50, GoalStatus::active),
                                   transition("t1", "g2", GoalStatus::blocked, 50, std::nullopt),
                               }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
}

// The write order is t2/a, t1/b, t0/z, t1/a. Update time sorts first, so t0 comes last with 101;
// at 100 the thread decides, then the goal, giving t1/a, t1/b, t2/a.
TEST_F(GoalStatusObserverTest, RowsOfOneTimestampComeInThreadThenGoalOrder) {
  ASSERT_TRUE(baseline());
  setGoal("t2", "a", "paused", 100);
  setGoal("t1", "b", "usage_limited", 100);
  setGoal("t0", "z", "active", 101);
  setGoal("t1", "a", "budget_limited", 100);
  EXPECT_EQ(pollTransitions(), (std::vector<GoalTransition>{
                                   transition("t1", "a", GoalStatus::budgetLimited, 100, std::nullopt),
                                   transition("t1", "b", GoalStatus::usageLimited, 100, std::nullopt),
                                   transition("t2", "a", GoalStatus::paused, 100, std::nullopt),
                                   transition("t0", "z", GoalStatus::active, 101, std::nullopt),
                               }));
}

TEST_F(GoalStatusObserverTest, UnknownStatusIsLoggedAndSkippedButRaisesTheWatermark) {
  setGoal("t1", "g1", "active", 10);
  setGoal("t2", "g2", "archived", 30);
  ASSERT_TRUE(baseline());
  EXPECT_EQ(unknownStatusLines(), 1u);

  setGoal("t3", "g3", "active", 25);  // below the watermark the unknown row set: never read
  EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
  EXPECT_EQ(unknownStatusLines(), 2u);  // the row at the watermark was read again

  // The capital C makes the status unknown, so the row is skipped yet lifts the watermark from 30
  // to 40. The active row that follows must therefore have time 40 or later to be read.
  setGoal("t1", "g1", "Complete", 40);
  EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
  // The skipped row left the goal's entry as it was: still active at 10.
  setGoal("t1", "g1", "active", 40);
  EXPECT_EQ(
      pollTransitions(),
      (std::vector<GoalTransition>{transition("t1", "g1", GoalStatus::active, 40, GoalStatus::active)}));
  for (const auto& line : logger.lines()) EXPECT_EQ(line.level, LogLevel::info);
}

// The watermark starts at 0, and a baseline of rows at -5 and -1 cannot lower it. t3 at -1 lies
// below it and goes unseen, while t4 at exactly 0 is read and reported.
TEST_F(GoalStatusObserverTest, NegativeTimestampsLeaveTheWatermarkAtZero) {
  setGoal("t1", "g1", "active", -5);
  setGoal("t2", "g2", "active", -1);
  ASSERT_TRUE(baseline());

  setGoal("t3", "g3", "active", -1);
  EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
  setGoal("t4", "g4", "complete", 0);
  EXPECT_EQ(pollTransitions(),
            (std::vector<GoalTransition>{transition("t4", "g4", GoalStatus::complete, 0, std::nullopt)}));
}

TEST_F(GoalStatusObserverTest, WithoutABaselineEveryRowIsNew) {
  setGoal("t1", "g1", "active", 10);
  // Time 0 is just within reach of an observer without a baseline, whose watermark is 0. The row
  // is reported before t1 because its time is smaller.
  setGoal("t2", "g2", "complete", 0);
  EXPECT_EQ(pollTransitions(), (std::vector<GoalTransition>{
                                   transition("t2", "g2", GoalStatus::complete, 0, std::nullopt),
                                   transition("t1", "g1", GoalStatus::active, 10, std::nullopt),
                               }));
  EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
}

// A file made again in the old one's place (or put back from a copy) is compared with what was
// known: rows changed at or after the newest update seen are reported, older rows are taken in.
TEST_F(GoalStatusObserverTest, ReplacedDatabaseReportsWhatChangedSinceTheOldFileWasRead) {
  setGoal("t0", "g0", "paused", 5);
  setGoal("t1", "g1", "active", 10);
  setGoal("t4", "g4", "active", 10);
  ASSERT_TRUE(baseline());

  const auto replacement = dir / "goals_new.sqlite";
  // The watermark from the old file is 10. t1 at 20 and t2 at 30 are past it and reported; t4 at
  // 10 is on it but unchanged; t0 at 5 and t3 at 3 are older, so they enter the state without a
  // transition.
  change(std::string(createGoalTable) + setGoalSql("t0", "g0", "paused", 5) +
             setGoalSql("t1", "g1", "complete", 20) + setGoalSql("t2", "g2", "active", 30, 30) +
             setGoalSql("t3", "g3", "blocked", 3) + setGoalSql("t4", "g4", "active", 10),
         replacement);
  std::filesystem::rename(replacement, file);
  EXPECT_EQ(pollTransitions(),
            (std::vector<GoalTransition>{transition("t1", "g1", GoalStatus::complete, 20, GoalStatus::active),
                                         transition("t2", "g2", GoalStatus::active, 30, std::nullopt, 30)}));
  EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});

  // The new baseline holds the new file's rows, the old ones taken in silently too.
  setGoal("t3", "g3", "complete", 40);
  EXPECT_EQ(
      pollTransitions(),
      (std::vector<GoalTransition>{transition("t3", "g3", GoalStatus::complete, 40, GoalStatus::blocked)}));

  // A copy from before: nothing in it is newer than what was seen.
  change(std::string(createGoalTable) + setGoalSql("t1", "g1", "active", 10), replacement);
  // The watermark is now 40 and the copy's row is from 10, so the poll is silent, but the known
  // goals become the copy's: the next transition names active as t1's previous status, not the
  // complete seen in the file before.
  std::filesystem::rename(replacement, file);
  EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
  setGoal("t1", "g1", "paused", 50);
  EXPECT_EQ(
      pollTransitions(),
      (std::vector<GoalTransition>{transition("t1", "g1", GoalStatus::paused, 50, GoalStatus::active)}));
}

// A baseline taken again on a kept state reads no row when nothing was committed since; after
// each change the kept observer and one that read every row report the same for what follows.
TEST_F(GoalStatusObserverTest, BaselineOnAKeptStateEqualsAWholeRead) {
  setGoal("t1", "g1", "active", 10);
  setGoal("t2", "g2", "paused", 10);
  ASSERT_TRUE(baseline());
  const struct {
    const char* step;
    std::string sql;
  } steps[] = {
      {"nothing changed", ""},
      {"a status changed", setGoalSql("t1", "g1", "blocked", 20)},
      {"a goal added", setGoalSql("t3", "g3", "active", 30)},
      {"a status that is none of the six", setGoalSql("t2", "g2", "archived", 40)},
      {"a goal deleted", "DELETE FROM thread_goals WHERE thread_id = 't3';"},
      {"a goal deleted and another added", "DELETE FROM thread_goals WHERE thread_id = 't1';" +
                                               setGoalSql("t5", "g5", "active", 50)},
  };
  // The follow-up of one step leaves its rows at time 100, so a later step writes below the
  // watermark. With t1 known as paused at 100, the blocked row at 20 must still be taken in by
  // baseline(); a read from the watermark on would miss it, and the next poll would not name
  // blocked as the previous status.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    if (!step.sql.empty()) change(step.sql);
    ASSERT_TRUE(baseline());
    // A fresh observer has nothing to keep and reads the whole table, so its poll is the
    // reference. After a deletion it does not know the goal and reports it without a previous
    // status when it is made again; the kept observer must have forgotten it too.
    GoalStatusObserver whole{file, logger};
    {
      std::lock_guard lock(whole.stateLock());
      ASSERT_TRUE(whole.resetBaseline(whole.fileIdentity().value()));
    }
    // What follows: every goal of the step set to one status, and the deleted ones made again.
    change(setGoalSql("t1", "g1", "paused", 100) + setGoalSql("t2", "g2", "paused", 100) +
           setGoalSql("t3", "g3", "paused", 100) + setGoalSql("t5", "g5", "paused", 100));
    const auto kept = pollTransitions();
    const auto expected = whole.poll();
    ASSERT_TRUE(expected);
    EXPECT_EQ(kept, expected.value());
    ASSERT_TRUE(baseline());
  }
}

// A read begun on one thread and finished on another gives the rows of the moment it began,
// whatever was committed in between; the failures it meets are those of a read in one piece.
TEST_F(GoalStatusObserverTest, AWholeReadGivesTheRowsOfTheMomentItBegan) {
  // In WAL mode a reader keeps its snapshot while other connections commit. With a rollback
  // journal the open read would hold a shared lock and the writes made during it could not commit.
  // The mode is stored in the file, so it lasts after this connection closes.
  change("PRAGMA journal_mode=WAL;");
  setGoal("t1", "g1", "active", 10);
  setGoal("t2", "g2", "archived", 20);
  const auto summary = [](const GoalStatusObserver::WholeRead& read) {
    std::vector<std::tuple<std::string, std::string, GoalStatus, std::int64_t>> goals;
    for (const auto& [key, seen] : read.goals) goals.emplace_back(key.first, key.second, seen.status, seen.updatedAtMS);
    return std::tuple{goals, read.newestUpdate, read.unknownStatuses};
  };
  const auto before = GoalStatusObserver::readWholeTable(file);
  ASSERT_TRUE(before);
  auto begun = GoalStatusObserver::beginWholeRead(file);
  ASSERT_TRUE(begun);
  setGoal("t1", "g1", "complete", 30);
  setGoal("t3", "g3", "active", 31);
  change("DELETE FROM thread_goals WHERE thread_id = 't2';");
  std::optional<Result<GoalStatusObserver::WholeRead, GoalStatusObserverError>> finished;
  // The join makes finished readable here and keeps the locals captured by reference alive while
  // the thread uses them. The read itself stays owned by begun, which lets it go right after.
  std::thread([&] { finished = GoalStatusObserver::finishWholeRead(*begun.value(), 25); }).join();
  begun.value().reset();
  ASSERT_TRUE(finished && *finished);
  EXPECT_EQ(summary(finished->value()), summary(before.value()));
  // The archived t2 row adds no goal but still counts: it sets the newest update to 20 and the
  // number of unknown statuses to 1.
  EXPECT_EQ(summary(before.value()),
            std::tuple(std::vector<std::tuple<std::string, std::string, GoalStatus, std::int64_t>>{
                           {"t1", "g1", GoalStatus::active, 10}},
                       std::int64_t{20}, std::size_t{1}));
  EXPECT_TRUE(finished->value().recent.empty());  // nothing of that moment was updated at 25 or later

  // A row updated at the bound or later goes to recent instead of goals. With 30 the two remaining
  // rows, at 30 and 31, qualify, so goals is empty; the finished read above had the bound 25 and
  // rows at 10 and 20.
  const auto now = GoalStatusObserver::readWholeTable(file, 30);
  ASSERT_TRUE(now);
  EXPECT_EQ(now.value().recent, (std::vector<GoalStatusObserver::MetadataRow>{{"t1", "g1", "complete", 1, 30},
                                                                             {"t3", "g3", "active", 1, 31}}));
  EXPECT_TRUE(now.value().goals.empty());

  const auto missing = GoalStatusObserver::beginWholeRead(dir / "none.sqlite");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, Kind::sqlite);
  change("INSERT INTO thread_goals VALUES (NULL, 'g9', 'active', 1, 40);");
  auto unreadable = GoalStatusObserver::beginWholeRead(file);
  ASSERT_TRUE(unreadable);  // the row is met only when the rows are read
  const auto failed = GoalStatusObserver::finishWholeRead(*unreadable.value());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, Kind::invalidMetadata);
}

TEST_F(GoalStatusObserverTest, MissingFileFailsThePollAndTheStateSurvives) {
  setGoal("t1", "g1", "active", 10);
  ASSERT_TRUE(baseline());

  // Renaming keeps the file's identity, so the observer's path is gone while the same database can
  // still be changed under its other name.
  const auto aside = dir / "aside.sqlite";
  std::filesystem::rename(file, aside);
  const auto failed = observer.poll();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), GoalStatusObserverError::fileSystem(ENOENT));
  EXPECT_EQ(description(failed.error()),
            "The operation couldn't be completed. (POSIX error 2: No such file or directory.)");

  change(setGoalSql("t1", "g1", "complete", 20), aside);
  std::filesystem::rename(aside, file);  // the same file again: no new baseline
  EXPECT_EQ(
      pollTransitions(),
      (std::vector<GoalTransition>{transition("t1", "g1", GoalStatus::complete, 20, GoalStatus::active)}));
}

TEST_F(GoalStatusObserverTest, BusyDatabaseGivesAnEmptyPollAndKeepsTheState) {
  setGoal("t1", "g1", "active", 10);
  ASSERT_TRUE(baseline());

  {
    SqliteTestDatabase writer(file);
    // An exclusive transaction keeps the observer's connection from reading. A poll treats that as
    // nothing to report and keeps its state, so the change turns up once the commit frees the
    // file, with active still known as the previous status.
    writer.exec("BEGIN EXCLUSIVE;");
    writer.exec(setGoalSql("t1", "g1", "complete", 20));
    EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
    const auto busyBaseline = baseline();  // the start-up baseline reports it
    ASSERT_FALSE(busyBaseline);
    EXPECT_TRUE(isBusyLock(busyBaseline.error())) << busyBaseline.error().code;
    writer.exec("COMMIT;");
  }
  EXPECT_EQ(
      pollTransitions(),
      (std::vector<GoalTransition>{transition("t1", "g1", GoalStatus::complete, 20, GoalStatus::active)}));
}

TEST_F(GoalStatusObserverTest, BusyReplacementIsReadOnceItCanBeRead) {
  setGoal("t1", "g1", "active", 10);
  ASSERT_TRUE(baseline());

  const auto replacement = dir / "goals_new.sqlite";
  change(std::string(createGoalTable) + setGoalSql("t1", "g1", "complete", 20), replacement);
  std::filesystem::rename(replacement, file);
  {
    SqliteTestDatabase writer(file);
    writer.exec("BEGIN EXCLUSIVE;");
    EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
    EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
    writer.exec("COMMIT;");
  }
  // Read once the lock is gone; had the busy poll stored the new identity, t1's row of the new
  // file would never be reported.
  EXPECT_EQ(
      pollTransitions(),
      (std::vector<GoalTransition>{transition("t1", "g1", GoalStatus::complete, 20, GoalStatus::active)}));
  EXPECT_EQ(pollTransitions(), std::vector<GoalTransition>{});
  // The previous status is complete, so the delayed read also replaced the known goals with the
  // new file's rows.
  setGoal("t1", "g1", "paused", 30);
  EXPECT_EQ(
      pollTransitions(),
      (std::vector<GoalTransition>{transition("t1", "g1", GoalStatus::paused, 30, GoalStatus::complete)}));
}

TEST_F(GoalStatusObserverTest, RowWithoutIdentifiersOrStatusFailsAndTheNextPollStartsFromTheOldState) {
  setGoal("t1", "g1", "active", 10);
  ASSERT_TRUE(baseline());

  for (const char* row :
       {"(NULL, 'g9', 'active', 1, 20)", "('t9', NULL, 'active', 1, 20)", "('t9', 'g9', NULL, 1, 20)"}) {
    // The bad row and a good change to t1 land in the same poll. The poll fails as a whole and
    // must not keep t1's new status or time, or the next poll, with the bad row deleted, would
    // have nothing to report.
    change("INSERT INTO thread_goals VALUES " + std::string(row) + ";" +
           setGoalSql("t1", "g1", "complete", 20));
    const auto failed = observer.poll();
    ASSERT_FALSE(failed) << row;
    EXPECT_EQ(failed.error(), GoalStatusObserverError::invalidMetadata()) << row;
    EXPECT_EQ(description(failed.error()),
              "The operation couldn't be completed. (GoalStatusObserverError error 1.)");
    change("DELETE FROM thread_goals WHERE thread_id IS NULL OR goal_id IS NULL OR status IS NULL;");
    EXPECT_EQ(
        pollTransitions(),
        (std::vector<GoalTransition>{transition("t1", "g1", GoalStatus::complete, 20, GoalStatus::active)}))
        << row;
    // The entry and the watermark now stand at 20. Time 10 is below that, so a poll would not see
    // this row; the new baseline restores active at 10 for the next bad row.
    setGoal("t1", "g1", "active", 10);
    ASSERT_TRUE(baseline());
  }
}

TEST_F(GoalStatusObserverTest, NullCreationTimeReadsAsZeroAndInvalidTextIsRepaired) {
  // The bytes are t, 0xFF and 1; 0xFF cannot occur in UTF-8, so it comes out as U+FFFD while its
  // neighbours stay.
  change("INSERT INTO thread_goals VALUES (CAST(X'74FF31' AS TEXT), 'g1', 'active', NULL, 5);");
  // The literal is split before the 1 because a hex escape takes in the hex digits that follow it,
  // and the 1 would become part of the escape.
  EXPECT_EQ(pollTransitions(),
            (std::vector<GoalTransition>{transition("t\xEF\xBF\xBD"
                                                    "1",
                                                    "g1", GoalStatus::active, 5, std::nullopt, 0)}));
}

TEST_F(GoalStatusObserverTest, DatabasesThatCannotBeReadFailWithoutChangingTheState) {
  setGoal("t1", "g1", "active", 10);
  ASSERT_TRUE(baseline());
  const auto aside = dir / "aside.sqlite";
  std::filesystem::copy_file(file, aside);

  // A large valid database whose tail is cut off.
  const auto big = dir / "big.sqlite";
  {
    SqliteTestDatabase database(big);
    database.exec(std::string(createGoalTable) +
                  "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                  "INSERT INTO thread_goals SELECT 'thread-' || i, 'goal-' || i, 'active', i, i FROM n;");
  }
  // 5000 rows take far more than the 12288 bytes kept, so the file still starts like a database
  // while most of its rows are cut off.
  std::filesystem::resize_file(big, 3 * 4096);

  struct BadFile {
    const char* name;
    std::string contents;
  };
  const std::vector<BadFile> cases{
      {"not a database", std::string(8192, 'x')},
      {"empty file: no table", ""},
      {"truncated", testing::readFile(big)},
  };
  for (const auto& bad : cases) {
    {
      // Truncating and rewriting keeps the inode, so the observer sees the same file with bad
      // contents and not a replacement; the error must come from SQLite and leave the old baseline
      // alone.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << bad.contents;
    }
    const auto failed = observer.poll();
    ASSERT_FALSE(failed) << bad.name;
    EXPECT_EQ(failed.error().kind, Kind::sqlite) << bad.name;
    EXPECT_NE(failed.error().code, SQLITE_OK) << bad.name;
    EXPECT_FALSE(failed.error().message.empty()) << bad.name;
  }
  // The same inode holds the good rows again; the state is the old baseline.
  std::filesystem::copy_file(aside, file, std::filesystem::copy_options::overwrite_existing);
  setGoal("t1", "g1", "blocked", 20);
  EXPECT_EQ(
      pollTransitions(),
      (std::vector<GoalTransition>{transition("t1", "g1", GoalStatus::blocked, 20, GoalStatus::active)}));
}

TEST(GoalStatusObserverErrors, MissingTableAndMissingFileAtBaseline) {
  TempDir dir;
  RecordingLogger logger;
  GoalStatusObserver missing(dir / "absent.sqlite", logger);
  const auto noFile = missing.fileIdentity();
  ASSERT_FALSE(noFile);
  EXPECT_EQ(noFile.error().kind, Kind::fileSystem);
  const auto noFileRows = missing.fetchRows(0);  // read-only open never creates the file
  ASSERT_FALSE(noFileRows);
  EXPECT_EQ(noFileRows.error().code, SQLITE_CANTOPEN);
  EXPECT_FALSE(std::filesystem::exists(dir / "absent.sqlite"));

  {
    SqliteTestDatabase other(dir / "other.sqlite");
    other.exec("CREATE TABLE goals (id TEXT);");
  }
  // This file opens as a valid database, so the failure comes from the query itself: the generic
  // SQLITE_ERROR, with the missing table named in the message.
  GoalStatusObserver wrongSchema(dir / "other.sqlite", logger);
  const auto noTable = wrongSchema.fetchRows(0);
  ASSERT_FALSE(noTable);
  EXPECT_EQ(noTable.error(), GoalStatusObserverError::sqlite(SQLITE_ERROR, "no such table: thread_goals"));
}

TEST(Utf8Repair, EachMaximalInvalidSubpartBecomesOneReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A sequence that begins validly and then breaks off gives one replacement: E2 82 before x is
  // one, F0 9F 98 at the end is one. Where the second byte is already ruled out, the bytes are
  // replaced singly: A0 may not follow ED, so ED A0 80 gives three, and F4 90 80 80 gives four.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"plain", "plain"},
      {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},  // 2, 3 and 4 bytes
      {"a\xFF"
       "b",
       "a" + fffd + "b"},
      {"\xE2\x82"
       "x",
       fffd + "x"},                                     // truncated sequence: one replacement
      {"\xC0\xAF", fffd + fffd},                        // overlong form
      {"\xED\xA0\x80", fffd + fffd + fffd},             // surrogate
      {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd},  // above U+10FFFF
      {"\xF0\x9F\x98", fffd},                           // cut at the end
  };
  for (const auto& [input, expected] : cases) EXPECT_EQ(utf8::toValid(input), expected);
}

}  // namespace
}  // namespace pellowynd
