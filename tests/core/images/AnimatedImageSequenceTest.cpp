/*
 * Checks how long a frame is shown and how frames are gathered, both in one go and progressively,
 * with in-memory sources instead of image files. FakeSource answers at once and is moved out of
 * its factory, so the factory needs refilling before another decode can succeed. GatedSource stays
 * with the test and blocks on later frames, which lets the test thread hold a decoding thread
 * between two frames. Progressive decoding hands over a sequence with its first frame; catchUp
 * then brings in later ones from the feed.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/images/AnimatedImageSequence.h"
#include "core/images/DefaultAssetDecoder.h"

namespace pellowynd {
namespace {

SharedBitmap bitmap(int width, int height) {
  auto b = std::make_shared<Bitmap>();
  b->width = width;
  b->height = height;
  b->pixels.assign(static_cast<std::size_t>(width * height), 0xFF000000u);
  return b;
}

// A source whose frames and properties the test sets; a null bitmap is a frame that fails.
struct FakeSource final : ImageSource {
  std::vector<SharedBitmap> bitmaps;
  std::vector<std::optional<ImageFrameProperties>> properties;
  std::size_t reportedCount = 0;
  std::size_t frameCount() const override { return reportedCount; }
  std::optional<ImageFrameProperties> frameProperties(std::size_t i) const override {
    return i < properties.size() ? properties[i] : std::nullopt;
  }
  SharedBitmap decodeFrame(std::size_t i) override { return i < bitmaps.size() ? bitmaps[i] : nullptr; }
};

// A source whose frames after the first wait until the test lets them through.
struct GatedSource final : ImageSource {
  std::vector<SharedBitmap> bitmaps;
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t allowed = 1;  // frames below this index decode at once
  std::size_t decodes = 0;
  std::size_t frameCount() const override { return bitmaps.size(); }
  std::optional<ImageFrameProperties> frameProperties(std::size_t i) const override {
    // Does not wait at the gate, so all durations can be read while later frames are still held
    // back. The values differ by index (0.05, 0.1, 0.15 and so on), which would expose a mixed-up
    // order.
    return gif(0.05 * static_cast<double>(i + 1), std::nullopt);
  }
  SharedBitmap decodeFrame(std::size_t i) override {
    std::unique_lock lock(mutex);
    // Waiting releases the mutex, so allow() can get in. The predicate is tested before sleeping,
    // so a gate opened earlier is not missed: after allow(6), index 5 passes straight through.
    changed.wait(lock, [&] { return i < allowed; });
    ++decodes;
    return bitmaps[i];
  }
  void allow(std::size_t count) {
    {
      // Without the mutex the change could fall between a waiter's test and its sleep, and the
      // notification would be lost. The inner scope unlocks before notifying.
      std::lock_guard lock(mutex);
      allowed = count;
    }
    changed.notify_all();
  }
  static ImageFrameProperties gif(double delay, std::optional<double> plain) {
    ImageFrameProperties p;
    p.hasGif = true;
    p.gifUnclampedDelay = delay;
    p.gifDelay = plain;
    return p;
  }
};

struct GatedFactory final : ImageSourceFactory {
  GatedSource* source = nullptr;  // handed out once, as a non-owning wrapper
  // The caller of open() destroys what it gets, so it gets this wrapper; the gate, bitmaps and
  // decode count stay with the test's source, which must outlive it.
  struct Borrowed final : ImageSource {
    GatedSource& s;
    explicit Borrowed(GatedSource& source) : s(source) {}
    std::size_t frameCount() const override { return s.frameCount(); }
    std::optional<ImageFrameProperties> frameProperties(std::size_t i) const override {
      return s.frameProperties(i);
    }
    SharedBitmap decodeFrame(std::size_t i) override { return s.decodeFrame(i); }
  };
  std::unique_ptr<ImageSource> open(const std::filesystem::path&) const override {
    return std::make_unique<Borrowed>(*source);
  }
  std::unique_ptr<ImageSource> open(std::span<const std::uint8_t>) const override { return nullptr; }
};

using DecodeResult = Result<AnimatedImageSequence, AnimatedImageError>;

// Waits (bounded) until the feed has `count` frames.
bool waitForFrames(const FrameFeed& feed, std::size_t count) {
  // At most 5000 sleeps of at least 1 ms, so a stalled decoder gives false instead of an endless
  // wait. The last read below still counts a frame that came during the final sleep.
  for (int i = 0; i < 5000 && feed.decodedCount() < count; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return feed.decodedCount() >= count;
}

// Hands out one prepared source per open; null when none is prepared.
struct FakeFactory final : ImageSourceFactory {
  // Mutable because open() is const and yet gives the source away; the move leaves null behind for
  // a second open.
  mutable std::unique_ptr<FakeSource> next;
  std::unique_ptr<ImageSource> open(const std::filesystem::path&) const override { return std::move(next); }
  std::unique_ptr<ImageSource> open(std::span<const std::uint8_t>) const override { return std::move(next); }
};

ImageFrameProperties gif(std::optional<double> unclamped, std::optional<double> plain) {
  ImageFrameProperties p;
  p.hasGif = true;
  p.gifUnclampedDelay = unclamped;
  p.gifDelay = plain;
  return p;
}

ImageFrameProperties webp(std::optional<double> unclamped, std::optional<double> plain) {
  ImageFrameProperties p;
  p.hasWebP = true;
  p.webpUnclampedDelay = unclamped;
  p.webpDelay = plain;
  return p;
}

TEST(AnimatedImageSequenceTest, FrameDelayRule) {
  // GIF offers just its plain delay and WebP an unclamped one. The expected 0.3 shows that the
  // format is chosen first and the kind of delay second.
  auto both = gif(std::nullopt, 0.3);
  both.hasWebP = true;
  both.webpUnclampedDelay = 0.04;
  auto gifWithoutNumbers = gif(std::nullopt, std::nullopt);
  gifWithoutNumbers.hasWebP = true;
  gifWithoutNumbers.webpDelay = 0.25;
  ImageFrameProperties strayGifValues;  // no GIF dictionary: its values are not looked at
  strayGifValues.gifUnclampedDelay = 1.0;
  ImageFrameProperties pixelsOnly;
  pixelsOnly.pixelWidth = 10;

  struct Case {
    const char* name;
    std::optional<ImageFrameProperties> properties;
    double expected;
  };
  // Together the rows give this order: GIF unclamped, GIF plain, WebP unclamped, WebP plain, then
  // 0.1. A delay that is found is raised to 0.02 if lower, so 0.015 becomes 0.02 while 2.75 stays.
  const Case cases[] = {
      {"no properties", std::nullopt, 0.1},
      {"still image", pixelsOnly, 0.1},
      {"unclamped 0 wins over plain 0.1", gif(0.0, 0.1), 0.02},
      {"plain only", gif(std::nullopt, 0.5), 0.5},
      {"no upper bound", gif(2.75, 2.75), 2.75},
      {"below the minimum", gif(0.015, 0.1), 0.02},
      {"GIF without any delay", gif(std::nullopt, std::nullopt), 0.1},
      {"WebP plain only", webp(std::nullopt, 0.04), 0.04},
      {"WebP unclamped first", webp(0.03, 0.5), 0.03},
      {"GIF before WebP", both, 0.3},
      {"GIF empty, WebP used", gifWithoutNumbers, 0.25},
      {"values outside their dictionary", strayGifValues, 0.1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSource source;
    source.reportedCount = 1;
    source.properties = {c.properties};
    EXPECT_DOUBLE_EQ(AnimatedImageSequence::frameDelay(source, 0), c.expected);
  }
}

TEST(AnimatedImageSequenceTest, DecodeCollectsEveryFrameOrFails) {
  FakeFactory factory;
  const DefaultAssetDecoder decoder(factory);

  factory.next = std::make_unique<FakeSource>();
  factory.next->reportedCount = 3;
  factory.next->bitmaps = {bitmap(4, 2), bitmap(8, 8), bitmap(1, 1)};
  factory.next->properties = {gif(0.5, 0.5), gif(0.0, 0.1), std::nullopt};
  auto sequence = decoder.decode("a.gif");
  ASSERT_TRUE(sequence.ok());
  EXPECT_EQ(sequence.value().frames.size(), 3u);
  // 0.5 is taken as it is, the unclamped 0.0 is raised to 0.02, and the frame without properties
  // gets the default 0.1.
  EXPECT_EQ(sequence.value().frameDurations, (std::vector<double>{0.5, 0.02, 0.1}));
  EXPECT_EQ(sequence.value().size, (Size{4, 2}));  // the first frame's, whatever the others are

  // The third frame fails: nothing partial comes back.
  factory.next = std::make_unique<FakeSource>();
  factory.next->reportedCount = 3;
  factory.next->bitmaps = {bitmap(2, 2), bitmap(2, 2), nullptr};
  auto broken = decoder.decode("b.gif");
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), AnimatedImageError::invalidFrame);

  factory.next = std::make_unique<FakeSource>();  // reports no frames
  auto empty = decoder.decode("c.gif");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error(), AnimatedImageError::invalidSource);

  auto unopened = decoder.decode("d.gif");  // the factory has nothing to give
  ASSERT_FALSE(unopened.ok());
  EXPECT_EQ(unopened.error(), AnimatedImageError::invalidSource);
}

TEST(AnimatedImageSequenceTest, ProgressiveDecodeHandsOverTheFirstFrameAndFeedsTheRestInOrder) {
  GatedSource source;
  for (int i = 0; i < 5; ++i) source.bitmaps.push_back(bitmap(6, 4));
  GatedFactory factory;
  factory.source = &source;
  std::promise<AnimatedImageSequence> handedOver;
  // Starts as an error so that nullopt at the end proves the callback ran and reported success.
  std::optional<AnimatedImageError> settledWith = AnimatedImageError::invalidSource;
  std::promise<void> settled;
  // Decoding needs its own thread: after handing over frame 0 it blocks at the gate on index 1,
  // and the test thread has to be free to open it.
  std::thread decoding([&] {
    AnimatedImageSequence::decodeProgressively(factory, "a.gif", Size{6, 4}, [&](const DecodeResult& result) {
      ASSERT_TRUE(result.ok());
      handedOver.set_value(result.value());
    });
  });
  AnimatedImageSequence sequence = handedOver.get_future().get();
  // Only the first frame is decoded, yet every duration and the size are known.
  EXPECT_EQ(sequence.frames.size(), 1u);
  EXPECT_EQ(sequence.frameCount(), 5u);
  ASSERT_EQ(sequence.frameDurations.size(), 5u);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_DOUBLE_EQ(sequence.frameDurations[i], 0.05 * static_cast<double>(i + 1));
  EXPECT_EQ(sequence.size, (Size{6, 4}));
  ASSERT_TRUE(sequence.isDecoding());
  // Registered while the gate still holds index 1, so the feed has not settled yet. settledWith is
  // written before the promise is set, so it can be read once the future returns.
  sequence.feed->whenSettled([&](std::optional<AnimatedImageError> error) {
    settledWith = error;
    settled.set_value();
  });

  EXPECT_FALSE(sequence.catchUp()) << "nothing new yet";
  source.allow(3);
  // allow(3) merely permits indices 1 and 2; the other thread still has to decode them. Without
  // this wait catchUp() could run before they reach the feed.
  ASSERT_TRUE(waitForFrames(*sequence.feed, 3));
  EXPECT_TRUE(sequence.catchUp());
  ASSERT_EQ(sequence.frames.size(), 3u);
  AnimatedImageSequence copy = sequence;  // a copy taken now catches up on its own
  source.allow(5);
  settled.get_future().get();
  decoding.join();
  EXPECT_EQ(settledWith, std::nullopt);
  EXPECT_TRUE(copy.catchUp());
  // The copy has already gone from 3 to 5 frames, and this still returns true: taking frames for
  // one sequence does not use them up for the other.
  EXPECT_TRUE(sequence.catchUp());
  for (const auto* s : {&sequence, &copy}) {
    ASSERT_EQ(s->frames.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(s->frames[i], source.bitmaps[i]) << "frame " << i;
    EXPECT_FALSE(s->isDecoding());
    EXPECT_EQ(s->feed, nullptr) << "a whole sequence lets its feed go";
  }
}

TEST(AnimatedImageSequenceTest, ProgressiveDecodeFailures) {
  {
    SCOPED_TRACE("a later frame fails: the feed settles with invalidFrame, the frames before it stay");
    FakeFactory factory;
    factory.next = std::make_unique<FakeSource>();
    factory.next->reportedCount = 4;
    factory.next->bitmaps = {bitmap(2, 2), bitmap(2, 2), nullptr, bitmap(2, 2)};
    // Keeps the sequence alive past the callback; if it were dropped there, decoding would stop
    // before reaching the null frame.
    std::optional<AnimatedImageSequence> kept;
    AnimatedImageSequence::decodeProgressively(factory, "a.gif", std::nullopt, [&](const DecodeResult& result) {
      ASSERT_TRUE(result.ok());
      kept = result.value();
    });
    ASSERT_TRUE(kept && kept->feed);
    EXPECT_EQ(kept->feed->error(), AnimatedImageError::invalidFrame);
    kept->catchUp();
    // Frame 0 came with the sequence and catchUp() added frame 1. Index 2 fails, and index 3 is
    // not added although its bitmap is good, so the frames stay without a gap.
    EXPECT_EQ(kept->frames.size(), 2u);
    EXPECT_FALSE(kept->isDecoding());
  }
  struct Case {
    const char* name;
    // A function that makes the source, because a unique_ptr stored in a const row could not be
    // moved out into the factory.
    std::function<std::unique_ptr<FakeSource>()> source;
    AnimatedImageError expected;
  };
  const Case cases[] = {
      {"not an image", [] { return nullptr; }, AnimatedImageError::invalidSource},
      {"no frames", [] { return std::make_unique<FakeSource>(); }, AnimatedImageError::invalidSource},
      {"first frame fails",
       [] {
         auto s = std::make_unique<FakeSource>();
         s->reportedCount = 2;
         s->bitmaps = {nullptr, bitmap(2, 2)};
         return s;
       },
       AnimatedImageError::invalidFrame},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFactory factory;
    factory.next = c.source();
    // The callback must run once even on failure. The count catches silence, which would skip the
    // checks inside it, as well as a repeated report.
    int calls = 0;
    AnimatedImageSequence::decodeProgressively(factory, "b.gif", std::nullopt, [&](const DecodeResult& result) {
      ++calls;
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), c.expected);
    });
    EXPECT_EQ(calls, 1);
  }
}

TEST(AnimatedImageSequenceTest, ProgressiveDecodeStopsWhenNoOneHoldsTheSequence) {
  GatedSource source;
  for (int i = 0; i < 6; ++i) source.bitmaps.push_back(bitmap(2, 2));
  // Opens the gate for all six frames before decoding starts, so a count of 1 afterwards means
  // decoding stopped by itself and was not held at the gate.
  source.allow(6);
  GatedFactory factory;
  factory.source = &source;
  int calls = 0;
  // The holder drops the sequence at once: a replaced reaction that was not kept.
  AnimatedImageSequence::decodeProgressively(factory, "a.gif", std::nullopt, [&](const DecodeResult& result) {
    ++calls;
    EXPECT_TRUE(result.ok());
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(source.decodes, 1u) << "only the first frame was decoded";
}

}  // namespace
}  // namespace pellowynd
