// The task observer's cheap paths against the whole ones, on a Codex home in Codex's own
// formats: after a commit it reads only the rows whose update time moved, and a start after a
// stop re-baselines only what changed while stopped. Each step checks that the observer then
// holds exactly the threads that a whole query of the list gives, reports what a whole poll
// reports, and took the whole query only where a cheap one cannot tell.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "signals/CodexHomeFixture.h"
#include "signals/CodexTaskActivityObserver.h"
#include "support/InboxMainQueue.h"
#include "support/ManualMainQueue.h"

namespace pellowynd {
namespace {

using testing::CodexHomeFixture;
using testing::CodexStateFixture;
using testing::SqliteTestDatabase;
using Event = CodexTaskActivityEvent;
using Events = std::vector<Event>;

Events eventsOf(const CodexTaskActivityResult& result) {
  if (!result) {
    ADD_FAILURE() << "the poll failed (failure index " << result.error().index() << ")";
    return {};
  }
  return result.value();
}

class IncrementalObservation : public ::testing::Test {
 protected:
  void SetUp() override {
    a = home.addThread("a", 1766000000000, "2026/12/16");
    b = home.addThread("b", 1766000001000, "2026/12/16");
    home.addThread("child", 1766000002000, "2026/12/16", std::string("a"));
    ASSERT_EQ(eventsOf(observer.poll()), (Events{Event::chatCreated("a"), Event::chatCreated("b")}));
  }

  // Codex's writer, or the one of the file that replaced the database.
  const SqliteTestDatabase& writer() const { return replaced ? *replaced : home.writer(); }
  long long nextUpdate() { return updatedAt += 1000; }
  void touch(const std::string& id) {
    const long long at = nextUpdate();
    writer().exec("UPDATE threads SET updated_at_ms = " + std::to_string(at) + ", updated_at = " +
                  std::to_string(at / 1000) + " WHERE id = '" + id + "';");
  }

