// The decoded images that reactions and the persistent rotation share: one memory bound, decodes
// off the main thread at panel size, a rotation tick that never waits for a decode, and a
// reaction that shows its first frame while the rest decode.
#include <gtest/gtest.h>

#include <algorithm>

#include "CoordinatorHarness.h"

namespace pellowynd::testing {
namespace {

// `frameCount` frames of their own (a shared bitmap would count once).
AnimatedImageSequence distinctFrames(int side, int frameCount) {
  AnimatedImageSequence sequence;
  for (int i = 0; i < frameCount; ++i) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = bitmap->height = side;
    bitmap->pixels.assign(static_cast<std::size_t>(side) * static_cast<std::size_t>(side), 0xFF000000u + i);
    sequence.frames.push_back(bitmap);
    sequence.frameDurations.push_back(0.1);
  }
  sequence.size = Size{static_cast<double>(side), static_cast<double>(side)};
  return sequence;
}

std::vector<TovrelAsset> library(int count) {
  std::vector<TovrelAsset> assets;
  for (int i = 0; i < count; ++i) assets.push_back(zaviAsset(std::string(1, static_cast<char>('a' + i))));
  return assets;
}

TEST(CoordinatorDecodedImages, PersistentAssetsAndReactionsStayWithinOneBound) {
  const AnimatedImageSequence image = distinctFrames(32, 4);
  const std::size_t cost = ReactionSequenceCache::byteCost(image);
  CoordinatorHarness h;
  h.devicePixelRatio = 2.0;
  h.store->stored.maximumWidth = 200;
  h.store->stored.maximumHeight = 150;
  auto d = h.dependencies();
  d.reactionCacheBytes = 3 * cost;
  h.coordinator = AppCoordinator::create(d);
  h.store->stored.mode = TovrelMode::persistent;
  h.zaviSync->cached = library(6);
  h.start();
  h.codexFrontmost();
  ASSERT_EQ(h.reactionDecoder->pendingDecodes(), 1u);
  // At the most device pixels the panel can show, not at the image's own size.
  EXPECT_EQ(h.reactionDecoder->oldest().largestPixelSize, (Size{400, 300}));
  h.settleDecodes(image);

  const auto& cache = h.coordinator->reactionSequences();
  // Every decode gets frames of its own; what is still alive of them is what the coordinator
  // really keeps, wherever it keeps it.
  std::vector<std::weak_ptr<const Bitmap>> decodedFrames;
  const auto settleWithOwnFrames = [&] {
    while (h.reactionDecoder->pendingDecodes() > 0) {
      const AnimatedImageSequence own = distinctFrames(32, 4);
      decodedFrames.insert(decodedFrames.end(), own.frames.begin(), own.frames.end());
      h.reactionDecoder->complete(own);
      h.queue->runPending();
    }
  };
  std::vector<std::string> shown{h.coordinator->current()->asset.id};
  for (int tick = 0; tick < 8; ++tick) {
    h.timer->fire();
    settleWithOwnFrames();
    shown.push_back(h.coordinator->current()->asset.id);
    EXPECT_LE(cache.bytes(), 3 * cost) << "tick " << tick;
    // The asset on screen and the one decoded ahead are the most recent entries.
    EXPECT_TRUE(cache.contains(h.coordinator->current()->asset.fileURL)) << "tick " << tick;
    const auto alive = std::count_if(decodedFrames.begin(), decodedFrames.end(),
                                     [](const auto& frame) { return !frame.expired(); });
    EXPECT_LE(static_cast<std::size_t>(alive) * ReactionSequenceCache::byteCost(distinctFrames(32, 1)), 3 * cost)
        << "tick " << tick << ": decoded frames kept beyond the bound";
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "a", "b", "c"}));
  // Six assets do not fit a bound of three: the second round decodes them again.
  EXPECT_EQ(h.calls("reactionDecoder.decode(a.gif)").size(), 2u);
  EXPECT_EQ(h.calls("reactionDecoder.decode(d.gif)").size(), 2u) << "decoded ahead for the tick after c";

  // A reaction then takes its place in the same bound.
  TovrelSettings s = h.state->settings();
  s.mode = TovrelMode::zavi;
  h.coordinator->commit(s);
  h.clock->advance(60);
  h.coordinator->requestReaction(TovrelReactionEvent::manual);
  h.settleDecodes(image);
  ASSERT_TRUE(h.panel->visible);
  EXPECT_TRUE(cache.contains(h.coordinator->current()->asset.fileURL));
  EXPECT_EQ(cache.count(), 3u) << "the persistent images used last are still there";
  EXPECT_LE(cache.bytes(), 3 * cost);
}

