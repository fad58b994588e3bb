#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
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

// Small files whose headers ask for gigabytes or for billions of pixels of work: each opens and
// tells its frames, but none is decoded, so the file fails as an undecodable one does, before a
// single pixel is decoded.
TEST(HostileImageTest, FilesThatWouldCostTooMuchAreRefusedBeforeDecoding) {
  std::vector<RawGifFrame> manyTiny(4000, RawGifFrame{});
  std::vector<RawGifFrame> fiftyLarge(50, RawGifFrame{0, 0, 4096, 4096, 0});
  std::vector<tools::ApngFramePicture> apngFrames(20, tools::ApngFramePicture{tools::filled(1, 1, 0xFF00FF00)});
  apngFrames.front().picture = tools::filled(2048, 2048, 0xFF0000FF);
  const auto apngOnLargeCanvas = tools::encodeAnimatedPng(apngFrames);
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
      // Too costly as an animation: refused, not shown as its first picture.
      {"animated PNG, 2048² canvas, 20 frames", apngOnLargeCanvas},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_LT(c.bytes.size(), 200'000u);
    const auto before = decodeCounters();
    const auto source = CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(c.bytes));
    ASSERT_TRUE(source);
    EXPECT_GE(source->frameCount(), 1u);
    EXPECT_FALSE(image::withinBudget(*source));
    const auto result = decodeBytes(dir, c.bytes);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), AnimatedImageError::invalidFrame);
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

bool admitted(const std::vector<std::uint8_t>& bytes, std::optional<Size> box = std::nullopt) {
  const auto source = CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(bytes), box);
  return source && image::withinBudget(*source);
}

