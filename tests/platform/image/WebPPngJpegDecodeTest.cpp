#include <gtest/gtest.h>

#include <span>
#include <string_view>

#include "ImageEncoders.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "platform/image/DecodeBudget.h"

namespace pellowynd {
namespace {

using tools::encodeAnimatedWebP;
using tools::encodeJpeg;
using tools::encodePng;
using tools::encodeStillWebP;
using tools::filled;

std::unique_ptr<ImageSource> openBytes(const std::vector<std::uint8_t>& bytes) {
  return CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(bytes));
}

// Each channel within `tolerance` (lossy codecs, rounding of premultiplication).
::testing::AssertionResult near(std::uint32_t actual, std::uint32_t expected, int tolerance) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = static_cast<int>((actual >> shift) & 0xFF);
    const int e = static_cast<int>((expected >> shift) & 0xFF);
    if (std::abs(a - e) > tolerance) {
      return ::testing::AssertionFailure() << std::hex << "0x" << actual << " is not near 0x" << expected;
    }
  }
  return ::testing::AssertionSuccess();
}

TEST(WebPPngJpegDecodeTest, AnimatedWebPComposesFramesWithTheirDelays) {
  auto first = filled(6, 4, 0xFFFF0000);
  auto second = first;
  second.pixels[0] = 0xFF00FF00;          // only one pixel changes: the encoder stores a sub-rectangle
  auto third = filled(6, 4, 0x80FF0000);  // half-transparent red
  const auto bytes = encodeAnimatedWebP({first, second, third}, 40);
  auto source = openBytes(bytes);
  ASSERT_TRUE(source);
  ASSERT_EQ(source->frameCount(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    auto properties = source->frameProperties(i);
    ASSERT_TRUE(properties);
    EXPECT_TRUE(properties->hasWebP);
    EXPECT_FALSE(properties->hasGif);
    EXPECT_EQ(properties->pixelWidth, 6);
    EXPECT_EQ(properties->pixelHeight, 4);
    EXPECT_EQ(properties->webpUnclampedDelay, 0.04);
    EXPECT_EQ(properties->webpDelay, 0.04);
  }
  auto f0 = source->decodeFrame(0);
  auto f1 = source->decodeFrame(1);
  auto f2 = source->decodeFrame(2);
  ASSERT_TRUE(f0 && f1 && f2);
  EXPECT_EQ(f0->pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(f1->pixel(0, 0), 0xFF00FF00u);
  EXPECT_EQ(f1->pixel(5, 3), 0xFFFF0000u);
  EXPECT_TRUE(near(f2->pixel(3, 2), 0x80800000u, 1));           // premultiplied
  EXPECT_EQ(source->decodeFrame(0)->pixel(0, 0), 0xFFFF0000u);  // rewinds
  EXPECT_EQ(source->decodeFrame(3), nullptr);
}

TEST(WebPPngJpegDecodeTest, StillImagesHaveOneFrameAndNoDelay) {
  auto picture = filled(5, 3, 0xFF2040C0);
  picture.pixels[0] = 0x00000000;
  picture.pixels[1] = 0x40FFFFFF;
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    bool webp;
    int tolerance;
    bool alpha;
  };
  const Case cases[] = {
      {"png", encodePng(picture), false, 1, true},
      {"webp", encodeStillWebP(picture), true, 1, true},
      {"jpeg", encodeJpeg(filled(5, 3, 0xFF2040C0)), false, 6, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto source = openBytes(c.bytes);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->frameCount(), 1u);
    auto properties = source->frameProperties(0);
    ASSERT_TRUE(properties);
    EXPECT_EQ(properties->pixelWidth, 5);
    EXPECT_EQ(properties->pixelHeight, 3);
    EXPECT_FALSE(properties->hasGif);
    EXPECT_EQ(properties->hasWebP, c.webp);
    EXPECT_FALSE(properties->webpUnclampedDelay || properties->webpDelay);
    auto frame = source->decodeFrame(0);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->width, 5);
    EXPECT_EQ(frame->height, 3);
    EXPECT_TRUE(near(frame->pixel(4, 2), 0xFF2040C0, c.tolerance));
    if (c.alpha) {
      EXPECT_EQ(frame->pixel(0, 0), 0u);
      EXPECT_TRUE(near(frame->pixel(1, 0), 0x40404040, 1));
    }
  }
}

