/*
 * Drives the observer by hand through poll(), start(), stop() and resume() over real SQLite files
 * and rollout files in a temporary folder. A typical test lists a thread, polls once to take the
 * file's current end as its baseline, appends lines, then compares the next poll's events and the
 * kept state, which is the offset, the pending turns and the partial line. A hook called during
 * file access lets tests fail a read or change the file in the middle of it. Timer tests advance a
 * manual clock, so no real time has to pass.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>

#include "signals/CodexTaskActivityObserver.h"
#include "signals/SqliteTestDatabase.h"
#include "support/ManualMainQueue.h"

namespace pellowynd {
namespace {

using testing::CodexStateFixture;
using Event = CodexTaskActivityEvent;
using Error = CodexTaskActivityObserverError;
using Events = std::vector<Event>;

// A failed poll is recorded as a test failure and gives an empty list, so a test that expects no
// events can't pass on an error by mistake.
Events eventsOf(const CodexTaskActivityResult& result) {
  if (!result) {
    ADD_FAILURE() << "the poll failed (variant index " << result.error().index() << ")";
    return {};
  }
  return result.value();
}

// Gives nothing both for a success and for an error of another type, so comparing the result with
// an expected error checks type and value together.
template <class E>
std::optional<E> failureOf(const CodexTaskActivityResult& result) {
  if (result || !std::holds_alternative<E>(result.error())) return std::nullopt;
  return std::get<E>(result.error());
}

// File times come from a coarse clock, so a rewrite right after a read may keep the time the
// observer saw. Sets a time that surely differs from `before`, as a later write would.
void ensureNewMtime(const std::filesystem::path& file, std::filesystem::file_time_type before) {
  // Tries for about a second at most, 200 rounds of 5 ms, setting the time to now until the clock
  // has ticked past the old value.
  for (int i = 0; i < 200 && std::filesystem::last_write_time(file) == before; ++i) {
    std::filesystem::last_write_time(file, std::filesystem::file_time_type::clock::now());
    if (std::filesystem::last_write_time(file) == before) ::usleep(5000);
  }
  ASSERT_NE(std::filesystem::last_write_time(file), before);
}

class TaskObserverTest : public ::testing::Test {
 protected:
  // The order of these members matters: the observer takes the queue and the database path when it
  // is built, and its access lambda reads the hook, so it comes last and is destroyed first.
  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  CodexStateFixture db;
  CodexTaskActivityObserver::FileAccessHook hook;
  // The lambda looks at the hook on each call, so a test can set or clear it between polls. An
  // empty hook reports no error.
  CodexTaskActivityObserver observer{queue, db.databasePath(), 0.5, [this](const std::filesystem::path& p) {
                                       return hook ? hook(p) : std::error_code();
                                     }};

  std::filesystem::path thread(const std::string& id, long long created = 1,
                               const std::string& existing = "") {
    const auto path = db.rolloutPath(id);
    // Appending an empty string still creates the file, which a thread needs before the observer
    // takes it in.
    CodexStateFixture::append(path, existing);
    db.addThread(id, path, created);
    return path;
  }
  // One poll that takes in every thread already listed, discarding what it reports.
  void settle() {
    auto states = observer.poll();
    ASSERT_TRUE(states);
  }
};

// A thread first seen by a poll is news in itself, but its file is entered at the end: the old
// turn's two lines are skipped and the offset equals the file size.
TEST_F(TaskObserverTest, NewThreadReportsChatCreatedOnceAndNoneOfItsExistingLines) {
  thread("a", 1, CodexStateFixture::started("old") + CodexStateFixture::completed("old"));
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated("a")});
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
  ASSERT_EQ(observer.threads().count("a"), 1u);
  EXPECT_EQ(observer.threads().at("a").offset, std::filesystem::file_size(db.rolloutPath("a")));
}

TEST_F(TaskObserverTest, ThreadWithoutRolloutFileCountsAsNewOnceTheFileExists) {
  db.addThread("a", db.rolloutPath("a"), 1);
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
  // The thread isn't remembered while its file is missing; otherwise its later appearance would
  // not count as new.
  EXPECT_TRUE(observer.threads().empty());
  CodexStateFixture::append(db.rolloutPath("a"), CodexStateFixture::started("x"));
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated("a")});
}

TEST_F(TaskObserverTest, TurnsAreReportedOnceAndInOrder) {
  const auto a = thread("a");
  const auto b = thread("b", 2);
  settle();
  CodexStateFixture::append(a, CodexStateFixture::started("t1") + CodexStateFixture::completed("t1") +
                                   CodexStateFixture::started("t2") + CodexStateFixture::started("t2"));
  // None of these lines gives an event: the completion has no pending turn to match, the token
  // count is no turn, and the empty line is passed over.
  CodexStateFixture::append(b, CodexStateFixture::completed("never-started") +
                                   R"({"type":"event_msg","payload":{"type":"token_count","info":{}}})"
                                   "\n\n");
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted("a", "t1"), Event::responseCompleted("a", "t1"),
                    Event::promptSubmitted("a", "t2")}));
  // The second start of t2 added nothing, and t1 left the list when it completed.
  EXPECT_EQ(observer.threads().at("a").pendingTurns, std::vector<std::string>{"t2"});
  // The first completion takes t2 off the pending list, so the repeated one finds nothing to
  // complete.
  CodexStateFixture::append(a, CodexStateFixture::completed("t2") + CodexStateFixture::completed("t2"));
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::responseCompleted("a", "t2")});
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
}

TEST_F(TaskObserverTest, PartialLineWaitsForItsLineFeedAndIsParsedOnce) {
  const auto a = thread("a");
  settle();
  // The offset marks the start of the first line not yet taken, so it must stay here while a line
  // is incomplete.
  const std::uint64_t start = observer.threads().at("a").offset;
  const std::string line = CodexStateFixture::started("t1");
  const std::string big = R"({"type":"response_item","payload":{"type":"message","content":")" +
                          std::string(300'000, 'x') + "\"}}\n";
  // One line trickles in over several polls, one spans several read pieces, then a turn.
  for (std::size_t cut : {std::size_t{10}, std::size_t{40}}) {
    // With cut 10 this appends bytes 0 to 9, with cut 40 bytes 10 to 39; the rest, from byte 40
    // on, follows after the loop with the line feed.
    CodexStateFixture::append(a, line.substr(cut == 10 ? 0 : 10, cut == 10 ? 10 : 30));
    EXPECT_EQ(eventsOf(observer.poll()), Events{});
    EXPECT_EQ(observer.threads().at("a").offset, start);
  }
  CodexStateFixture::append(a, line.substr(40));
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::promptSubmitted("a", "t1")});
  CodexStateFixture::append(a, big.substr(0, 100'000));
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
  // The rest of the long line and the completion arrive together, so the completion is found just
  // if the long line is joined correctly across polls and ends at its own line feed.
  CodexStateFixture::append(a, big.substr(100'000) + CodexStateFixture::completed("t1"));
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::responseCompleted("a", "t1")});
  EXPECT_EQ(observer.threads().at("a").offset, std::filesystem::file_size(a));
  EXPECT_TRUE(observer.threads().at("a").partialLine.empty());
}

TEST_F(TaskObserverTest, RejectedLineFailsThePollAndKeepsEveryState) {
  const auto a = thread("a");
  const auto b = thread("b", 2);
  settle();
  const auto before = observer.threads();
  // This line is valid and belongs to the other thread. It shows that a poll is all or nothing:
  // the failure in b also holds back the start in a.
  CodexStateFixture::append(a, CodexStateFixture::started("t1"));
  // An empty line followed by a CRLF ending leaves a lone carriage return: not empty, malformed.
  CodexStateFixture::append(b, "\n\r\n");
  // The second round shows that the failure repeats, since the offset didn't move past the bad
  // line.
  for (int i = 0; i < 2; ++i) {
    const auto result = observer.poll();
    EXPECT_EQ(failureOf<CodexTaskObservationError>(result), CodexTaskObservationError::malformedEnvelope);
    EXPECT_EQ(observer.threads().at("a").offset, before.at("a").offset);
    EXPECT_EQ(observer.threads().at("b").offset, before.at("b").offset);
    EXPECT_TRUE(observer.threads().at("a").pendingTurns.empty());
  }
  // A later line doesn't help: the rejected one still comes first in the unread bytes.
  CodexStateFixture::append(b, R"({"type":"event_msg","payload":{"type":"exec_command_end","output":"x"}})"
                               "\n");
  EXPECT_TRUE(observer.poll().ok() == false);
}

TEST_F(TaskObserverTest, FailingFileAccessAbortsThePollAndTheBytesAreReadAgainLater) {
  const auto a = thread("a");
  const auto b = thread("b", 2);
  settle();
  CodexStateFixture::append(a, CodexStateFixture::started("t1"));
  CodexStateFixture::append(b, CodexStateFixture::started("t2"));
  // Only b is refused, so a can be read in the same poll; its turn must still not be lost or
  // reported twice.
  hook = [&](const std::filesystem::path& p) {
    return p == b ? std::make_error_code(std::errc::permission_denied) : std::error_code();
  };
  EXPECT_EQ(failureOf<std::error_code>(observer.poll()), std::make_error_code(std::errc::permission_denied));
  hook = nullptr;
  // Both turns arrive now, which shows that the failed poll moved neither offset.
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted("a", "t1"), Event::promptSubmitted("b", "t2")}));
}

TEST_F(TaskObserverTest, ReplacedTruncatedOrRewrittenFileStartsAfreshAtItsEnd) {
  const auto a = thread("a");
  // Three ways in which the bytes behind the offset stop being the ones already read. Each must
  // lead to a new baseline at the file's end and to an empty pending list.
  enum class Change { replaced, truncated, rewritten };
  for (Change change : {Change::replaced, Change::truncated, Change::rewritten}) {
    SCOPED_TRACE(static_cast<int>(change));
    settle();
    CodexStateFixture::append(a, CodexStateFixture::started("p"));
    ASSERT_EQ(eventsOf(observer.poll()), Events{Event::promptSubmitted("a", "p")});
    const std::uint64_t size = std::filesystem::file_size(a);
    if (change == Change::replaced) {
      const auto other = db.dir() / "replacement";
      // In the first round the file holds one start line and the replacement two of the same
      // length. The size therefore grows as it would by an append, and it takes the file's
      // identity to tell the difference.
      CodexStateFixture::append(other, CodexStateFixture::started("q") + CodexStateFixture::started("r"));
      std::filesystem::rename(other, a);
    } else if (change == Change::truncated) {
      // The file is now shorter than the offset, which points past its end.
      std::filesystem::resize_file(a, size / 2);
    } else {
      const auto before = std::filesystem::last_write_time(a);
      std::string contents = testing::readFile(a);
      std::replace(contents.end() - 20, contents.end(), 'e', 'E');
      // Opening for both input and output doesn't truncate, so the same file is overwritten in
      // place at the same length. Neither size nor identity shows the change, which leaves the
      // modification time.
      std::ofstream(a, std::ios::binary | std::ios::in | std::ios::out) << contents;
      ensureNewMtime(a, before);
    }
    EXPECT_EQ(eventsOf(observer.poll()), Events{});
    const auto& state = observer.threads().at("a");
    EXPECT_EQ(state.offset, std::filesystem::file_size(a));
    EXPECT_TRUE(state.pendingTurns.empty());
    // The forgotten turn's completion reports nothing.
    CodexStateFixture::append(a, CodexStateFixture::completed("p"));
    EXPECT_EQ(eventsOf(observer.poll()), Events{});
  }
}

TEST_F(TaskObserverTest, AppendDuringTheReadIsTrustedAndReadNextTime) {
  const auto a = thread("a");
  settle();
  CodexStateFixture::append(a, CodexStateFixture::started("t1"));
  hook = [&](const std::filesystem::path&) {
    // The completion lands in the file while the poll is under way. Growth alone is no reason for
    // a new baseline: what was read is reported, and the added line waits for the next poll.
    CodexStateFixture::append(a, CodexStateFixture::completed("t1"));
    return std::error_code();
  };
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::promptSubmitted("a", "t1")});
  hook = nullptr;
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::responseCompleted("a", "t1")});
}

// Here the change comes after the poll has begun, so the turn it may already have read is dropped
// instead of reported from a file that is no longer the same.
TEST_F(TaskObserverTest, FileReplacedOrShrunkDuringTheReadIsBaselinedAgain) {
  const auto a = thread("a");
  for (bool replace : {true, false}) {
    settle();
    CodexStateFixture::append(a, CodexStateFixture::started("t1") + CodexStateFixture::completed("t1"));
    hook = [&](const std::filesystem::path&) {
      if (replace) {
        const auto other = db.dir() / "other";
        CodexStateFixture::append(other, CodexStateFixture::started("x"));
        std::filesystem::rename(other, a);
      } else {
        // Ten bytes is less than one line, so the file ends below the offset the poll started
        // from. The new baseline is 10, the size that is left.
        std::filesystem::resize_file(a, 10);
      }
      return std::error_code();
    };
    EXPECT_EQ(eventsOf(observer.poll()), Events{});
    hook = nullptr;
    EXPECT_EQ(observer.threads().at("a").offset, std::filesystem::file_size(a));
    EXPECT_EQ(eventsOf(observer.poll()), Events{});
  }
}

TEST_F(TaskObserverTest, PathChangeForgetsPendingTurnsAndReportsNothing) {
  const auto a = thread("a");
  settle();
  CodexStateFixture::append(a, CodexStateFixture::started("t1"));
  ASSERT_EQ(eventsOf(observer.poll()), Events{Event::promptSubmitted("a", "t1")});
  const auto moved = db.rolloutPath("a2");
  // The new file already has a line, so an observer that read it from the beginning would wrongly
  // report a turn.
  CodexStateFixture::append(moved, CodexStateFixture::started("old"));
  db.exec("UPDATE threads SET rollout_path = '" + moved.string() + "' WHERE id = 'a';");
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
  EXPECT_EQ(observer.threads().at("a").rolloutURL, moved);
  // The turn started in the old file, and its pending entry went with the path, so its completion
  // here matches nothing.
  CodexStateFixture::append(moved, CodexStateFixture::completed("t1"));
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
}

TEST_F(TaskObserverTest, ThreadsThatStopBeingRootsOrLoseTheirFileAreDropped) {
  thread("a");
  thread("b", 2);
  const auto c = thread("c", 3);
  settle();
  ASSERT_EQ(observer.threads().size(), 3u);
  // Each thread is lost in another way: a becomes the child in a spawn edge, b gets a parent in
  // its own row, and c keeps its row but has no file.
  db.addSpawnEdge("a");
  db.exec("UPDATE threads SET parent_thread_id = 'x' WHERE id = 'b';");
  std::filesystem::remove(c);
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
  EXPECT_TRUE(observer.threads().empty());
  // With no rows left the poll still succeeds; an empty list of threads is not an error.
  db.exec("DELETE FROM threads;");
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
}

TEST(TaskObserverSchema, WithoutParentColumnEveryThreadWithoutSpawnEdgeIsARoot) {
  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  CodexStateFixture db(/*withParentColumn=*/false);
  CodexStateFixture::append(db.rolloutPath("a"), "");
  CodexStateFixture::append(db.rolloutPath("b"), "");
  db.addThread("a", db.rolloutPath("a"), 2);
  db.addThread("b", db.rolloutPath("b"), 1);
  // In this table a spawn edge is the one sign of a child. It leaves out b, which would otherwise
  // come first by its creation time.
  db.addSpawnEdge("b");
  CodexTaskActivityObserver observer(queue, db.databasePath());
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated("a")});
}