TEST(CoordinatorDecodedImages, TheTickShowsTheAssetDecodedAheadOrKeepsTheShownOneUntilItsDecodeArrives) {
  CoordinatorHarness h;
  h.startedPersistentWithCodex(library(3));
  ASSERT_EQ(h.coordinator->current()->asset.id, "a");

  // b was decoded while a showed: the tick shows it at once, without a decode.
  h.timer->fire();
  EXPECT_EQ(h.coordinator->current()->asset.id, "b");
  EXPECT_EQ(h.calls("panel.show"), std::vector<std::string>{"panel.show(b)"});
  EXPECT_EQ(h.calls("reactionDecoder.decode"), std::vector<std::string>{"reactionDecoder.decode(c.gif)"});

  // c's decode has not come back by the next ticks: b stays, and c is not decoded twice.
  h.log->clear();
  h.timer->fire();
  h.timer->fire();
  EXPECT_EQ(h.coordinator->current()->asset.id, "b");
  EXPECT_TRUE(h.coordinator->isChoosingAsset());
  EXPECT_TRUE(h.calls("panel.show").empty());
  EXPECT_TRUE(h.calls("reactionDecoder.decode").empty());
  EXPECT_TRUE(h.panel->visible);

  // It arrives: shown then, rebuilt once.
  h.settleDecodes();
  EXPECT_EQ(h.coordinator->current()->asset.id, "c");
  EXPECT_EQ(h.calls("panel.show"), std::vector<std::string>{"panel.show(c)"});
  EXPECT_FALSE(h.coordinator->isChoosingAsset());

  // One that fails is passed over for the next that decodes, and not decoded again.
  CoordinatorHarness f;
  f.reactionDecoder->failures[zaviAsset("b").fileURL] = AnimatedImageError::invalidFrame;
  f.startedPersistentWithCodex(library(3));
  f.timer->fire();
  f.settleDecodes();
  EXPECT_EQ(f.coordinator->current()->asset.id, "c");
  EXPECT_EQ(f.state->statusText(), "Tovrel visible on Codex");
  f.timer->fire();
  f.timer->fire();
  f.settleDecodes();
  EXPECT_EQ(f.coordinator->current()->asset.id, "c") << "a, then c again; b is skipped";
  EXPECT_EQ(f.calls("reactionDecoder.decode(b.gif)").size(), 0u);
}