// The largest parameter in [lo, hi] whose file is admitted for `box`; lo - 1 when none is. The
// cost grows with every parameter these tests search, so bisection finds it.
int largestAdmitted(const std::function<std::vector<std::uint8_t>(int)>& make, std::optional<Size> box, int lo,
                    int hi) {
  const auto opens = [&](int parameter) { return admitted(make(parameter), box); };
  if (!opens(lo)) return lo - 1;
  while (lo < hi) {
    const int mid = lo + (hi - lo + 1) / 2;
    if (opens(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// Each limit of the budget sits where it should: memory (112 MiB of the 128 for the file, the
// frames kept and the working pictures), time (every frame's full decode, also for a small
// panel, and what each codec's pixels cost), and libwebp's frame walk. The largest file of each
// shape decodes; one step more is refused before a pixel is decoded: as an undecodable file
// when it is beyond the budget, and not even opened beyond the frames libwebp can walk.
TEST(HostileImageTest, EachLimitAdmitsTheFileJustUnderItAndRefusesTheOneJustOver) {
  const auto onLargeScreen = [](int frames) {
    return fixtures::writeRawGif(1024, 1024, std::vector<RawGifFrame>(static_cast<std::size_t>(frames)));
  };
  const auto flatPng = [](int side) { return fixtures::flatPng(side, side, 0x336699FF); };
  struct Case {
    const char* name;
    std::function<std::vector<std::uint8_t>(int)> make;
    std::optional<Size> box;
    int lo;
    int hi;
    int expectedLow;  // where the limit must lie
    int expectedHigh;
    bool oneFrame;  // a still picture: the parameter is its side
    AnimatedImageError over = AnimatedImageError::invalidFrame;
  };
  const Case cases[] = {
      // 112 MiB hold 28 pictures of 1024² (4 MiB), the canvas being one of them.
      {"1×1 frames on a 1024² screen, kept whole", onLargeScreen, std::nullopt, 1, 200, 26, 26, false},
      // Kept at 120², but each frame's canvas is read to scale it: 75 M units of work allow 71
      // passes of a million pixels.
      {"1×1 frames on a 1024² screen, for a 120 px panel", onLargeScreen, Size{120, 120}, 1, 200, 70, 71, false},
      {"8×8 WebP frames", [](int frames) { return fixtures::webpWithFrames(frames); }, std::nullopt, 2, 5000,
       static_cast<int>(image::kMaxWebPFrames), static_cast<int>(image::kMaxWebPFrames), false,
       AnimatedImageError::invalidSource},
      // 8 units a pixel: about 9.4 M pixels.
      {"flat PNG at its own size", flatPng, std::nullopt, 2048, 4096, 3000, 3061, true},
      // 9 units a pixel when it is also scaled down: about 8.3 M pixels.
      {"flat PNG for a 120 px panel", flatPng, Size{120, 120}, 2048, 4096, 2830, 2886, true},
  };
  testing::TempDir dir;
  const auto file = dir / "image";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int limit = largestAdmitted(c.make, c.box, c.lo, c.hi);
    EXPECT_GE(limit, c.expectedLow);
    EXPECT_LE(limit, c.expectedHigh);

    tools::writeFile(file, c.make(limit));
    const auto under = AnimatedImageSequence::decode(CodecImageSourceFactory{}, file, c.box);
    ASSERT_TRUE(under.ok());
    EXPECT_EQ(under.value().frames.size(), c.oneFrame ? 1u : static_cast<std::size_t>(limit));

    tools::writeFile(file, c.make(limit + 1));
    const auto before = decodeCounters().pixelsDecoded;
    const auto over = AnimatedImageSequence::decode(CodecImageSourceFactory{}, file, c.box);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error(), c.over);
    EXPECT_EQ(decodeCounters().pixelsDecoded, before);
  }
}

// Scaled to a panel's size, the frames kept are small, but every frame's canvas is read again
// to scale it: a thousand 1×1 frames on a 4096² screen would read 16 billion pixels. Refused
// when opened; the same screen with a few frames is still shown.
TEST(HostileImageTest, ManyFramesOnALargeCanvasAreRefusedWhenScaledToo) {
  const Size panel{256, 256};
  const auto flood = fixtures::writeRawGif(4096, 4096, std::vector<RawGifFrame>(1000));
  const auto before = decodeCounters().pixelsDecoded;
  const auto refused = CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(flood), panel);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->decodeFrame(0));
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
  ASSERT_FALSE(admitted(flood));
  for (const double side : {32.0, 120.0, 160.0, 255.0}) EXPECT_FALSE(admitted(flood, Size{side, side})) << side;
  // A tenth of the frames is within the budget at every size.
  const auto tenth = fixtures::writeRawGif(256, 256, std::vector<RawGifFrame>(400));
  EXPECT_TRUE(admitted(tenth));
  for (const double side : {32.0, 120.0, 160.0, 255.0}) EXPECT_TRUE(admitted(tenth, Size{side, side})) << side;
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

// A 3300² progressive CMYK JPEG fits the budget as a picture, but libjpeg's coefficient buffers
// (eight bytes a pixel for four full-size components) would not fit beside it: the decode fails
// before the picture is made.
TEST(HostileImageTest, JpegWhoseWorkingBuffersExceedTheBudgetFails) {
  testing::TempDir dir;
  fixtures::JpegPicture cmyk{8, 8, 4, false, true, true, std::vector<std::uint8_t>(8 * 8 * 4, 0x40)};
  const auto claimed = fixtures::jpegClaiming(fixtures::writeJpeg(cmyk), 3300, 3300);
  ASSERT_TRUE(CodecImageSourceFactory{}.open(std::span<const std::uint8_t>(claimed)));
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
      {"GIF, 2048² screen", fixtures::writeRawGif(2048, 2048, {RawGifFrame{}}), 24u << 20},
      {"animated WebP, 2048² canvas", fixtures::webpWithCanvas(2048, 2048), 40u << 20},
  };
  testing::TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto file = dir / "image";
    tools::writeFile(file, c.bytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Free memory the allocator kept from earlier tests would be used first: the cap counts it
      // as taken.
      malloc_trim(0);
      const std::uint64_t kept = mallinfo2().fordblks;
      const std::uint64_t used = addressSpaceBytes();
      const rlimit limit{used - std::min(used, kept) + c.headroom, RLIM_INFINITY};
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
