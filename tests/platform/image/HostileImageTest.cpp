#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <span>

#include "GifWriter.h"
#include "ImageEncoders.h"
#include "ImageFixtures.h"
#include "core/images/AnimatedImageSequence.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "platform/image/DecodeBudget.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using fixtures::RawGifFrame;
using image::decodeCounters;

Result<AnimatedImageSequence, AnimatedImageError> decodeBytes(const testing::TempDir& dir,
                                                              const std::vector<std::uint8_t>& bytes) {
  const auto file = dir / "image";
  tools::writeFile(file, bytes);
  return AnimatedImageSequence::decode(CodecImageSourceFactory{}, file);
}

// Small files whose headers ask for gigabytes or for billions of pixels of work: each is refused
// when it is opened, before a single pixel is decoded.
TEST(HostileImageTest, FilesThatWouldCostTooMuchAreRefusedBeforeDecoding) {
  std::vector<RawGifFrame> manyTiny(4000, RawGifFrame{});
  std::vector<RawGifFrame> fiftyLarge(50, RawGifFrame{0, 0, 4096, 4096, 0});
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"GIF, 16384² screen, one 1×1 frame", fixtures::writeRawGif(16384, 16384, {RawGifFrame{}})},
      {"GIF, 16384² screen, restoring frame",
       fixtures::writeRawGif(16384, 16384, {RawGifFrame{0, 0, 1, 1, 3}})},
      {"GIF, 1×1 screen, one 16384² frame",
       fixtures::writeRawGif(1, 1, {RawGifFrame{0, 0, 16384, 16384, 0}})},
      {"GIF, 1×1 screen, 50 frames of 4096²", fixtures::writeRawGif(1, 1, fiftyLarge)},
      {"GIF, 256² screen, 4000 frames of 1×1", fixtures::writeRawGif(256, 256, manyTiny)},
      {"animated WebP, 16383² canvas", fixtures::webpWithCanvas(16383, 16383)},
      {"JPEG claiming 16384²",
       fixtures::jpegClaiming(tools::encodeJpeg(tools::filled(8, 8, 0xFF808080)), 16384, 16384)},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.bytes.size(), 100'000u);
    const auto before = decodeCounters();
    const auto result = decodeBytes(dir, c.bytes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), AnimatedImageError::invalidSource);
    EXPECT_EQ(decodeCounters().pixelsDecoded, before.pixelsDecoded);
  }
  // Millions of empty frames: refused while the layout is read, before its list grows.
  {
    const auto before = decodeCounters().pixelsDecoded;
    const auto result = decodeBytes(
        dir, fixtures::writeRawGif(
                 1, 1, std::vector<RawGifFrame>(static_cast<std::size_t>(image::kMaxFrames) + 1)));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), AnimatedImageError::invalidSource);
    EXPECT_EQ(decodeCounters().pixelsDecoded, before);
  }
  // Within the budget the same layouts decode: a frame reaching far past a small screen is
  // clipped, and a restoring frame on a modest screen composes.
  const auto before = decodeCounters().pixelsDecoded;
  const auto clipped =
      decodeBytes(dir, fixtures::writeRawGif(2, 2, {RawGifFrame{1, 1, 1, 1, 3}, RawGifFrame{}}));
  ASSERT_TRUE(clipped.ok());
  EXPECT_EQ(clipped.value().frames.size(), 2u);
  EXPECT_EQ(decodeCounters().pixelsDecoded - before, 2u);
}

// Scaled to a panel's size, the frames kept are small, but every frame's canvas is read again
// to scale it: a thousand 1×1 frames on a 4096² screen would read 16 billion pixels. Refused
// when opened; the same screen with a few frames is still shown.
TEST(HostileImageTest, ManyFramesOnALargeCanvasAreRefusedWhenScaledToo) {
  const Size panel{256, 256};
  const auto flood = fixtures::writeRawGif(4096, 4096, std::vector<RawGifFrame>(1000));
  const auto before = decodeCounters().pixelsDecoded;
  EXPECT_FALSE(CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(flood), panel));
  EXPECT_EQ(decodeCounters().pixelsDecoded, before);

  const auto few = fixtures::writeRawGif(4096, 4096, std::vector<RawGifFrame>(4));
  auto source = CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(few), panel);
  ASSERT_TRUE(source);
  const auto last = source->decodeFrame(3);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->width, 256);
}