  // What the observer keeps equals what a whole query of the list gives: one state per root
  // thread with an existing rollout file, at that path, read to its end.
  void expectKeptEqualsWholeList(const std::string& step) {
    auto rows = observer.fetchRootThreads();
    ASSERT_TRUE(rows) << step;
    std::map<std::string, std::string> expected;
    for (const auto& row : rows.value()) {
      if (row.rolloutURL && std::filesystem::exists(*row.rolloutURL)) expected[row.id] = *row.rolloutURL;
    }
    std::map<std::string, std::string> kept;
    for (const auto& [id, state] : observer.threads()) {
      kept[id] = state.rolloutURL;
      EXPECT_EQ(state.offset + state.partialLine.size(), std::filesystem::file_size(state.rolloutURL))
          << step << ": " << id;
    }
    EXPECT_EQ(kept, expected) << step;
  }

  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  CodexHomeFixture home;
  CodexTaskActivityObserver observer{queue, home.databasePath()};
  std::unique_ptr<SqliteTestDatabase> replaced;
  std::filesystem::path a;
  std::filesystem::path b;
  long long updatedAt = 1766000100000;
};

TEST_F(IncrementalObservation, EveryChangeOfTheListGivesWhatTheWholeQueryGives) {
  std::filesystem::path d;
  std::filesystem::path renamedA;
  const struct {
    const char* step;
    std::function<void()> act;
    Events expected;
    bool wholeList;  // only a whole query can tell
  } steps[] = {
      {"a turn: the row's update time moves",
       [&] {
         CodexStateFixture::append(a, CodexHomeFixture::completedTurn("t1"));
         touch("a");
       },
       {Event::promptSubmitted("a", "t1"), Event::responseCompleted("a", "t1")},
       false},
      {"a subagent's turn", [&] { touch("child"); }, {}, false},
      {"the rollout file moved and its row says so",
       [&] {
         renamedA = a.parent_path() / "rollout-moved-a.jsonl";
         std::filesystem::rename(a, renamedA);
         writer().exec("UPDATE threads SET rollout_path = '" + renamedA.string() + "' WHERE id = 'a';");
         touch("a");
       },
       {},
       false},
      {"a turn in the moved file",
       [&] {
         CodexStateFixture::append(renamedA, CodexHomeFixture::completedTurn("t2"));
         touch("a");
       },
       {Event::promptSubmitted("a", "t2"), Event::responseCompleted("a", "t2")},
       false},
      {"a thread added",
       [&] { d = home.addThread("d", 1766000003000, "2026/12/17"); },
       {Event::chatCreated("d")},
       true},
      {"a thread removed",
       [&] {
         writer().exec("DELETE FROM threads WHERE id = 'b';");
         CodexStateFixture::append(b, CodexHomeFixture::completedTurn("gone"));
       },
       {},
       true},
      {"a thread renamed",
       [&] {
         writer().exec("UPDATE threads SET id = 'd2' WHERE id = 'd';");
         touch("d2");
       },
       {Event::chatCreated("d2")},
       true},
      {"a root becomes a subagent's thread",
       [&] {
         writer().exec(
             "INSERT INTO thread_spawn_edges (parent_thread_id, child_thread_id, status) VALUES ('a', 'd2', "
             "'open');");
         touch("d2");
       },
       {},
       true},
      {"one thread removed and another added in one commit",
       [&] {
         writer().exec("BEGIN;");
         writer().exec("DELETE FROM threads WHERE id = 'child';");
         home.addThread("f", 1766000005000, "2026/12/17");
         writer().exec("COMMIT;");
       },
       {Event::chatCreated("f")},
       true},
      {"the database replaced by a copy with another thread",
       [&] {
         const auto copy = home.home() / "copy.sqlite";
         home.writer().exec("VACUUM INTO '" + copy.string() + "';");
         {
           SqliteTestDatabase edit(copy);
           edit.exec("PRAGMA journal_mode=DELETE;");
           edit.exec("DELETE FROM threads WHERE id = 'f';");
         }
         // The old file's log goes with it, as when a backup is put back.
         for (const char* suffix : {"-wal", "-shm"}) {
           std::filesystem::remove(home.databasePath().string() + suffix);
         }
         std::filesystem::rename(copy, home.databasePath());
         replaced = std::make_unique<SqliteTestDatabase>(home.databasePath());
       },
       {},
       true},
      {"a turn after the replacement",
       [&] {
         CodexStateFixture::append(renamedA, CodexHomeFixture::completedTurn("t3"));
         touch("a");
       },
       {Event::promptSubmitted("a", "t3"), Event::responseCompleted("a", "t3")},
       false},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(eventsOf(observer.poll()), step.expected) << step.step;
    EXPECT_TRUE(observer.lastPoll().queriedDatabase) << step.step;
    EXPECT_EQ(observer.lastPoll().queriedWholeList, step.wholeList) << step.step;
    expectKeptEqualsWholeList(step.step);
    EXPECT_EQ(eventsOf(observer.poll()), Events{}) << step.step << ": the poll after it";
  }
}

// Rows removed where the last row id does not move, with no file to read: a poll after the
// commit reads only the changed rows, the counts compared off the main thread tell that the list
// changed, and the next poll reads it whole. A commit that leaves the counts alone does not.
TEST_F(IncrementalObservation, CountsComparedOffTheMainThreadCatchRowsRemovedUnseen) {
  std::vector<CodexTaskActivityResult> seen;
  observer.start([&](const CodexTaskActivityResult& result) { seen.push_back(result); });
  const auto countArrives = [&] {
    for (int i = 0; i < 2000 && queue.pendingJobs() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return queue.runPending() == 1;
  };
  const struct {
    const char* step;
    std::function<void()> act;
    bool wholeList;  // read whole at the poll after the count
    Events expected;
  } steps[] = {
      {"a commit that changes no count", [&] { touch("b"); }, false, {}},
      {"a thread removed without a new update time", [&] { writer().exec("DELETE FROM threads WHERE id = 'b';"); },
       true, {}},
      {"a subagent's edge and parent removed: its thread is a root now",
       [&] {
         home.addThread("e", 1766000004000, "2026/12/17", std::string("a"));  // the last edge
         queue.advance(0.5);  // a new last row: read whole at once
         writer().exec("BEGIN;");
         writer().exec("DELETE FROM thread_spawn_edges WHERE child_thread_id = 'child';");
         writer().exec("UPDATE threads SET parent_thread_id = NULL WHERE id = 'child';");
         writer().exec("COMMIT;");
       },
       true, {Event::chatCreated("child")}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.act();
    seen.clear();
    queue.advance(0.5);
    EXPECT_TRUE(observer.lastPoll().queriedDatabase);
    EXPECT_FALSE(observer.lastPoll().queriedWholeList);  // the commit alone tells nothing
    ASSERT_TRUE(countArrives());
    queue.advance(0.5);
    EXPECT_EQ(observer.lastPoll().queriedWholeList, step.wholeList);
    expectKeptEqualsWholeList(step.step);
    Events reported;
    for (const auto& result : seen) {
      for (const auto& event : eventsOf(result)) reported.push_back(event);
    }
    EXPECT_EQ(reported, step.expected);
  }
}

TEST_F(IncrementalObservation, StartAfterAStopTakesOnlyWhatChangedAtItsEnd) {
  std::vector<CodexTaskActivityResult> seen;
  const auto record = [&](const CodexTaskActivityResult& result) { seen.push_back(result); };
  observer.start(record);
  CodexStateFixture::append(a, CodexStateFixture::started("left-open"));
  queue.advance(0.5);
  ASSERT_EQ(seen.size(), 1u);
  observer.stop();

  // While stopped: a turn in one thread, half a line in the other, a new thread.
  CodexStateFixture::append(a, CodexStateFixture::completed("left-open") + CodexHomeFixture::completedTurn("t1"));
  touch("a");
  CodexStateFixture::append(b, CodexStateFixture::started("t2").substr(0, 20));
  const auto d = home.addThread("d", 1766000003000, "2026/12/17");
  observer.start(record);
  ASSERT_TRUE(observer.isRunning());
  EXPECT_EQ(seen.size(), 1u);  // a baseline reports nothing
  EXPECT_EQ(observer.lastPoll().filesChecked, 3u);  // the two changed files and the new thread's
  expectKeptEqualsWholeList("start");
  queue.advance(1.0);
  EXPECT_EQ(seen.size(), 1u);

  // Only what comes after the start is reported; the turn left open before the stop is gone.
  CodexStateFixture::append(a, CodexStateFixture::completed("left-open") + CodexHomeFixture::completedTurn("t3"));
  CodexStateFixture::append(d, CodexHomeFixture::completedTurn("t4"));
  queue.advance(0.5);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(eventsOf(seen[1]), (Events{Event::promptSubmitted("a", "t3"), Event::responseCompleted("a", "t3"),
                                       Event::promptSubmitted("d", "t4"), Event::responseCompleted("d", "t4")}));

  // A stop and start with nothing changed looks at no file and queries nothing.
  observer.stop();
  observer.start(record);
  EXPECT_FALSE(observer.lastPoll().queriedDatabase);
  EXPECT_EQ(observer.lastPoll().filesChecked, 0u);
}

std::map<std::string, std::pair<std::string, std::uint64_t>> keptOf(const CodexTaskActivityObserver& observer) {
  std::map<std::string, std::pair<std::string, std::uint64_t>> kept;
  for (const auto& [id, state] : observer.threads()) kept[id] = {state.rolloutURL, state.offset};
  return kept;
}

// A first start prepared off the main thread ends where the one on the main thread ends, and
// both report the same from then on, whatever happens to the list.
TEST_F(IncrementalObservation, APreparedStartEqualsOneOnTheMainThread) {
  testing::InboxMainQueue inbox(queue);
  CodexTaskActivityObserver prepared(inbox, home.databasePath(), 0.5, {}, /*preparationThreshold=*/0);
  CodexTaskActivityObserver direct(queue, home.databasePath());
  std::vector<CodexTaskActivityResult> fromPrepared;
  std::vector<CodexTaskActivityResult> fromDirect;
  direct.start([&](const CodexTaskActivityResult& r) { fromDirect.push_back(r); });
  prepared.start([&](const CodexTaskActivityResult& r) { fromPrepared.push_back(r); });
  EXPECT_TRUE(prepared.isRunning());
  EXPECT_TRUE(prepared.isPreparing());
  queue.advance(0.5);  // a tick while the list is read polls nothing
  auto adopt = inbox.next();
  ASSERT_TRUE(adopt);
  // Written after the preparation took the file: read by the poll that follows the list.
  CodexStateFixture::append(a, CodexHomeFixture::completedTurn("t0"));
  adopt();
  EXPECT_FALSE(prepared.isPreparing());
  ASSERT_EQ(fromPrepared.size(), 1u);
  EXPECT_EQ(eventsOf(fromPrepared[0]), (Events{Event::promptSubmitted("a", "t0"), Event::responseCompleted("a", "t0")}));
  queue.advance(0.5);
  ASSERT_EQ(fromDirect.size(), 1u);
  EXPECT_EQ(keptOf(prepared), keptOf(direct));
  direct.stop();
  prepared.stop();

  std::filesystem::path renamedA;
  const struct {
    const char* step;
    std::function<void()> act;
  } steps[] = {
      {"a turn", [&] {
         CodexStateFixture::append(a, CodexHomeFixture::completedTurn("t1"));
         touch("a");
       }},
      {"a thread added", [&] { home.addThread("d", 1766000003000, "2026/12/17"); }},
      {"a thread removed", [&] { writer().exec("DELETE FROM threads WHERE id = 'b';"); }},
      {"a thread renamed", [&] {
         writer().exec("UPDATE threads SET id = 'd2' WHERE id = 'd';");
         touch("d2");
       }},
      {"the rollout file moved", [&] {
         renamedA = a.parent_path() / "rollout-moved-a.jsonl";
         std::filesystem::rename(a, renamedA);
         writer().exec("UPDATE threads SET rollout_path = '" + renamedA.string() + "' WHERE id = 'a';");
         touch("a");
       }},
      {"the database replaced by a copy", [&] {
         const auto copy = home.home() / "copy.sqlite";
         home.writer().exec("VACUUM INTO '" + copy.string() + "';");
         {
           SqliteTestDatabase edit(copy);
           edit.exec("PRAGMA journal_mode=DELETE;");
           edit.exec("DELETE FROM threads WHERE id = 'd2';");
         }
         for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(home.databasePath().string() + suffix);
         std::filesystem::rename(copy, home.databasePath());
         replaced = std::make_unique<SqliteTestDatabase>(home.databasePath());
       }},
      {"a turn after it", [&] {
         CodexStateFixture::append(renamedA, CodexHomeFixture::completedTurn("t2"));
         touch("a");
       }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.act();
    // Each observer starts afresh on what it kept, as when Codex comes to the front again.
    CodexStateFixture::append(home.home() / "unrelated.txt", "x");
    auto first = direct.poll();
    auto second = prepared.poll();
    ASSERT_TRUE(first);
    ASSERT_TRUE(second);
    EXPECT_EQ(eventsOf(second), eventsOf(first));
    EXPECT_EQ(keptOf(prepared), keptOf(direct));
  }
}

// The list cannot be taken (a rollout path runs through a file): the failure is reported as a
// failed poll would be, and the list is read again at the next tick; no thread is reported as new.
TEST(PreparedStart, AFailedPreparationIsTriedAgainAtTheNextTick) {
  testing::ManualClock clock;
  testing::ManualMainQueue manual{clock};
  testing::InboxMainQueue inbox(manual);
  CodexStateFixture db;
  const auto a = db.rolloutPath("a");
  CodexStateFixture::append(a, CodexStateFixture::started("old"));
  db.addThread("a", a / "not-a-folder", 1);
  CodexTaskActivityObserver observer(inbox, db.databasePath(), 0.5, {}, /*preparationThreshold=*/0);
  std::vector<CodexTaskActivityResult> seen;
  observer.start([&](const CodexTaskActivityResult& r) { seen.push_back(r); });
  auto failed = inbox.next();
  ASSERT_TRUE(failed);
  failed();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].ok());
  EXPECT_TRUE(observer.isRunning());
  db.exec("UPDATE threads SET rollout_path = '" + a.string() + "';");
  manual.advance(0.5);
  EXPECT_TRUE(observer.isPreparing());
  auto adopt = inbox.next();
  ASSERT_TRUE(adopt);
  adopt();
  EXPECT_EQ(seen.size(), 1u);
  ASSERT_EQ(observer.threads().count("a"), 1u);
  CodexStateFixture::append(a, CodexStateFixture::completed("old") + CodexStateFixture::started("t1"));
  manual.advance(0.5);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(eventsOf(seen[1]), Events{Event::promptSubmitted("a", "t1")});
}

}  // namespace
}  // namespace pellowynd
