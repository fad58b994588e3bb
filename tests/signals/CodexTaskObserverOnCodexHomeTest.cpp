// The task observer against a Codex home in Codex's own formats: the state database made with
// the tables of Codex's migrations and kept open by a writer, rollout files appended to in
// Codex's write order while the observer runs on its timer.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "signals/CodexHomeFixture.h"
#include "signals/CodexTaskActivityObserver.h"
#include "support/ManualMainQueue.h"

namespace pellowynd {
namespace {

using testing::CodexHomeFixture;
using testing::CodexStateFixture;
using Event = CodexTaskActivityEvent;
using Events = std::vector<Event>;

constexpr char kA[] = "019b2c4e-0000-7000-8000-00000000000a";
constexpr char kB[] = "019b2c4e-0000-7000-8000-00000000000b";
constexpr char kChild[] = "019b2c4e-0000-7000-8000-0000000000c1";

class ObserverOnCodexHome : public ::testing::Test {
 protected:
  void SetUp() override {
    a = home.addThread(kA, 1766000000000, "2026/12/16");
    CodexStateFixture::append(a, CodexHomeFixture::completedTurn("old-turn"));
    observer.start([this](const CodexTaskActivityResult& result) {
      if (!result) {
        ADD_FAILURE() << "task observation stopped (failure index " << result.error().index() << ")";
        return;
      }
      seen.insert(seen.end(), result.value().begin(), result.value().end());
    });
    ASSERT_TRUE(observer.isRunning());
  }
  // One tick of the observer's timer; gives what it reported.
  Events tick() {
    seen.clear();
    queue.advance(0.5);
    return seen;
  }

  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  CodexHomeFixture home;
  CodexTaskActivityObserver observer{queue, home.databasePath()};
  std::filesystem::path a;
  Events seen;
};

TEST_F(ObserverOnCodexHome, EachCompletedTurnGivesExactlyItsEventsAndObservationNeverStops) {
  std::filesystem::path b;
  std::filesystem::path child;
  std::optional<long long> ordinal = 0;  // the second thread keeps a paginated history
  const std::string cut = CodexHomeFixture::completedTurn("turn-2");
  const std::size_t half = cut.find("\n", cut.size() / 2) + 40;  // within a line
  const struct {
    const char* step;
    std::function<void()> act;
    Events expected;
  } steps[] = {
      {"nothing happened", [] {}, {}},
      {"a completed turn",
       [&] {
         CodexStateFixture::append(a, CodexHomeFixture::completedTurn("turn-1"));
         home.touchThread(kA, 1766000010000);
       },
       {Event::promptSubmitted(kA, "turn-1"), Event::responseCompleted(kA, "turn-1")}},
      {"the first part of a turn, cut within a line",
       [&] { CodexStateFixture::append(a, cut.substr(0, half)); },
       {Event::promptSubmitted(kA, "turn-2")}},
      {"the rest of it",
       [&] { CodexStateFixture::append(a, cut.substr(half)); },
       {Event::responseCompleted(kA, "turn-2")}},
      {"an interrupted turn",
       [&] { CodexStateFixture::append(a, CodexHomeFixture::abortedTurn("turn-3")); },
       {Event::promptSubmitted(kA, "turn-3")}},
      {"a second conversation",
       [&] {
         b = home.addThread(kB, 1766000020000, "2026/12/17");
         CodexStateFixture::append(
             b, R"({"timestamp":"2026-12-17T10:00:00.123Z","ordinal":0,"type":"event_msg",)"
                R"("payload":{"type":"thread_name_updated","thread_id":"x","thread_name":"y"}})"
                "\n");
         ordinal = 1;
       },
       {Event::chatCreated(kB)}},
      {"a turn of the paginated history",
       [&] { CodexStateFixture::append(b, CodexHomeFixture::completedTurn("turn-b1", &ordinal)); },
       {Event::promptSubmitted(kB, "turn-b1"), Event::responseCompleted(kB, "turn-b1")}},
      {"a subagent's conversation and turn",
       [&] {
         child = home.addThread(kChild, 1766000030000, "2026/12/17", std::string(kB));
         CodexStateFixture::append(child, CodexHomeFixture::completedTurn("turn-c1"));
       },
       {}},
      {"both conversations at once, in creation order",
       [&] {
         CodexStateFixture::append(b, CodexHomeFixture::completedTurn("turn-b2", &ordinal));
         CodexStateFixture::append(a, CodexHomeFixture::completedTurn("turn-4"));
       },
       {Event::promptSubmitted(kA, "turn-4"), Event::responseCompleted(kA, "turn-4"),
        Event::promptSubmitted(kB, "turn-b2"), Event::responseCompleted(kB, "turn-b2")}},
      {"a turn replaced by the next one",
       [&] {
         CodexStateFixture::append(a, CodexHomeFixture::abortedTurn("turn-5", "replaced") +
                                          CodexHomeFixture::completedTurn("turn-6"));
       },
       {Event::promptSubmitted(kA, "turn-5"), Event::promptSubmitted(kA, "turn-6"),
        Event::responseCompleted(kA, "turn-6")}},
      {"an interrupted turn of the paginated history",
       [&] {
         CodexStateFixture::append(b, CodexHomeFixture::abortedTurn("turn-b3", "interrupted", &ordinal));
       },
       {Event::promptSubmitted(kB, "turn-b3")}},
      {"nothing happened again", [] {}, {}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.act();
    EXPECT_EQ(tick(), step.expected);
  }
  // The interrupted turns ended: nothing stays pending.
  EXPECT_TRUE(observer.threads().at(kA).pendingTurns.empty());
  EXPECT_TRUE(observer.threads().at(kB).pendingTurns.empty());
  EXPECT_EQ(observer.threads().count(kChild), 0u);
  EXPECT_TRUE(observer.isRunning());
}

TEST_F(ObserverOnCodexHome, PendingTurnsStayBoundedWhenTurnsNeverEnd) {
  // Codex killed in the middle of many turns: their starts are never followed by an end.
  std::string starts;
  for (int i = 0; i < 100; ++i) {
    starts +=
        R"({"timestamp":"2026-12-17T10:00:00.123Z","type":"event_msg","payload":{"type":"task_started","turn_id":"k)" +
        std::to_string(i) + R"("}})" + "\n";
  }
  CodexStateFixture::append(a, starts);
  EXPECT_EQ(tick().size(), 100u);
  const auto& pending = observer.threads().at(kA).pendingTurns;
  ASSERT_EQ(pending.size(), CodexTaskActivityObserver::maximumPendingTurns);
  EXPECT_EQ(pending.back(), "k99");
  // The newest still completes; the oldest was forgotten and reports nothing.
  CodexStateFixture::append(a, CodexStateFixture::completed("k99") + CodexStateFixture::completed("k0"));
  EXPECT_EQ(tick(), Events{Event::responseCompleted(kA, "k99")});
}

