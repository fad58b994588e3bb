/*
 * Runs the observer on a real Qt event loop instead of a hand-driven clock, so its timer, the main
 * queue and file reading are tried together. The test starts the observer, appends rollout lines
 * and spins the loop until the callback has collected the events.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include "support/QtEventLoop.h"

#include "platform/qt/QtMainQueue.h"
#include "signals/CodexTaskActivityObserver.h"
#include "signals/SqliteTestDatabase.h"

namespace pellowynd {
namespace {

using testing::CodexStateFixture;
using Event = CodexTaskActivityEvent;

bool spinUntil(const std::function<bool()>& done, int ms = 20000) {
  return testing::runEventsUntil(done, ms);
}

// The real event loop drives the 0.5 s poll: a completed turn appended to a rollout file while
// the loop runs reaches the callback.
TEST(TaskObserverOnQtLoop, AppendedTaskCompleteReachesTheCallback) {
  CodexStateFixture db;
  const auto rollout = db.rolloutPath("thread-1");
  // This turn is in the file before start(), so it must not appear among the events.
  CodexStateFixture::append(rollout, CodexStateFixture::started("before"));
  db.addThread("thread-1", rollout, 1);

  QtMainQueue queue;
  CodexTaskActivityObserver observer(queue, db.databasePath());
  std::vector<Event> events;
  int failures = 0;
  observer.start([&](const CodexTaskActivityResult& result) {
    if (!result) {
      ++failures;
      return;
    }
    events.insert(events.end(), result.value().begin(), result.value().end());
  });
  ASSERT_TRUE(observer.isRunning());

  CodexStateFixture::append(rollout, CodexStateFixture::started("t1"));
  // Waiting here puts the start and the completion in separate polls, so the pending turn has to
  // survive from one to the next.
  ASSERT_TRUE(spinUntil([&] { return !events.empty(); }));
  CodexStateFixture::append(rollout, CodexStateFixture::completed("t1"));
  ASSERT_TRUE(spinUntil([&] { return events.size() >= 2; }));
  EXPECT_EQ(events, (std::vector<Event>{Event::promptSubmitted("thread-1", "t1"),
                                        Event::responseCompleted("thread-1", "t1")}));
  EXPECT_EQ(failures, 0);

  observer.stop();
  CodexStateFixture::append(rollout, CodexStateFixture::started("t2"));
  // The condition never holds, so the loop runs the full 1200 ms, long enough for two polls of 0.5
  // s had the timer lived on.
  spinUntil([] { return false; }, 1200);
  EXPECT_EQ(events.size(), 2u);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // Qt's event loop needs the application object, so it is made before the tests run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