TEST(CoordinatorDecodedImages, ADecodeThatComesBackTooLateChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(CoordinatorHarness&)> meanwhile;
  };
  const Case cases[] = {
      {"switched to reaction mode",
       [](CoordinatorHarness& h) {
         TovrelSettings s = h.state->settings();
         s.mode = TovrelMode::zavi;
         h.coordinator->commit(s);
       }},
      {"stopped", [](CoordinatorHarness& h) { h.coordinator->stop(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoordinatorHarness h;
    h.store->stored.mode = TovrelMode::persistent;
    h.zaviSync->cached = library(2);
    h.start();
    h.codexFrontmost();
    ASSERT_EQ(h.reactionDecoder->pendingDecodes(), 1u);
    c.meanwhile(h);
    h.log->clear();
    h.settleDecodes();
    EXPECT_FALSE(h.coordinator->current());
    EXPECT_TRUE(h.calls("panel.show").empty());
    EXPECT_FALSE(h.panel->visible);
  }
}

// A sequence with its first frame, whose other frames the test feeds.
struct FedSequence {
  AnimatedImageSequence sequence = distinctFrames(8, 3);
  std::shared_ptr<FrameFeed> feed = std::make_shared<FrameFeed>(3);
  std::vector<SharedBitmap> frames = sequence.frames;
  FedSequence() {
    feed->append(frames[0]);
    sequence.frames.resize(1);
    sequence.feed = feed;
  }
};

// The event's reaction on screen with only the first frame of `fed` decoded.
void showFirstFrame(CoordinatorHarness& h, const FedSequence& fed,
                    TovrelReactionEvent event = TovrelReactionEvent::responseCompleted) {
  h.coordinator->requestReaction(event);
  ASSERT_EQ(h.reactionDecoder->oldest().file, zaviAsset("cheer").fileURL);
  h.reactionDecoder->complete(fed.sequence);
  h.queue->runPending();
  ASSERT_TRUE(h.panel->visible);
}

TEST(CoordinatorDecodedImages, AReactionShowsItsFirstFrameWhileTheRestDecode) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("cheer")});
  FedSequence fed;
  showFirstFrame(h, fed);
  EXPECT_EQ(h.calls("soundPlayer.play").size(), 1u);
  EXPECT_EQ(h.coordinator->current()->sequence.frames.size(), 1u);

  fed.feed->append(fed.frames[1]);
  fed.feed->append(fed.frames[2]);
  fed.feed->finish(std::nullopt);
  h.queue->runPending();
  EXPECT_TRUE(h.panel->visible) << "a decode that completes changes nothing on screen";
  // The next time the cache hands out the whole sequence.
  h.coordinator->hideReaction(true);
  h.clock->advance(60);
  h.log->clear();
  h.coordinator->requestReaction(TovrelReactionEvent::responseCompleted);
  h.queue->runPending();
  EXPECT_TRUE(h.calls("reactionDecoder.decode").empty());
  ASSERT_TRUE(h.panel->visible);
  EXPECT_EQ(h.coordinator->current()->sequence.frames, fed.frames);
  EXPECT_FALSE(h.coordinator->current()->sequence.isDecoding());
}

TEST(CoordinatorDecodedImages, AReactionWhoseLaterFrameFailsIsTakenDownAsADecodeFailure) {
  for (const TovrelReactionEvent event : {TovrelReactionEvent::responseCompleted, TovrelReactionEvent::manual}) {
    SCOPED_TRACE(static_cast<int>(event));
    CoordinatorHarness h;
    h.startedWithCodex({zaviAsset("cheer"), zaviAsset("other")});
    FedSequence fed;
    showFirstFrame(h, fed, event);
    ASSERT_TRUE(h.coordinator->reactionSequences().contains(zaviAsset("cheer").fileURL));
    h.log->clear();

    fed.feed->append(fed.frames[1]);
    fed.feed->finish(AnimatedImageError::invalidFrame);
    h.queue->runPending();
    EXPECT_FALSE(h.panel->visible);
    EXPECT_EQ(h.calls("soundPlayer.stop").size(), 1u);
    EXPECT_FALSE(h.coordinator->reactionSequences().contains(zaviAsset("cheer").fileURL))
        << "a failed image is not kept";
    if (event == TovrelReactionEvent::manual) {
      // As when the first frame fails: the next asset is tried, quietly.
      EXPECT_EQ(h.coordinator->failedManualReactionIDs(), std::set<std::string>{"cheer"});
      EXPECT_EQ(h.calls("reactionDecoder.decode"), std::vector<std::string>{"reactionDecoder.decode(other.gif)"});
      EXPECT_EQ(h.coordinator->errorStatus(), std::nullopt);
    } else {
      EXPECT_FALSE(h.coordinator->current());
      EXPECT_EQ(h.state->statusText(),
                "Unable to decode reaction: The operation couldn't be completed. (AnimatedImageError error 1.)");
    }
  }
}

TEST(CoordinatorDecodedImages, ALateFailureOfAReactionNoLongerShownOnlyDropsItsImage) {
  CoordinatorHarness h;
  h.startedWithCodex({zaviAsset("cheer")});
  FedSequence fed;
  showFirstFrame(h, fed);
  h.coordinator->hideReaction(true);
  h.log->clear();
  fed.feed->finish(AnimatedImageError::invalidFrame);
  h.queue->runPending();
  EXPECT_EQ(h.coordinator->errorStatus(), std::nullopt);
  EXPECT_TRUE(h.calls("panel.").empty());
  EXPECT_FALSE(h.coordinator->reactionSequences().contains(zaviAsset("cheer").fileURL));
}

}  // namespace
}  // namespace pellowynd::testing
