/*
 * Checks the cache of decoded image sequences, which is bounded by bytes and not by entries. The
 * helper builds sequences with a known cost of width × height × 4 × frames, so the totals after
 * each insert, replacement or eviction can be worked out by hand. Lookups matter too: a find makes
 * an entry recent, and it only hits if the stored decode is large enough for the wanted size.
 */
#include "core/coordinator/ReactionSequenceCache.h"

#include <gtest/gtest.h>

namespace pellowynd {
namespace {

// A sequence of `frames` frames of w × h pixels (4 bytes each), every frame its own bitmap.
AnimatedImageSequence sequenceOf(int w, int h, int frames) {
  AnimatedImageSequence s;
  for (int i = 0; i < frames; ++i) {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = w;
    bitmap->height = h;
    bitmap->pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0xff000000u + i);
    s.frames.push_back(bitmap);
    s.frameDurations.push_back(0.1);
  }
  s.size = {double(w), double(h)};
  return s;
}

TEST(ReactionSequenceCache, ServesAScaledDownDecodeOnlyUpToTheSizeItWasDecodedFor) {
  ReactionSequenceCache cache;
  // The size passed here is the limit the decode was made for, not the size of the bitmap. The
  // entry below has none, which marks a decode at the image's own size, good for any request.
  cache.insert("scaled", sequenceOf(4, 2, 1), Size{320, 320});
  cache.insert("whole", sequenceOf(4, 2, 1));
  struct Case {
    const char* file;
    std::optional<Size> wanted;
    bool served;
  };
  // Both sides must be within the decoded limit: 321 × 320 fails on width by one pixel, 320 × 640
  // on height alone.
  const Case cases[] = {
      {"scaled", Size{320, 320}, true},  {"scaled", Size{200, 100}, true}, {"scaled", Size{321, 320}, false},
      {"scaled", Size{320, 640}, false}, {"scaled", std::nullopt, false},  // the image's own size
      {"whole", Size{320, 320}, true},   {"whole", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(cache.find(c.file, c.wanted).has_value(), c.served);
  }
  EXPECT_TRUE(cache.contains("scaled")) << "kept until a larger decode replaces it";
}

TEST(ReactionSequenceCache, DropsTheLeastRecentlyUsedWhenOverItsBound) {
  // Each sequence costs 10 × 10 × 4 × 2 = 800 bytes; three fit in 2,400.
  ReactionSequenceCache cache(2400);
  cache.insert("a", sequenceOf(10, 10, 2));
  cache.insert("b", sequenceOf(10, 10, 2));
  cache.insert("c", sequenceOf(10, 10, 2));
  EXPECT_EQ(cache.bytes(), 2400u);
  // Without this lookup "a" would be the oldest entry and would go in place of "b".
  ASSERT_TRUE(cache.find("a"));  // a is now the most recent; b the least
  cache.insert("d", sequenceOf(10, 10, 2));
  EXPECT_FALSE(cache.contains("b"));
  EXPECT_TRUE(cache.contains("a"));
  EXPECT_TRUE(cache.contains("c"));
  EXPECT_TRUE(cache.contains("d"));
  EXPECT_EQ(cache.bytes(), 2400u);

  // A large entry pushes out as many old ones as it needs.
  cache.insert("e", sequenceOf(10, 10, 5));  // 2,000 bytes
  // Adding 2,000 to 2,400 gives 4,400. Dropping the old entries one by one leaves 3,600, then
  // 2,800, then 2,000, so all three have to go.
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_TRUE(cache.contains("e"));
  EXPECT_EQ(cache.bytes(), 2000u);
}

TEST(ReactionSequenceCache, ReplacesAnEntryAndRefusesOneLargerThanTheBound) {
  ReactionSequenceCache cache(1000);
  cache.insert("a", sequenceOf(10, 10, 2));
  // The old 800 bytes must be taken off as the new 400 are added; otherwise the total would read
  // 1,200 and break the bound.
  cache.insert("a", sequenceOf(10, 10, 1));
  EXPECT_EQ(cache.count(), 1u);
  EXPECT_EQ(cache.bytes(), 400u);
  EXPECT_EQ(cache.find("a")->frames.size(), 1u);

  // The refusal must come before any eviction, or "a" would be lost for an entry that cannot fit
  // anyway.
  cache.insert("huge", sequenceOf(20, 20, 2));  // 3,200 bytes: never kept
  EXPECT_FALSE(cache.contains("huge"));
  EXPECT_TRUE(cache.contains("a"));

  cache.clear();
  EXPECT_EQ(cache.count(), 0u);
  EXPECT_EQ(cache.bytes(), 0u);
  EXPECT_FALSE(cache.find("a"));
}

TEST(ReactionSequenceCache, ASharedBitmapCountsOnce) {
  auto s = sequenceOf(10, 10, 1);
  // Both frames point to the same bitmap, so the cost is 10 × 10 × 4 = 400 bytes and not 800.
  s.frames.push_back(s.frames.front());
  s.frameDurations.push_back(0.1);
  EXPECT_EQ(ReactionSequenceCache::byteCost(s), 400u);
}

}  // namespace
}  // namespace pellowynd