TEST_F(TaskObserverTest, RootOrderFollowsCreationTime) {
  thread("late", 20);
  thread("early", 10);
  // At 5 this would be the first in the list if it were a root. The two roots are inserted as 20
  // then 10, so insertion order can't give the expected result.
  thread("child", 5);
  db.exec("UPDATE threads SET parent_thread_id = 'early' WHERE id = 'child';");
  EXPECT_EQ(eventsOf(observer.poll()), (Events{Event::chatCreated("early"), Event::chatCreated("late")}));
}

TEST_F(TaskObserverTest, NullPathIsSkippedButNullIdFails) {
  thread("a");
  db.addThread("b", std::nullopt, 2);
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated("a")});
  EXPECT_EQ(observer.threads().count("b"), 0u);
  // Once the path is filled in, the thread counts as new. It shares a's file, which is allowed:
  // state is kept by thread id and not by path.
  db.exec("UPDATE threads SET rollout_path = '" + db.rolloutPath("a").string() + "' WHERE id = 'b';");
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated("b")});
  // Going back to NULL drops the thread again without an event.
  db.exec("UPDATE threads SET rollout_path = NULL WHERE id = 'b';");
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
  EXPECT_EQ(observer.threads().count("b"), 0u);
  // A row without an id can't be skipped like one without a path: it fails the whole poll, and the
  // threads already known stay as they were.
  db.addThread(std::nullopt, db.rolloutPath("a"), 3);
  const auto before = observer.threads().size();
  EXPECT_EQ(failureOf<Error>(observer.poll()), Error::invalidMetadata());
  EXPECT_EQ(observer.threads().size(), before);
}

