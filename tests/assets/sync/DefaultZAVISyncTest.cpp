// The sync adapter against the real sync service and an HTTPS server on 127.0.0.1: outcomes
// reach the main queue, and a stop reaches the service at once even while the server stalls.
#include "assets/DefaultZAVISync.h"

#include <gtest/gtest.h>

#include "ZAVISyncHarness.h"
#include "support/WaitingMainQueue.h"

namespace pellowynd {
namespace {

using testing::makeGif;
using testing::RemoteAsset;
using testing::WaitingMainQueue;

// Each test makes its adapter as a local, so it is destroyed before the fixture's queue, to which
// it was given a pointer.
class DefaultZAVISyncNet : public ::testing::Test, public testing::ZAVISyncHarness {
 protected:
  std::vector<RemoteAsset> assets{RemoteAsset{"wave", "wave.gif", {}, makeGif(4, 3, 2), std::nullopt}};
  WaitingMainQueue queue;
  std::vector<Status<ZAVISyncFailure>> outcomes;
  ZAVISyncing::Completion record() {
    return [this](const Status<ZAVISyncFailure>& outcome) { outcomes.push_back(outcome); };
  }
};

TEST_F(DefaultZAVISyncNet, SyncsOffTheMainThreadAndCompletesThroughTheMainQueue) {
  serve(assets);
  DefaultZAVISync adapter(&queue, configuration());
  ZAVISyncing& sync = adapter;
  sync.sync(false, {}, record());
  // A completion can at most be waiting in the queue here: nothing drains it before runJobs.
  EXPECT_TRUE(outcomes.empty());  // returns at once
  ASSERT_EQ(queue.runJobs(1), 1);
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(outcomes[0].ok()) << outcomes[0].error().description();
  ASSERT_TRUE(sync.cachedAssets().ok());
  EXPECT_EQ(sync.cachedAssets().value().size(), 1u);
  EXPECT_TRUE(sync.lastSuccessfulSync().has_value());

  // Fresh now: answered from the cache without a request.
  const auto requests = requestsFor("/public/assets/visuals");
  // With false as the first argument, the earlier success is enough to finish the sync. The
  // completion still goes through the queue, so one more job has to be run.
  sync.sync(false, {}, record());
  ASSERT_EQ(queue.runJobs(1), 1);
  EXPECT_TRUE(outcomes[1].ok());
  EXPECT_EQ(requestsFor("/public/assets/visuals"), requests);
}

TEST_F(DefaultZAVISyncNet, AStopEndsTheSyncPromptlyWhileTheServerStalls) {
  serve(assets);
  auto stalled = testing::okResponse(visualsJSON(assets), "application/json");
  // The server holds the response after one byte of its body, so the request is counted but the
  // transfer stays open until release().
  stalled.holdAfterBodyBytes = 1;
  server.setResponse("/public/assets/visuals", stalled);
  DefaultZAVISync adapter(&queue, configuration());
  std::stop_source stop;
  adapter.sync(true, stop.get_token(), record());
  // Waiting for the request to arrive makes the stop hit a transfer in progress, not a sync that
  // has yet to begin. The limit keeps a sync that sends nothing from hanging the test.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (requestsFor("/public/assets/visuals") == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(requestsFor("/public/assets/visuals"), 1u);

  const auto stopped = std::chrono::steady_clock::now();
  stop.request_stop();
  // The queue may wait five seconds, but the next check is stricter: a completion after three
  // seconds would be received and still fail the test.
  ASSERT_EQ(queue.runJobs(1, std::chrono::seconds(5)), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
  ASSERT_FALSE(outcomes[0].ok());
  EXPECT_TRUE(outcomes[0].error().isCancellation());
  EXPECT_FALSE(adapter.cachedAssets().ok());  // nothing was published
  server.release();
}

TEST_F(DefaultZAVISyncNet, DestroyingTheAdapterMidSyncNeitherWaitsForTheServerNorCompletes) {
  serve(assets);
  auto stalled = testing::okResponse(visualsJSON(assets), "application/json");
  stalled.holdAfterBodyBytes = 1;
  server.setResponse("/public/assets/visuals", stalled);
  // The optional lets the test choose the moment of destruction and time it.
  std::optional<DefaultZAVISync> adapter;
  adapter.emplace(&queue, configuration());
  adapter->sync(true, {}, record());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (requestsFor("/public/assets/visuals") == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_EQ(requestsFor("/public/assets/visuals"), 1u);
  const auto leaving = std::chrono::steady_clock::now();
  adapter.reset();  // returns without waiting on the stalled transfer
  EXPECT_LT(std::chrono::steady_clock::now() - leaving, std::chrono::seconds(1));
  // A completion that was queued in spite of the destruction gets 300 ms to show itself; it would
  // make this count 1 and add an outcome.
  EXPECT_EQ(queue.runJobs(1, std::chrono::milliseconds(300)), 0);
  EXPECT_TRUE(outcomes.empty());
  server.release();
}

}  // namespace
}  // namespace pellowynd
