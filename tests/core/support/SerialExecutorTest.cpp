/*
 * Jobs run on another thread and return a continuation, which the test thread then runs by pumping
 * the waiting main queue. The tests watch this with real threads and short sleeps: order and
 * overlap in the first, destruction during a running job in the second. The last one checks that
 * two stop tokens can be joined into one.
 */
#include "core/support/SerialExecutor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "support/WaitingMainQueue.h"

namespace pellowynd {
namespace {

using namespace std::chrono_literals;

TEST(SerialExecutor, RunsJobsInOrderOneAtATimeAndContinuesOnTheMainQueue) {
  testing::WaitingMainQueue queue;
  // Declared after the queue it points to, so it is destroyed before it.
  SerialExecutor executor(&queue);
  std::atomic<int> running{0};
  std::atomic<bool> overlapped{false};
  const auto mainThread = std::this_thread::get_id();
  std::vector<int> order;
  bool continuationsOnMain = true;
  for (int i = 0; i < 5; ++i) {
    executor.submit([&, i](std::stop_token) -> MainQueue::Job {
      // The count drops again after the sleep, so a second job entering within those 5 ms would
      // raise it to 2.
      if (++running > 1) overlapped = true;
      std::this_thread::sleep_for(5ms);
      --running;
      return [&, i] {
        // These two variables are not atomic: that is sound as long as continuations run on the
        // thread that reads them below.
        continuationsOnMain = continuationsOnMain && std::this_thread::get_id() == mainThread;
        order.push_back(i);
      };
    });
  }
  ASSERT_EQ(queue.runJobs(5), 5);
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(overlapped);
  EXPECT_TRUE(continuationsOnMain);
}

TEST(SerialExecutor, DestroyingItStopsTheRunningJobWithoutWaitingAndDropsTheRest) {
  testing::WaitingMainQueue queue;
  // The flags are shared and captured by value because the job outlives the executor, and after a
  // failed assertion could outlive the test's locals too.
  auto stopSeen = std::make_shared<std::atomic<bool>>(false);
  auto laterRan = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  {
    std::optional<SerialExecutor> executor;
    executor.emplace(&queue);
    executor->submit([=](std::stop_token stop) -> MainQueue::Job {
      *started = true;
      while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
      std::this_thread::sleep_for(50ms);  // still busy after the executor is gone
      *stopSeen = true;
      return [] { ADD_FAILURE() << "a continuation ran after the executor was destroyed"; };
    });
    executor->submit([=](std::stop_token) -> MainQueue::Job {
      *laterRan = true;
      return {};
    });
    while (!*started) std::this_thread::sleep_for(1ms);
    const auto leaving = std::chrono::steady_clock::now();
    // The destructor must return at once, although the job needs another 50 ms.
    executor.reset();
    // The bound lies below the job's remaining 50 ms, so a destructor that joined the thread would
    // fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - leaving, 40ms);
  }
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (!*stopSeen && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(*stopSeen);
  // The stopped job does return a continuation, so a count of 0 means it was dropped.
  EXPECT_EQ(queue.runJobs(1, 200ms), 0);
  EXPECT_FALSE(*laterRan);
}

TEST(CombinedStop, FiresWhenEitherTokenFires) {
  for (int which = 0; which < 2; ++which) {
    // A stop request cannot be withdrawn, so both sources are made anew for the second pass.
    std::stop_source first;
    std::stop_source second;
    const CombinedStop combined(first.get_token(), second.get_token());
    EXPECT_FALSE(combined.token().stop_requested());
    (which == 0 ? first : second).request_stop();
    EXPECT_TRUE(combined.token().stop_requested()) << which;
  }
}

}  // namespace
}  // namespace pellowynd