// Thread ids are text for the coordinator: invalid bytes are repaired the way every reader of
// the Codex databases repairs them, one replacement character per maximal invalid subpart.
TEST_F(TaskObserverTest, InvalidBytesInThreadIdsAreRepaired) {
  CodexStateFixture::append(db.rolloutPath("cut"), "");
  CodexStateFixture::append(db.rolloutPath("lone"), "");
  // The literal is split because b is a hexadecimal digit and would be read as part of the \x82
  // escape. The two bytes \xE2\x82 are one unfinished character and so become a single replacement
  // character, EF BF BD in UTF-8.
  db.addThread(std::string("a\xE2\x82"
                           "b"),
               db.rolloutPath("cut"), 1);  // a three-byte form cut short
  // A lone \xFF can't begin a character, so it is replaced by itself and the d after it survives.
  db.addThread(std::string("c\xFF"
                           "d"),
               db.rolloutPath("lone"), 2);
  EXPECT_EQ(eventsOf(observer.poll()), (Events{Event::chatCreated("a\xEF\xBF\xBD"
                                                                  "b"),
                                               Event::chatCreated("c\xEF\xBF\xBD"
                                                                  "d")}));
}

// A line past the cap (a pasted image in base64) holds no turn: it is dropped up to its line feed,
// also when it arrives over several polls, and the turns around it are reported.
TEST_F(TaskObserverTest, OverlongLineIsSkippedToItsLineFeed) {
  using Fixture = CodexStateFixture;
  const auto a = thread("a");
  settle();
  const std::string head = R"({"type":"response_item","payload":{"content":")";
  // The filler alone is as long as the cap, so together with the head the line is past it even
  // before its end arrives.
  const std::string huge = head + std::string(CodexTaskActivityObserver::maximumLineBytes, 'x');
  // In one poll: a turn, the long line, a turn after it.
  Fixture::append(a, Fixture::started("t1") + huge + "\"}}\n" + Fixture::completed("t1"));
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted("a", "t1"), Event::responseCompleted("a", "t1")}));
  // Over three polls, the line feed last; the file's next lines are read.
  Fixture::append(a, Fixture::started("t2") + huge);
  // The start before the long line is reported at once, although the long line has no line feed
  // yet.
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::promptSubmitted("a", "t2")});
  EXPECT_TRUE(observer.threads().at("a").partialLine.empty()) << "nothing of it is held";
  // These bytes have no line feed, so they still belong to the line being skipped and must not be
  // taken for a new one.
  Fixture::append(a, std::string(1000, 'y'));
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
  // The first three characters and the line feed end the skipped line; reading resumes right
  // behind it, with the completion.
  Fixture::append(a, "\"}}\n" + Fixture::completed("t2"));
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::responseCompleted("a", "t2")});
  EXPECT_EQ(observer.threads().at("a").offset, std::filesystem::file_size(a));
}