Events eventsOf(const CodexTaskActivityResult& result) {
  if (!result) {
    ADD_FAILURE() << "the poll failed (failure index " << result.error().index() << ")";
    return {};
  }
  return result.value();
}

std::size_t maxQueuedEvents() {
  std::ifstream limit("/proc/sys/fs/inotify/max_queued_events");
  std::size_t value = 16384;
  limit >> value;
  return value;
}

// Many conversations in a few day folders, all taken in by a first poll.
class IdlePolls : public ::testing::Test {
 protected:
  static constexpr int kThreads = 50;
  void SetUp() override {
    home.writer().exec("BEGIN;");
    for (int i = 0; i < kThreads; ++i) {
      files.push_back(home.addThread(id(i), 1766000000000 + i, "2026/12/1" + std::to_string(i % 5)));
    }
    home.writer().exec("COMMIT;");
    ASSERT_EQ(eventsOf(observer.poll()).size(), static_cast<std::size_t>(kThreads));
    ASSERT_EQ(observer.lastPoll().filesChecked, static_cast<std::size_t>(kThreads));
  }
  static std::string id(int i) { return "thread-" + std::to_string(i); }
  void expectIdle(std::size_t filesChecked = 0) {
    EXPECT_EQ(eventsOf(observer.poll()), Events{});
    EXPECT_FALSE(observer.lastPoll().queriedDatabase);
    EXPECT_EQ(observer.lastPoll().filesChecked, filesChecked);
  }

  testing::ManualClock clock;
  testing::ManualMainQueue queue{clock};
  CodexHomeFixture home;
  CodexTaskActivityObserver observer{queue, home.databasePath()};
  std::vector<std::filesystem::path> files;
};

TEST_F(IdlePolls, LookAtNoFileAndSkipTheQueryUntilSomethingChanges) {
  expectIdle();
  EXPECT_EQ(observer.watchedFolders(), 5u);

  CodexStateFixture::append(files[17], CodexHomeFixture::completedTurn("t1"));
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted(id(17), "t1"), Event::responseCompleted(id(17), "t1")}));
  EXPECT_FALSE(observer.lastPoll().queriedDatabase);
  EXPECT_EQ(observer.lastPoll().filesChecked, 1u);
  expectIdle();

  // A commit to the database brings the query back, still without looking at unchanged files.
  home.touchThread(id(3), 1766000099000);
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
  EXPECT_TRUE(observer.lastPoll().queriedDatabase);
  EXPECT_EQ(observer.lastPoll().filesChecked, 0u);
  expectIdle();

  // A new conversation is a commit too.
  const auto file = home.addThread("new", 1766000100000, "2026/12/18");
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated("new")});
  EXPECT_EQ(observer.lastPoll().filesChecked, 1u);
  expectIdle();
  CodexStateFixture::append(file, CodexHomeFixture::completedTurn("t2"));
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted("new", "t2"), Event::responseCompleted("new", "t2")}));
}

