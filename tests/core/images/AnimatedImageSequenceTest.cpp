#include <gtest/gtest.h>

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

// Hands out one prepared source per open; null when none is prepared.
struct FakeFactory final : ImageSourceFactory {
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

}  // namespace
}  // namespace pellowynd
