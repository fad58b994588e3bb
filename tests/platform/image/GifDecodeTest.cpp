#include <gtest/gtest.h>

#include <span>

#include "GifWriter.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using tools::GifColor;
using tools::GifDocument;
using tools::GifFrame;

constexpr std::uint32_t kClear = 0x00000000;
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kGreen = 0xFF00FF00;
constexpr std::uint32_t kBlue = 0xFF0000FF;
constexpr std::uint32_t kWhite = 0xFFFFFFFF;

// Palette: 0 red, 1 green, 2 blue, 3 white (also used as the transparent index).
GifDocument document(int width, int height) {
  GifDocument doc;
  doc.width = width;
  doc.height = height;
  doc.palette = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  return doc;
}

GifFrame solid(int left, int top, int width, int height, std::uint8_t index) {
  GifFrame frame;
  frame.left = left;
  frame.top = top;
  frame.width = width;
  frame.height = height;
  frame.indices.assign(static_cast<std::size_t>(width * height), index);
  return frame;
}

std::unique_ptr<ImageSource> openBytes(const std::vector<std::uint8_t>& bytes) {
  return CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(bytes));
}

// Row strings make a failing comparison readable: R, G, B, W, . (clear), ? (anything else).
std::vector<std::string> rows(const Bitmap& bitmap) {
  std::vector<std::string> out;
  for (int y = 0; y < bitmap.height; ++y) {
    std::string row;
    for (int x = 0; x < bitmap.width; ++x) {
      switch (bitmap.pixel(x, y)) {
        case kRed:
          row += 'R';
          break;
        case kGreen:
          row += 'G';
          break;
        case kBlue:
          row += 'B';
          break;
        case kWhite:
          row += 'W';
          break;
        case kClear:
          row += '.';
          break;
        default:
          row += '?';
      }
    }
    out.push_back(row);
  }
  return out;
}

TEST(GifDecodeTest, DelaysAndSizesAreReadWithoutDecoding) {
  auto doc = document(6, 3);
  for (int delay : {0, 50, 275}) {
    auto frame = solid(0, 0, 6, 3, 0);
    frame.delayCentiseconds = delay;
    doc.frames.push_back(frame);
  }
  auto plain = solid(0, 0, 2, 2, 1);
  plain.hasControl = false;
  doc.frames.push_back(plain);
  auto source = openBytes(tools::encodeGif(doc));
  ASSERT_TRUE(source);
  ASSERT_EQ(source->frameCount(), 4u);

  struct Expected {
    std::optional<double> unclamped;
    std::optional<double> plain;
  };
  const Expected expected[] = {{0.0, 0.1}, {0.5, 0.5}, {2.75, 2.75}, {std::nullopt, std::nullopt}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    auto properties = source->frameProperties(i);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->pixelWidth, 6);
    EXPECT_EQ(properties->pixelHeight, 3);
    EXPECT_TRUE(properties->hasGif);
    EXPECT_FALSE(properties->hasWebP);
    EXPECT_EQ(properties->gifUnclampedDelay, expected[i].unclamped);
    EXPECT_EQ(properties->gifDelay, expected[i].plain);
  }
  EXPECT_FALSE(source->frameProperties(4));
  EXPECT_EQ(source->decodeFrame(4), nullptr);
}