TEST_F(IdlePolls, LostChangeReportsMakeTheNextPollCheckEveryFile) {
  expectIdle();
  // More events than the kernel queues: the watcher hears that some were lost.
  const auto crowded = files[0].parent_path();
  for (std::size_t i = 0; i <= maxQueuedEvents(); ++i) {
    const auto name = crowded / ("scratch-" + std::to_string(i));
    std::ofstream(name).put('x');
  }
  CodexStateFixture::append(files[41], CodexHomeFixture::completedTurn("t1"));
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted(id(41), "t1"), Event::responseCompleted(id(41), "t1")}));
  EXPECT_EQ(observer.lastPoll().filesChecked, static_cast<std::size_t>(kThreads));
  expectIdle();
}

TEST_F(IdlePolls, FilesAWatchCannotFollowAreCheckedOnEveryPoll) {
  // A rollout file that is a link to a file elsewhere: writes to it are not events of its folder.
  const auto elsewhere = home.home() / "elsewhere.jsonl";
  CodexStateFixture::append(elsewhere, CodexHomeFixture::sessionMeta("linked"));
  const auto link = home.addThread("linked", 1766000200000, "2026/12/19", std::nullopt, /*createFile=*/false);
  std::filesystem::create_symlink(elsewhere, link);
  // A conversation whose day folder does not exist yet.
  const auto later = home.home() / "sessions/2026/12/20/rollout-later.jsonl";
  home.writer().exec("UPDATE threads SET rollout_path = '" + later.string() + "' WHERE id = 'thread-0';");
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated("linked")});

  expectIdle(2);
  CodexStateFixture::append(elsewhere, CodexHomeFixture::completedTurn("t1"));
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted("linked", "t1"), Event::responseCompleted("linked", "t1")}));
  std::filesystem::create_directories(later.parent_path());
  CodexStateFixture::append(later, CodexHomeFixture::sessionMeta(id(0)));
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated(id(0))});
  // Now its folder is watched: it joins the files that cost nothing while idle.
  expectIdle(1);
  CodexStateFixture::append(later, CodexHomeFixture::completedTurn("t2"));
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted(id(0), "t2"), Event::responseCompleted(id(0), "t2")}));
}

TEST_F(IdlePolls, FoldersAndFilesThatGoAndComeBackAreFollowed) {
  // A day folder removed: its files' states go, without a report.
  const auto day = files[2].parent_path();
  std::filesystem::remove_all(day);
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
  EXPECT_EQ(observer.threads().count(id(2)), 0u);
  EXPECT_EQ(observer.threads().size(), static_cast<std::size_t>(kThreads - 10));
  // Made again: each file is a conversation seen for the first time.
  std::filesystem::create_directories(day);
  CodexStateFixture::append(files[2], CodexHomeFixture::sessionMeta(id(2)));
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated(id(2))});
  CodexStateFixture::append(files[2], CodexHomeFixture::completedTurn("t1"));
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted(id(2), "t1"), Event::responseCompleted(id(2), "t1")}));

  // A file moved away and another renamed over a second one.
  std::filesystem::rename(files[3], home.home() / "archived.jsonl");
  const auto replacement = home.home() / "replacement.jsonl";
  CodexStateFixture::append(replacement, CodexHomeFixture::completedTurn("old"));
  std::filesystem::rename(replacement, files[4]);
  EXPECT_EQ(eventsOf(observer.poll()), Events{});
  EXPECT_EQ(observer.threads().count(id(3)), 0u);
  EXPECT_EQ(observer.threads().at(id(4)).offset, std::filesystem::file_size(files[4]));
  CodexStateFixture::append(files[4], CodexHomeFixture::completedTurn("t2"));
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted(id(4), "t2"), Event::responseCompleted(id(4), "t2")}));
}

TEST_F(IdlePolls, FoldersWhosePathNamesAnotherFolderAreWatchedAgain) {
  expectIdle();
  // The whole sessions tree is moved away while both programs run (its day folders' watches go
  // with it, silently), and Codex makes today's folder again for a new conversation.
  std::filesystem::rename(home.home() / "sessions", home.home() / "sessions-archived");
  const auto fresh = home.addThread("new", 1766000100000, "2026/12/10");
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated("new")});
  EXPECT_EQ(observer.threads().size(), 1u);  // the moved files are gone from their paths
  CodexStateFixture::append(fresh, CodexHomeFixture::completedTurn("t1"));
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted("new", "t1"), Event::responseCompleted("new", "t1")}));

  // An older conversation put back at its path (a restored backup) and resumed by Codex.
  std::filesystem::create_directories(files[1].parent_path());
  CodexStateFixture::append(files[1], CodexHomeFixture::sessionMeta(id(1)));
  EXPECT_EQ(eventsOf(observer.poll()), Events{Event::chatCreated(id(1))});
  CodexStateFixture::append(files[1], CodexHomeFixture::completedTurn("t2"));
  home.touchThread(id(1), 1766000200000);
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted(id(1), "t2"), Event::responseCompleted(id(1), "t2")}));
  CodexStateFixture::append(files[1], CodexHomeFixture::completedTurn("t3"));
  EXPECT_EQ(eventsOf(observer.poll()),
            (Events{Event::promptSubmitted(id(1), "t3"), Event::responseCompleted(id(1), "t3")}));
}

}  // namespace
}  // namespace pellowynd