TEST(WebPPngJpegDecodeTest, AnimatedPngComposesEveryFrame) {
  // Frame 0 fills 4×3 red. Frame 1, 2×2 at (1,1), half-transparent blue drawn over, cleared
  // afterwards. Frame 2, 1×1 at (0,0), transparent, replacing what is there.
  const std::vector<tools::ApngFramePicture> frames = {
      {filled(4, 3, 0xFFFF0000), 0, 0, 0, 0},
      {filled(2, 2, 0x800000FF), 1, 1, 1, 1},
      {filled(1, 1, 0x00000000), 0, 0, 0, 0},
  };
  auto source = openBytes(tools::encodeAnimatedPng(frames));
  ASSERT_TRUE(source);
  ASSERT_EQ(source->frameCount(), 3u);
  auto properties = source->frameProperties(2);
  ASSERT_TRUE(properties);
  EXPECT_EQ(properties->pixelWidth, 4);
  EXPECT_EQ(properties->pixelHeight, 3);
  EXPECT_FALSE(properties->hasGif || properties->hasWebP);
  auto f1 = source->decodeFrame(1);
  auto f2 = source->decodeFrame(2);
  ASSERT_TRUE(f1 && f2);
  EXPECT_EQ(f1->pixel(0, 0), 0xFFFF0000u);
  EXPECT_TRUE(near(f1->pixel(1, 1), 0xFF7F0080u, 1));  // blue over red
  EXPECT_EQ(f2->pixel(0, 0), 0u);                      // replaced by transparency
  EXPECT_EQ(f2->pixel(1, 1), 0u);                      // frame 1's area cleared
  EXPECT_EQ(f2->pixel(3, 2), 0xFFFF0000u);
  EXPECT_EQ(source->decodeFrame(0)->pixel(1, 1), 0xFFFF0000u);

  // A frame count that does not match the frames: the plain image only.
  auto miscounted = openBytes(tools::encodeAnimatedPng(frames, 5));
  ASSERT_TRUE(miscounted);
  EXPECT_EQ(miscounted->frameCount(), 1u);
  EXPECT_EQ(miscounted->decodeFrame(0)->pixel(1, 1), 0xFFFF0000u);
}

TEST(WebPPngJpegDecodeTest, TruncatedAndCorruptFilesAreRefused) {
  const auto picture = filled(16, 16, 0xFF336699);
  for (const auto& bytes : {encodePng(picture), encodeJpeg(picture), encodeStillWebP(picture),
                            encodeAnimatedWebP({picture, filled(16, 16, 0xFF000000)}, 40)}) {
    // The first half: either no source at all or no frame to decode.
    const std::vector<std::uint8_t> half(bytes.begin(),
                                         bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() / 2));
    auto truncated = openBytes(half);
    if (truncated) {
      bool allDecoded = true;
      for (std::size_t i = 0; i < truncated->frameCount(); ++i)
        allDecoded = allDecoded && truncated->decodeFrame(i);
      EXPECT_FALSE(allDecoded);
    }
    // The signature alone.
    EXPECT_FALSE(openBytes(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 12)));
  }
  // Damaged pixel data after an intact PNG header: the source opens, the frame does not decode.
  auto png = encodePng(picture);
  const std::size_t idat = std::string(png.begin(), png.end()).find("IDAT");
  ASSERT_NE(idat, std::string::npos);
  for (std::size_t i = idat + 4; i < png.size() - 12; ++i) png[i] ^= 0x5A;
  auto damaged = openBytes(png);
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->decodeFrame(0), nullptr);
}

void writeBigEndian(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int length) {
  for (int i = 0; i < length; ++i)
    bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * (length - 1 - i)));
}