// Frame 0 fills the 4×3 canvas red; frame 1 puts a green 2×2 square at (1,1) with the disposal
// under test; frame 2 draws one blue pixel at (0,0). What frame 2 shows depends on the disposal.
TEST(GifDecodeTest, DisposalModesComposePixelByPixel) {
  struct Case {
    int disposal;
    std::vector<std::string> third;
  };
  const Case cases[] = {
      {0, {"BRRR", "RGGR", "RGGR"}},
      {1, {"BRRR", "RGGR", "RGGR"}},
      {2, {"BRRR", "R..R", "R..R"}},
      {3, {"BRRR", "RRRR", "RRRR"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.disposal);
    auto doc = document(4, 3);
    doc.frames.push_back(solid(0, 0, 4, 3, 0));
    auto square = solid(1, 1, 2, 2, 1);
    square.disposal = c.disposal;
    doc.frames.push_back(square);
    doc.frames.push_back(solid(0, 0, 1, 1, 2));
    auto source = openBytes(tools::encodeGif(doc));
    ASSERT_TRUE(source);
    auto first = source->decodeFrame(0);
    auto second = source->decodeFrame(1);
    auto third = source->decodeFrame(2);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(rows(*first), (std::vector<std::string>{"RRRR", "RRRR", "RRRR"}));
    EXPECT_EQ(rows(*second), (std::vector<std::string>{"RRRR", "RGGR", "RGGR"}));
    EXPECT_EQ(rows(*third), c.third);
    // Going back decodes from the start and gives the same picture.
    EXPECT_EQ(rows(*source->decodeFrame(0)), rows(*first));
    EXPECT_EQ(rows(*source->decodeFrame(2)), c.third);
  }
}

TEST(GifDecodeTest, TransparencyClippingAndInterlace) {
  auto doc = document(4, 4);
  // Frame 0: a transparent index everywhere but one white pixel, so the canvas stays clear.
  auto first = solid(0, 0, 4, 4, 3);
  first.indices[5] = 1;  // (1,1) green
  first.transparentIndex = 3;
  doc.frames.push_back(first);
  // Frame 1: reaches beyond the canvas on the right and bottom; holes (index 3) keep frame 0.
  auto spill = solid(2, 2, 5, 5, 2);
  spill.indices[0] = 3;
  spill.transparentIndex = 3;
  doc.frames.push_back(spill);
  // Frame 2: interlaced, with a local palette where index 0 is white; one row per colour.
  GifFrame interlaced = solid(0, 0, 4, 4, 0);
  interlaced.interlaced = true;
  interlaced.localPalette = {{255, 255, 255}, {0, 0, 255}};
  for (int x = 0; x < 4; ++x) interlaced.indices[static_cast<std::size_t>(4 + x)] = 1;
  doc.frames.push_back(interlaced);
  auto source = openBytes(tools::encodeGif(doc));
  ASSERT_TRUE(source);
  EXPECT_EQ(rows(*source->decodeFrame(0)), (std::vector<std::string>{"....", ".G..", "....", "...."}));
  EXPECT_EQ(rows(*source->decodeFrame(1)), (std::vector<std::string>{"....", ".G..", "...B", "..BB"}));
  EXPECT_EQ(rows(*source->decodeFrame(2)), (std::vector<std::string>{"WWWW", "BBBB", "WWWW", "WWWW"}));
}

TEST(GifDecodeTest, DamagedFilesFailAtTheRightStep) {
  auto doc = document(8, 8);
  for (std::uint8_t i = 0; i < 3; ++i) {
    auto frame = solid(0, 0, 8, 8, i);
    for (std::size_t p = 0; p < frame.indices.size(); p += 3)
      frame.indices[p] = static_cast<std::uint8_t>((i + p) % 4);
    doc.frames.push_back(frame);
  }
  const auto whole = tools::encodeGif(doc);
  ASSERT_TRUE(openBytes(whole));

  // Cut inside the third frame's raster: three frames are reported, the third does not decode.
  auto cut = whole;
  cut.resize(whole.size() - 12);
  auto truncated = openBytes(cut);
  ASSERT_TRUE(truncated);
  EXPECT_EQ(truncated->frameCount(), 3u);
  EXPECT_TRUE(truncated->decodeFrame(0));
  EXPECT_TRUE(truncated->decodeFrame(1));
  EXPECT_EQ(truncated->decodeFrame(2), nullptr);

  // A header alone, or a header followed by junk, has no frame and no source.
  EXPECT_FALSE(openBytes(std::vector<std::uint8_t>(whole.begin(), whole.begin() + 13)));
  auto junk = std::vector<std::uint8_t>(whole.begin(), whole.begin() + 6);
  junk.resize(200, 0x5A);
  EXPECT_FALSE(openBytes(junk));
  EXPECT_FALSE(openBytes({}));

  // An impossible LZW code size in the first frame: the frame is reported but does not decode.
  auto corrupt = whole;
  const std::size_t firstImage = std::string(corrupt.begin(), corrupt.end()).find('\x2c', 13);
  ASSERT_NE(firstImage, std::string::npos);
  corrupt[firstImage + 10] = 12;
  auto broken = openBytes(corrupt);
  ASSERT_TRUE(broken);
  EXPECT_EQ(broken->frameCount(), 3u);
  EXPECT_EQ(broken->decodeFrame(0), nullptr);
}

TEST(GifDecodeTest, HugeLogicalScreenIsRefusedBeforeDecoding) {
  auto doc = document(65535, 65535);
  doc.frames.push_back(solid(0, 0, 1, 1, 0));
  EXPECT_FALSE(openBytes(tools::encodeGif(doc)));

  // Within each side, beyond the total: 16384 × 16384 × 4 bytes × 2 frames = 2 GiB. It tells
  // its frames but decodes none.
  auto wide = document(16384, 16384);
  wide.frames.push_back(solid(0, 0, 1, 1, 0));
  wide.frames.push_back(solid(0, 0, 1, 1, 1));
  const auto source = openBytes(tools::encodeGif(wide));
  ASSERT_TRUE(source);
  EXPECT_EQ(source->frameCount(), 2u);
  EXPECT_EQ(source->decodeFrame(0), nullptr);
}

TEST(GifDecodeTest, FilesAreChosenByContentNotName) {
  testing::TempDir dir;
  auto doc = document(2, 2);
  doc.frames.push_back(solid(0, 0, 2, 2, 1));
  const auto bytes = tools::encodeGif(doc);
  const auto file = dir / "really-a-gif.png";
  tools::writeFile(file, bytes);
  auto source = CodecImageSourceFactory{}.open(file);
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->frameProperties(0)->hasGif);
  EXPECT_EQ(rows(*source->decodeFrame(0)), (std::vector<std::string>{"GG", "GG"}));
  EXPECT_FALSE(CodecImageSourceFactory{}.open(dir / "missing.gif"));
  EXPECT_FALSE(CodecImageSourceFactory{}.open(dir.path()));  // a folder is not an image
}

}  // namespace
}  // namespace pellowynd