// Refused at its own size, a file must not pass for a small panel: each frame drawn onto the
// canvas and read to scale it costs what decoding it whole does. 4,000 frames on a 256² screen
// took seconds and hundreds of MiB for a 120 px panel.
TEST(HostileImageTest, AFileRefusedAtItsOwnSizeIsRefusedForAnyPanel) {
  const auto flood = fixtures::writeRawGif(256, 256, std::vector<RawGifFrame>(4000));
  ASSERT_FALSE(CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(flood)));
  for (const double side : {32.0, 120.0, 160.0, 255.0}) {
    SCOPED_TRACE(side);
    EXPECT_FALSE(CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(flood), Size{side, side}));
  }
  // A quarter of the frames is within the budget at every size.
  const auto quarter = fixtures::writeRawGif(256, 256, std::vector<RawGifFrame>(1000));
  EXPECT_TRUE(CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(quarter)));
  EXPECT_TRUE(CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(quarter), Size{120, 120}));
}

// Each scan of a progressive JPEG walks the whole image again; thousands of repeated scans
// stop at the scan limit, while the file's own ten scans decode.
TEST(HostileImageTest, ProgressiveJpegWithThousandsOfScansStopsAtTheLimit) {
  testing::TempDir dir;
  const auto progressive = fixtures::writeJpeg(fixtures::rampPicture(256, true));
  decodeCounters().jpegScans = 0;
  ASSERT_TRUE(decodeBytes(dir, progressive).ok());
  EXPECT_GE(decodeCounters().jpegScans, 2u);
  EXPECT_LE(decodeCounters().jpegScans, 12u);

  const auto flooded = fixtures::withRepeatedLastScan(progressive, 3000);
  decodeCounters().jpegScans = 0;
  const auto result = decodeBytes(dir, flooded);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), AnimatedImageError::invalidFrame);
  EXPECT_EQ(decodeCounters().jpegScans, static_cast<std::uint64_t>(image::kMaxJpegScans) + 1);
}

// A 9000² progressive JPEG fits the budget as a picture, but libjpeg's coefficient buffers
// (six bytes a pixel) would not fit beside it: the decode fails before the picture is made.
TEST(HostileImageTest, JpegWhoseWorkingBuffersExceedTheBudgetFails) {
  testing::TempDir dir;
  const auto claimed =
      fixtures::jpegClaiming(fixtures::writeJpeg(fixtures::rampPicture(8, true)), 9000, 9000);
  const auto before = decodeCounters().pixelsDecoded;
  const auto result = decodeBytes(dir, claimed);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), AnimatedImageError::invalidFrame);
  EXPECT_EQ(decodeCounters().pixelsDecoded, before);
}

#if defined(__SANITIZE_ADDRESS__)
#define PELLOWYND_ADDRESS_LIMIT_USABLE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELLOWYND_ADDRESS_LIMIT_USABLE 0
#endif
#endif
#ifndef PELLOWYND_ADDRESS_LIMIT_USABLE
#define PELLOWYND_ADDRESS_LIMIT_USABLE 1
#endif

std::uint64_t addressSpaceBytes() {
  std::ifstream statm("/proc/self/statm");
  std::uint64_t pages = 0;
  statm >> pages;
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// Memory that runs out below the budget fails the frame and leaves the process running. Run in
// a child whose address space is capped a little above what it uses.
TEST(HostileImageTest, RunningOutOfMemoryIsAnInvalidFrameNotAnAbort) {
  if (!PELLOWYND_ADDRESS_LIMIT_USABLE)
    GTEST_SKIP() << "the address sanitizer needs an unlimited address space";
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::uint64_t headroom;  // enough to open and start, not for every picture the decode needs
  };
  const Case cases[] = {
      {"GIF, 4096² screen", fixtures::writeRawGif(4096, 4096, {RawGifFrame{}}), 96u << 20},
      {"animated WebP, 4096² canvas", fixtures::webpWithCanvas(4096, 4096), 160u << 20},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "image";
    tools::writeFile(file, c.bytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit limit{addressSpaceBytes() + c.headroom, RLIM_INFINITY};
      setrlimit(RLIMIT_AS, &limit);
      const auto result = AnimatedImageSequence::decode(CodecImageSourceFactory{}, file);
      _exit(result.ok() ? 2 : result.error() == AnimatedImageError::invalidFrame ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: decoded in spite of the cap, 3: another error";
  }
  // Without the cap both decode.
  for (const auto& c : cases) EXPECT_TRUE(decodeBytes(dir, c.bytes).ok()) << c.name;
}

}  // namespace
}  // namespace pellowynd