// A database removed and made again fails the polls in between; the observer keeps its place in
// each rollout file, so the turn that completed meanwhile is reported once it reads again.
TEST_F(TaskObserverTest, ATurnCompletedWhileTheDatabaseWasReplacedIsReported) {
  using Fixture = CodexStateFixture;
  const auto a = thread("a");
  settle();
  Fixture::append(a, Fixture::started("t1"));
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::promptSubmitted("a", "t1")});
  // The two side files go as well, so nothing of the old database can be paired with the new one.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(db.databasePath().string() + suffix);
  EXPECT_FALSE(observer.poll().ok());
  Fixture::append(a, Fixture::completed("t1"));
  EXPECT_FALSE(observer.poll().ok());
  // Without WAL the rows are in the main file itself, so copying that one file below gives the
  // complete database.
  Fixture again(/*withParentColumn=*/true, /*wal=*/false);
  again.addThread("a", a, 1);
  // The copy fails if the target exists, so this also shows that the polls in between didn't
  // create a database of their own.
  std::filesystem::copy_file(again.databasePath(), db.databasePath());
  // No chat creation is reported: the new row has the same id and path, so it meets the state kept
  // from before.
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::responseCompleted("a", "t1")});
}

TEST(TaskObserverDatabase, BusyDatabaseGivesAnEmptyPollThatChangesNothing) {
  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  // Without WAL an exclusive transaction keeps readers out, which is what makes the database busy
  // here; in WAL mode the poll could still read.
  CodexStateFixture db(/*withParentColumn=*/true, /*wal=*/false);
  const auto a = db.rolloutPath("a");
  CodexStateFixture::append(a, "");
  db.addThread("a", a, 1);
  CodexTaskActivityObserver observer(queue, db.databasePath());
  ASSERT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated("a")});
  CodexStateFixture::append(a, CodexStateFixture::started("t1"));
  db.exec("BEGIN EXCLUSIVE;");
  db.exec("UPDATE threads SET created_at_ms = 2;");
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
  // The offset is still 0, the size of the empty file at the baseline, although a start line has
  // been appended since. It is read once the lock is gone.
  EXPECT_EQ(observer.threads().at("a").offset, 0u);
  db.exec("COMMIT;");
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::promptSubmitted("a", "t1")});
}