// The PNG chunk checksum of bytes [from, to): the chunk type and its payload.
std::uint32_t pngCrc(const std::vector<std::uint8_t>& png, std::size_t from, std::size_t to) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < to; ++i) {
    crc ^= png[i];
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Recomputes the IHDR checksum, so that only the size written into it is wrong.
void resealHeader(std::vector<std::uint8_t>& png) {
  writeBigEndian(png, 29, pngCrc(png, 12, 29), 4);
}

TEST(WebPPngJpegDecodeTest, HeadersClaimingHugePicturesAreRefused) {
  const auto picture = filled(8, 8, 0xFF808080);

  auto png = encodePng(picture);
  writeBigEndian(png, 16, 65535, 4);
  writeBigEndian(png, 20, 65535, 4);
  resealHeader(png);
  EXPECT_FALSE(openBytes(png));

  // Within the budget, but with far too little image data for its size: refused before the
  // pixels are allocated.
  writeBigEndian(png, 16, 3000, 4);
  writeBigEndian(png, 20, 3000, 4);
  resealHeader(png);
  auto claimed = openBytes(png);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->frameProperties(0)->pixelWidth, 3000);
  EXPECT_EQ(claimed->decodeFrame(0), nullptr);
  // The same when the image data's length field claims far more than the file holds: what is
  // missing cannot be inflated, so the picture is never allocated.
  const std::string_view text(reinterpret_cast<const char*>(png.data()), png.size());
  const std::size_t imageData = text.find("IDAT");
  ASSERT_NE(imageData, std::string_view::npos);
  writeBigEndian(png, imageData - 4, 100'000'000, 4);
  auto overstated = openBytes(png);
  ASSERT_TRUE(overstated);
  const auto before = image::decodeCounters().pixelsDecoded;
  EXPECT_EQ(overstated->decodeFrame(0), nullptr);
  EXPECT_EQ(image::decodeCounters().pixelsDecoded, before);

  auto jpeg = encodeJpeg(picture);
  bool patched = false;
  for (std::size_t i = 2; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {  // baseline frame header: height then width
      writeBigEndian(jpeg, i + 5, 65535, 2);
      writeBigEndian(jpeg, i + 7, 65535, 2);
      patched = true;
      break;
    }
  }
  ASSERT_TRUE(patched);
  EXPECT_FALSE(openBytes(jpeg));

  auto webp = encodeAnimatedWebP({picture, filled(8, 8, 0xFF000000)}, 40);
  ASSERT_EQ(std::string(webp.begin() + 12, webp.begin() + 16), "VP8X");
  for (std::size_t at : {24u, 27u}) {  // canvas width and height minus one, 24-bit little-endian
    webp[at] = 0xFE;
    webp[at + 1] = 0xFF;
    webp[at + 2] = 0x00;
  }
  EXPECT_FALSE(openBytes(webp));
}

TEST(WebPPngJpegDecodeTest, AnimatedPngWithASecondHeaderIsNoAnimation) {
  // A well-formed 4×3 animation, then a second, sealed IHDR of 1×1 just before IEND. Its frames
  // were checked against 4×3; drawing them on a 1×1 canvas would write far past it.
  auto png = tools::encodeAnimatedPng({{filled(4, 3, 0xFFFF0000)}, {filled(2, 2, 0xFF0000FF), 1, 1}});
  std::vector<std::uint8_t> header(png.begin() + 8, png.begin() + 33);  // length, "IHDR", 13 bytes, CRC
  writeBigEndian(header, 8, 1, 4);
  writeBigEndian(header, 12, 1, 4);
  writeBigEndian(header, 21, pngCrc(header, 4, 21), 4);
  png.insert(png.end() - 12, header.begin(), header.end());

  auto source = openBytes(png);
  ASSERT_TRUE(source);
  EXPECT_EQ(source->frameCount(), 1u);
  EXPECT_EQ(source->frameProperties(0)->pixelWidth, 4);
  // The plain image, as a viewer without animation support shows it.
  auto frame = source->decodeFrame(0);
  ASSERT_TRUE(frame);
  EXPECT_EQ(frame->width, 4);
  EXPECT_EQ(frame->pixel(3, 2), 0xFFFF0000u);
}

TEST(WebPPngJpegDecodeTest, UnknownContentHasNoSource) {
  const std::string text = "RIFF....WAVEfmt not a picture at all";
  EXPECT_FALSE(openBytes(std::vector<std::uint8_t>(text.begin(), text.end())));
  EXPECT_FALSE(openBytes(std::vector<std::uint8_t>{0xFF, 0xD8}));
}

}  // namespace
}  // namespace pellowynd
