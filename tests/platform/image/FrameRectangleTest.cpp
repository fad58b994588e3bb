/*
 * Checks which placement rectangle an opened image reports for each of its frames, separately from
 * its pixel size. Each test encodes a small picture in memory, opens the bytes through the codec
 * factory and compares the rectangle read from the frame properties with the expected one.
 * Animations must report a rectangle per frame, while still pictures must report none.
 */
#include <gtest/gtest.h>

#include <span>

#include "GifWriter.h"
#include "ImageEncoders.h"
#include "platform/image/CodecImageSourceFactory.h"

namespace pellowynd {
namespace {

using tools::filled;

std::unique_ptr<ImageSource> openBytes(const std::vector<std::uint8_t>& bytes) {
  // Callers such as the GIF test pass a temporary vector that is gone after the call, so they rely
  // on the source not reading through this span later.
  return CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(bytes));
}

struct Rect {
  std::int64_t left, top, width, height;
  bool operator==(const Rect&) const = default;
};

// Gives nullopt unless all four values are present, so a partly reported rectangle compares
// unequal to any expected Rect.
std::optional<Rect> frameRect(const ImageSource& source, std::size_t index) {
  const auto properties = source.frameProperties(index);
  if (!properties || !properties->frameLeft || !properties->frameTop || !properties->frameWidth ||
      !properties->frameHeight) {
    return std::nullopt;
  }
  return Rect{*properties->frameLeft, *properties->frameTop, *properties->frameWidth,
              *properties->frameHeight};
}

tools::GifFrame gifFrame(int left, int top, int width, int height) {
  tools::GifFrame frame;
  frame.left = left;
  frame.top = top;
  frame.width = width;
  frame.height = height;
  // One palette index per pixel, row by row: a 40×30 frame gets 1200 entries of index 1.
  frame.indices.assign(static_cast<std::size_t>(width * height), 1);
  return frame;
}

// Each frame reports the rectangle the file stores, even where it reaches past (or lies wholly
// outside) the canvas; the pixel size stays the canvas.
TEST(FrameRectangleTest, GifFramesReportTheirOwnRectangleNotTheScreen) {
  tools::GifDocument doc;
  doc.width = 4;
  doc.height = 3;
  doc.palette = {{0, 0, 0}, {255, 0, 0}};
  doc.frames = {gifFrame(0, 0, 4, 3), gifFrame(2, 1, 40, 30), gifFrame(9, 7, 1, 2)};
  auto source = openBytes(tools::encodeGif(doc));
  ASSERT_TRUE(source);
  const Rect expected[] = {{0, 0, 4, 3}, {2, 1, 40, 30}, {9, 7, 1, 2}};
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(frameRect(*source, i), expected[i]);
    EXPECT_EQ(source->frameProperties(i)->pixelWidth, 4);
    EXPECT_EQ(source->frameProperties(i)->pixelHeight, 3);
  }
}

TEST(FrameRectangleTest, AnimatedPngAndWebPFramesReportTheirRectangle) {
  const std::vector<tools::ApngFramePicture> apng = {
      {filled(5, 4, 0xFFFF0000), 0, 0, 0, 0},
      {filled(2, 3, 0xFF0000FF), 3, 1, 0, 0},
  };
  auto png = openBytes(tools::encodeAnimatedPng(apng));
  ASSERT_TRUE(png);
  // The outer parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(frameRect(*png, 0), (Rect{0, 0, 5, 4}));
  EXPECT_EQ(frameRect(*png, 1), (Rect{3, 1, 2, 3}));

  // The WebP encoder keeps only the changed corner of the second frame.
  auto first = filled(32, 32, 0xFFFF0000);
  auto second = first;
  second.pixels[0] = 0xFF00FF00;
  auto webp = openBytes(tools::encodeAnimatedWebP({first, second}, 40));
  ASSERT_TRUE(webp);
  EXPECT_EQ(frameRect(*webp, 0), (Rect{0, 0, 32, 32}));
  const auto corner = frameRect(*webp, 1);
  ASSERT_TRUE(corner);
  EXPECT_EQ(corner->left, 0);
  EXPECT_EQ(corner->top, 0);
  // The encoder may choose a corner larger than one pixel, so only an area below the full 1024
  // pixels is required.
  EXPECT_GE(corner->width, 1);
  EXPECT_LT(corner->width * corner->height, 32 * 32);
}

TEST(FrameRectangleTest, StillImagesHaveNoFrameRectangle) {
  const auto picture = filled(3, 2, 0xFF336699);
  for (const auto& bytes :
       {tools::encodePng(picture), tools::encodeJpeg(picture), tools::encodeStillWebP(picture)}) {
    auto source = openBytes(bytes);
    ASSERT_TRUE(source);
    const auto properties = source->frameProperties(0);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->pixelWidth, 3);
    // Tests the fields one by one, since frameRect would also give nullopt when just one was
    // missing.
    EXPECT_FALSE(properties->frameLeft || properties->frameTop || properties->frameWidth ||
                 properties->frameHeight);
  }
}

}  // namespace
}  // namespace pellowynd
