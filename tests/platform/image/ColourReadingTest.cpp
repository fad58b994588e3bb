#include <gtest/gtest.h>

#include <cstdio>
#include <span>

#include "ImageFixtures.h"
#include "platform/image/CodecImageSourceFactory.h"

namespace pellowynd {
namespace {

SharedBitmap decodeOnly(const std::vector<std::uint8_t>& bytes) {
  auto source = CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(bytes));
  if (!source) return nullptr;
  return source->decodeFrame(0);
}

::testing::AssertionResult near(std::uint32_t actual, std::uint32_t expected, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xFF);
    const int e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance) {
      char text[64];
      std::snprintf(text, sizeof text, "0x%08X is not near 0x%08X", actual, expected);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

// 16-bit samples that name no colour space are sRGB values like 8-bit ones (navy stays
// #000080); a file that says its samples are linear (gAMA 1.0) is still converted.
TEST(ColourReadingTest, SixteenBitPngIsReadAsSrgbUnlessTaggedOtherwise) {
  const std::vector<std::uint16_t> navy = {0, 0, 0x8080};
  const std::vector<std::uint16_t> halfClearBlue = {0, 0, 0xFFFF, 0x8080};
  const fixtures::PngChunk srgb{"sRGB", {0}};
  const fixtures::PngChunk linear{"gAMA", {0, 0x01, 0x86, 0xA0}};  // 100000: gamma 1.0
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {"untagged RGB",
       fixtures::writePng16(2, 2, 2, {navy[0], navy[1], navy[2], 0, 0, 0x8080, 0, 0, 0x8080, 0, 0, 0x8080}),
       0xFF000080},
      {"untagged RGBA", fixtures::writePng16(1, 1, 6, halfClearBlue), 0x80000080},
      {"sRGB", fixtures::writePng16(1, 1, 2, navy, {srgb}), 0xFF000080},
      {"gamma 1.0", fixtures::writePng16(1, 1, 2, navy, {linear}), 0xFF0000BC},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = decodeOnly(c.bytes);
    ASSERT_TRUE(frame);
    EXPECT_TRUE(near(frame->pixel(0, 0), c.expected, 2));
  }
}

// Interlaced 16-bit PNGs decode like their plain twins, every pixel (libpng 1.6.39's simplified
// reader got half the rows wrong), in grey, grey with alpha, RGB and RGBA.
TEST(ColourReadingTest, InterlacedSixteenBitPngDecodesEveryRow) {
  constexpr int kWidth = 19, kHeight = 13;  // not a multiple of 8: every Adam7 pass is ragged
  for (const int colorType : {0, 2, 4, 6}) {
    SCOPED_TRACE(colorType);
    const int channels = colorType == 0 ? 1 : colorType == 4 ? 2 : colorType == 6 ? 4 : 3;
    const bool alpha = colorType == 4 || colorType == 6;
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < channels; ++c)
          samples.push_back(alpha && c == channels - 1 ? std::uint16_t{0xFFFF}
                                                        : static_cast<std::uint16_t>((x * 3001 + y * 7919 + c * 211) * 37));
    const auto plain = decodeOnly(fixtures::writePng16(kWidth, kHeight, colorType, samples));
    const auto interlaced = decodeOnly(fixtures::writePng16(kWidth, kHeight, colorType, samples, {}, true));
    ASSERT_TRUE(plain);
    ASSERT_TRUE(interlaced);
    ASSERT_EQ(interlaced->width, kWidth);
    ASSERT_EQ(interlaced->height, kHeight);
    int wrong = 0;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // The sample's top byte, the same in every colour channel of a grey image.
        const auto* sample = &samples[static_cast<std::size_t>((y * kWidth + x) * channels)];
        const std::uint32_t r = sample[0] >> 8, g = sample[channels >= 3 ? 1 : 0] >> 8,
                            b = sample[channels >= 3 ? 2 : 0] >> 8;
        const std::uint32_t expected = 0xFF000000u | r << 16 | g << 8 | b;
        wrong += !near(interlaced->pixel(x, y), expected, 1) || !near(interlaced->pixel(x, y), plain->pixel(x, y), 1);
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // With alpha, the samples come out premultiplied like every other decode.
  std::vector<std::uint16_t> halfClearBlue;
  for (int i = 0; i < 9 * 9; ++i) halfClearBlue.insert(halfClearBlue.end(), {0, 0, 0xFFFF, 0x8080});
  const auto frame = decodeOnly(fixtures::writePng16(9, 9, 6, halfClearBlue, {}, true));
  ASSERT_TRUE(frame);
  EXPECT_TRUE(near(frame->pixel(8, 8), 0x80000080, 2));
}

// CMYK and YCCK JPEGs decode to RGB. Adobe's encoders store the inks inverted and mark their
// files; a file without the mark stores them plain.
TEST(ColourReadingTest, CmykAndYcckJpegsAreConverted) {
  struct Ink {
    std::uint8_t c, m, y, k;
    std::uint32_t rgb;
  };
  const Ink inks[] = {{0, 255, 255, 0, 0xFFFF0000},
                      {255, 0, 255, 0, 0xFF00FF00},
                      {0, 0, 0, 128, 0xFF7F7F7F},
                      {0, 0, 0, 0, 0xFFFFFFFF}};
  struct Case {
    const char* name;
    bool ycck;
    bool adobe;
  };
  for (const Case& c : {Case{"CMYK, Adobe (inverted)", false, true},
                        Case{"YCCK, Adobe (inverted)", true, true}, Case{"CMYK, plain", false, false}}) {
    SCOPED_TRACE(c.name);
    // One 8×8 block per ink, side by side.
    fixtures::JpegPicture picture{32, 8, 4, c.ycck, c.adobe, false, {}};
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 32; ++x) {
        const Ink& ink = inks[x / 8];
        for (std::uint8_t v : {ink.c, ink.m, ink.y, ink.k})
          picture.samples.push_back(c.adobe ? static_cast<std::uint8_t>(255 - v) : v);
      }
    }
    const auto frame = decodeOnly(fixtures::writeJpeg(picture));
    ASSERT_TRUE(frame);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(near(frame->pixel(i * 8 + 4, 4), inks[i].rgb, 3)) << i;
  }
}

}  // namespace
}  // namespace pellowynd