TEST(TaskObserverDatabase, BrokenDatabasesFailWithSqliteErrors) {
  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  testing::TempDir dir;
  // Makes the bytes of a healthy database for the cases to cut from. The 200 rows make it larger
  // than a single page, and the checkpoint moves them from the WAL into the main file, which is
  // the one being read.
  const auto real = [&] {
    CodexStateFixture db;
    for (int i = 0; i < 200; ++i) db.addThread(std::string("t").append(std::to_string(i)), db.rolloutPath("x"), i);
    db.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    return testing::readFile(db.databasePath());
  }();
  const struct {
    const char* name;
    std::optional<std::string> contents;
  } cases[] = {
      {"missing", std::nullopt},
      {"not sqlite", std::string(4096, 'z')},
      {"empty file, no tables", std::string()},
      {"truncated", real.substr(0, 100)},
      {"truncated after the header", real.substr(0, 4096 + 10)},
      {"header only", real.substr(0, 512)},
  };
  for (const auto& c : cases) {
    const auto path = dir / (std::string(c.name) + ".sqlite");
    // The missing case has no contents and so leaves no file at the path.
    if (c.contents) dir.write(path.filename().string(), *c.contents);
    CodexTaskActivityObserver observer(queue, path);
    const auto result = observer.poll();
    const auto error = failureOf<Error>(result);
    ASSERT_TRUE(error.has_value()) << c.name;
    EXPECT_EQ(error->kind, Error::Kind::sqlite) << c.name;
    EXPECT_NE(error->code, 0) << c.name;
    EXPECT_FALSE(error->message.empty()) << c.name;
    // The baseline has to refuse the same databases as a poll, since start() depends on it.
    EXPECT_FALSE(observer.makeBaseline().ok()) << c.name;
  }
}

TEST_F(TaskObserverTest, StartReportsThroughTheTimerFromTheCurrentEnds) {
  const auto a = thread("a");
  CodexStateFixture::append(a, CodexStateFixture::started("before-start"));
  std::vector<CodexTaskActivityResult> seen;
  observer.start([&](const CodexTaskActivityResult& r) { seen.push_back(r); });
  ASSERT_TRUE(observer.isRunning());
  // The turn from before the start and the thread itself belong to the baseline, so neither is
  // reported.
  queue.advance(0.5);
  EXPECT_TRUE(seen.empty());  // nothing new: an empty poll is not reported
  CodexStateFixture::append(a, CodexStateFixture::started("t1"));
  // 0.4 s is short of the 0.5 s period; the further 0.1 s completes it and the poll runs.
  queue.advance(0.4);
  EXPECT_TRUE(seen.empty());
  queue.advance(0.1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(eventsOf(seen[0]), Events{Event::promptSubmitted("a", "t1")});

  CodexStateFixture::append(a, "not json\n");
  // An error does reach the callback, unlike an empty poll.
  queue.advance(0.5);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(failureOf<CodexTaskObservationError>(seen[1]), CodexTaskObservationError::malformedEnvelope);

  // The receiver stops the observer; the next start begins past the rejected line, so lines
  // written while stopped are never reported.
  observer.stop();
  EXPECT_FALSE(observer.isRunning());
  CodexStateFixture::append(a, CodexStateFixture::completed("t1") + CodexStateFixture::started("t2"));
  // Time for four polls passes, and the count stays at 2 because stop() ended the timer.
  queue.advance(2.0);
  EXPECT_EQ(seen.size(), 2u);
  observer.start([&](const CodexTaskActivityResult& r) { seen.push_back(r); });
  // Two periods pass without a report, so the new baseline lies behind both lines written while
  // stopped.
  queue.advance(1.0);
  EXPECT_EQ(seen.size(), 2u);
  CodexStateFixture::append(a, CodexStateFixture::completed("t2"));
  queue.advance(0.5);
  EXPECT_EQ(seen.size(), 2u);  // t2 started while stopped: its completion reports nothing
}

TEST_F(TaskObserverTest, CallbackMayStopTheObserverFromInsideItsCall) {
  const auto a = thread("a");
  int calls = 0;
  // The call comes from within the observer's own poll, so stop() has to work while that poll is
  // still on the stack.
  observer.start([&](const CodexTaskActivityResult&) {
    ++calls;
    observer.stop();
  });
  CodexStateFixture::append(a, CodexStateFixture::started("t1"));
  queue.advance(0.5);
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(observer.isRunning());
  CodexStateFixture::append(a, CodexStateFixture::started("t2"));
  // Four more periods with a new turn in the file would raise the count if the timer had survived.
  queue.advance(2.0);
  EXPECT_EQ(calls, 1);
}

// Codex comes to the front while its database is locked, or deleted until Codex makes it again:
// the start fails. A turn begun after that moment is reported once observation resumes, and a
// thread made since reports its creation; a turn begun while Codex was in the background is not.
TEST(TaskObserverStart, WhatIsWrittenAfterAFailedStartIsReportedOnResume) {
  using Fixture = CodexStateFixture;
  // A minute ahead of now, in milliseconds since the epoch, so thread b counts as made after the
  // failed start whatever the test's speed. The thread old gets 2, far before it.
  const long long later =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
          .count() +
      60'000;
  const struct {
    const char* fault;
    bool deleted;
  } cases[] = {{"locked", false}, {"deleted and made again", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    testing::ManualClock clock;
    testing::ManualMainQueue queue{clock};
    // Without WAL the exclusive transaction really locks the observer out, and the database is one
    // file that can be moved or copied whole.
    auto db = std::make_unique<Fixture>(/*withParentColumn=*/true, /*wal=*/false);
    const auto a = db->rolloutPath("a");
    const auto b = db->rolloutPath("b");
    const auto old = db->rolloutPath("old");
    for (const auto& file : {a, b, old}) Fixture::append(file, "");
    db->addThread("a", a, 1);
    CodexTaskActivityObserver observer(queue, db->databasePath());
    std::vector<CodexTaskActivityResult> seen;
    const auto record = [&](const CodexTaskActivityResult& r) { seen.push_back(r); };
    // This start succeeds and gives the observer a known state for a, which the failed start later
    // builds on.
    observer.start(record);
    ASSERT_TRUE(observer.isRunning());
    observer.stop();
    // Written before the failed start, so its completion further down must stay unreported.
    Fixture::append(a, Fixture::started("away"));  // Codex in the background

    testing::TempDir spare;
    if (c.deleted) {
      // Moving the file leaves its path empty, so the observer finds no database there.
      std::filesystem::rename(db->databasePath(), spare / "gone.sqlite");
    } else {
      db->exec("BEGIN EXCLUSIVE;");
      db->exec("UPDATE threads SET created_at_ms = 1;");
    }
    // A start that fails calls back before it returns, so one result is there without the clock
    // moving.
    observer.start(record);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_FALSE(seen[0].ok());
    EXPECT_FALSE(observer.isRunning());

    // Three lines after the failed start: the completion of away has no reported start and gives
    // nothing, while t1 gives both its events.
    Fixture::append(a, Fixture::completed("away") + Fixture::started("t1") + Fixture::completed("t1"));
    if (c.deleted) {
      auto again = std::make_unique<Fixture>(/*withParentColumn=*/true, /*wal=*/false);
      again->addThread("a", a, 1);
      // This thread is as new to the observer as b, but its creation time is before the failed
      // start, so it is taken in silently.
      again->addThread("old", old, 2);
      again->addThread("b", b, later);
      again->exec("PRAGMA wal_checkpoint;");
      std::filesystem::copy_file(again->databasePath(), db->databasePath());
    } else {
      db->exec("COMMIT;");
      db->addThread("old", old, 2);
      db->addThread("b", b, later);
    }
    // The missed events come out during this call, again without the clock moving.
    observer.resume(record);
    EXPECT_TRUE(observer.isRunning());
    ASSERT_EQ(seen.size(), 2u);
    // The events of a precede the creation of b, and old is absent.
    EXPECT_EQ(eventsOf(seen[1]), (Events{Event::promptSubmitted("a", "t1"), Event::responseCompleted("a", "t1"),
                                         Event::chatCreated("b")}));
    // Once resumed, it polls on from there.
    Fixture::append(b, Fixture::started("t2"));
    // One period later the timer reports a turn in b, so the thread announced on resume is also
    // being followed.
    queue.advance(0.5);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(eventsOf(seen[2]), Events{Event::promptSubmitted("b", "t2")});
  }
}

// With nothing known from before, a failed start holds nothing, and resume() starts as start() does.
TEST(TaskObserverStart, FailedBaselineIsReportedAtOnceAndNothingRuns) {
  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  testing::TempDir dir;
  CodexTaskActivityObserver observer(queue, dir / "missing.sqlite");
  int calls = 0;
  // The callback runs inside start(), so the count can be checked right after it with no clock
  // step.
  observer.start([&](const CodexTaskActivityResult& r) {
    ++calls;
    EXPECT_TRUE(failureOf<Error>(r).has_value());
  });
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(observer.isRunning());
  // A failed start must leave no timer behind, or the queue would go on polling for an observer
  // that says it isn't running.
  EXPECT_EQ(queue.activeTimers(), 0u);
  observer.resume([&](const CodexTaskActivityResult& r) {
    ++calls;
    EXPECT_TRUE(failureOf<Error>(r).has_value());
  });
  EXPECT_EQ(calls, 2);
  EXPECT_FALSE(observer.isRunning());
  EXPECT_EQ(queue.activeTimers(), 0u);
}

}  // namespace
}  // namespace pellowynd
