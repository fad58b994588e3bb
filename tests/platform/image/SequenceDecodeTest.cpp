/*
 * Checks that image files written to a temporary directory decode into sequences with the right
 * frames, durations and size, or fail with the right error. Some tests call
 * AnimatedImageSequence::decode directly; others go through DefaultReactionAssetDecoder, whose
 * callback stores the result under a mutex and wakes the waiting test. A background result can
 * arrive with only its first frame, so tests that read later ones first destroy the decoder and
 * call catchUp().
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "GifWriter.h"
#include "ImageEncoders.h"
#include "ImageFixtures.h"
#include "core/images/AnimatedImageSequence.h"
#include "core/images/DefaultReactionAssetDecoder.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using Decoded = Result<AnimatedImageSequence, AnimatedImageError>;

// Three frames of a 6×4 GIF with the delays of the edge cases: 0, 50 and 275 centiseconds.
std::vector<std::uint8_t> threeFrameGif() {
  tools::GifDocument doc;
  doc.width = 6;
  doc.height = 4;
  doc.palette = {{255, 0, 0}, {0, 0, 255}};
  for (int delay : {0, 50, 275}) {
    tools::GifFrame frame;
    frame.width = 6;
    frame.height = 4;
    // 24 is 6 × 4 pixels. Only the 50-centisecond frame gets index 1 (blue); the other two are
    // red, so neighbouring frames differ.
    frame.indices.assign(24, static_cast<std::uint8_t>(delay == 50));
    frame.delayCentiseconds = delay;
    doc.frames.push_back(frame);
  }
  return tools::encodeGif(doc);
}

TEST(SequenceDecodeTest, RealFilesGiveFramesDurationsAndSize) {
  testing::TempDir dir;
  const CodecImageSourceFactory codecs;
  const auto picture = tools::filled(7, 5, 0xFF10A020);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<double> durations;
    Size size;
  };
  // Durations are in seconds. A GIF delay of 0 is expected as 0.02, and the PNG, JPEG and still
  // WebP cases as 0.1. The animated PNG's 3×2 frame at (4, 3) just reaches the corner of the 7×5
  // canvas.
  const Case cases[] = {
      {"gif", threeFrameGif(), {0.02, 0.5, 2.75}, {6, 4}},
      {"webp",
       tools::encodeAnimatedWebP({picture, tools::filled(7, 5, 0xFF000000)}, 40),
       {0.04, 0.04},
       {7, 5}},
      {"still webp", tools::encodeStillWebP(picture), {0.1}, {7, 5}},
      {"png", tools::encodePng(picture), {0.1}, {7, 5}},
      {"animated png",
       tools::encodeAnimatedPng({{picture}, {tools::filled(3, 2, 0xFF000000), 4, 3}}),
       {0.1, 0.1},
       {7, 5}},
      {"jpeg", tools::encodeJpeg(picture), {0.1}, {7, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the same neutral name, so the format has to be found from the content.
    const auto file = dir / "asset.bin";
    tools::writeFile(file, c.bytes);
    auto sequence = AnimatedImageSequence::decode(codecs, file);
    ASSERT_TRUE(sequence.ok());
    EXPECT_EQ(sequence.value().frameDurations, c.durations);
    EXPECT_EQ(sequence.value().frames.size(), c.durations.size());
    EXPECT_EQ(sequence.value().size, c.size);
  }
}

TEST(SequenceDecodeTest, FilesThatAreNoImagesAreInvalidSources) {
  testing::TempDir dir;
  const CodecImageSourceFactory codecs;
  auto gif = threeFrameGif();
  const auto text = dir.write("notes.gif", "not an image, whatever the name says");
  const auto empty = dir.write("empty.png", "");
  // Text under an image's name, an empty file and a missing one must all give the same error.
  for (const auto& file : {text, empty, dir / "missing.gif"}) {
    SCOPED_TRACE(file);
    auto sequence = AnimatedImageSequence::decode(codecs, file);
    ASSERT_FALSE(sequence.ok());
    EXPECT_EQ(sequence.error(), AnimatedImageError::invalidSource);
  }
  // Cut inside the third frame: the source reports three frames and one cannot be decoded.
  gif.resize(gif.size() - 8);
  const auto cut = dir / "cut.gif";
  tools::writeFile(cut, gif);
  // Unlike the files above, this one still opens, so the error must blame the frame and not the
  // source.
  auto sequence = AnimatedImageSequence::decode(codecs, cut);
  ASSERT_FALSE(sequence.ok());
  EXPECT_EQ(sequence.error(), AnimatedImageError::invalidFrame);
}

TEST(SequenceDecodeTest, TwoConcurrentBackgroundDecodesOfOneFileBothSucceed) {
  testing::TempDir dir;
  const auto file = dir / "reaction.gif";
  tools::writeFile(file, threeFrameGif());

  // Declared before the decoder, so that everything the callbacks refer to outlives it and its
  // background work.
  std::mutex mutex;
  std::condition_variable done;
  std::vector<Decoded> results;
  std::vector<std::thread::id> threads;
  const CodecImageSourceFactory codecs;
  {
    // The inner block ends the decoder before the results are read without the lock.
    DefaultReactionAssetDecoder decoder(codecs);
    for (int i = 0; i < 2; ++i) {
      decoder.decode(file, std::nullopt, [&](Decoded result) {
        std::lock_guard lock(mutex);
        results.push_back(std::move(result));
        threads.push_back(std::this_thread::get_id());
        done.notify_all();
      });
    }
    // The predicate covers callbacks that ran before the wait began as well as spurious wake-ups;
    // the 60 seconds only bound a hang.
    std::unique_lock lock(mutex);
    ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return results.size() == 2; }));
  }
  // The sequences came with their first frames; the decoder, gone, has finished the others.
  for (auto& result : results) {
    ASSERT_TRUE(result.ok());
    result.value().catchUp();
    EXPECT_FALSE(result.value().isDecoding());
  }
  for (const auto& result : results) {
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().frameDurations, (std::vector<double>{0.02, 0.5, 2.75}));
  }
  // Two decodes, not one shared: separate frames with equal pixels, never on the caller's thread.
  EXPECT_NE(results[0].value().frames[0], results[1].value().frames[0]);
  EXPECT_EQ(results[0].value().frames[1]->pixels, results[1].value().frames[1]->pixels);
  for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(SequenceDecodeTest, BackgroundDecodeHandsFailuresOnUnchanged) {
  testing::TempDir dir;
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Decoded> result;
  const CodecImageSourceFactory codecs;
  // Declared after the mutex, condition and result its callback uses, so it is destroyed before
  // them.
  DefaultReactionAssetDecoder decoder(codecs);
  decoder.decode(dir / "missing.gif", std::nullopt, [&](Decoded r) {
    std::lock_guard lock(mutex);
    result = std::move(r);
    done.notify_all();
  });
  std::unique_lock lock(mutex);
  ASSERT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return result.has_value(); }));
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error(), AnimatedImageError::invalidSource);
}

// Runs one background decode and waits for it, so that callers get a caught-up sequence or an
// error as a plain return value.
Decoded decodeInBackground(const std::filesystem::path& file, std::optional<Size> largest) {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Decoded> result;
  const CodecImageSourceFactory codecs;
  {
    DefaultReactionAssetDecoder decoder(codecs);
    decoder.decode(file, largest, [&](Decoded r) {
      std::lock_guard lock(mutex);
      result = std::move(r);
      done.notify_all();
    });
    std::unique_lock lock(mutex);
    // EXPECT and not ASSERT, as a fatal assertion needs a function returning void.
    EXPECT_TRUE(done.wait_for(lock, std::chrono::seconds(60), [&] { return result.has_value(); }));
  }
  // The decoder, gone, has finished the frames that came after the first.
  if (result && result->ok()) result->value().catchUp();
  // After a timeout the result is empty; the caller then gets an error, and the failed expectation
  // above has already marked the test.
  return result ? std::move(*result) : Decoded(fail(AnimatedImageError::invalidSource));
}

// A reaction is decoded at no more than the pixels the panel can show: frames scaled to fit the
// box with their aspect ratio, averaged, while `size` stays the image's own.
TEST(SequenceDecodeTest, ReactionsAreDecodedScaledToTheLargestPixelSize) {
  testing::TempDir dir;
  tools::GifDocument doc;
  doc.width = 200;
  doc.height = 100;
  doc.palette = {{255, 0, 0}, {0, 0, 255}};
  for (int f = 0; f < 2; ++f) {
    tools::GifFrame frame;
    frame.width = 200;
    frame.height = 100;
    // Frame 0 is blue (index 1) left of x = 100 and red to the right; frame 1 swaps the halves.
    for (int y = 0; y < 100; ++y)
      for (int x = 0; x < 200; ++x) frame.indices.push_back(static_cast<std::uint8_t>((x < 100) != (f == 1)));
    doc.frames.push_back(frame);
  }
  const auto file = dir / "wide.gif";
  tools::writeFile(file, tools::encodeGif(doc));

  struct Case {
    std::optional<Size> box;
    int width, height;
  };
  // The smaller ratio decides: 40/200 = 0.2 against 40/100 = 0.4 gives 40×20, and 30/100 = 0.3
  // against 1000/200 = 5 gives 60×30. A box larger than the image must not enlarge it.
  for (const Case& c : {Case{Size{40, 40}, 40, 20}, Case{Size{1000, 30}, 60, 30},
                        Case{Size{400, 400}, 200, 100}, Case{std::nullopt, 200, 100}}) {
    SCOPED_TRACE(c.width);
    const auto result = decodeInBackground(file, c.box);
    ASSERT_TRUE(result.ok());
    const auto& sequence = result.value();
    EXPECT_EQ(sequence.size, (Size{200, 100}));
    ASSERT_EQ(sequence.frames.size(), 2u);
    for (const auto& frame : sequence.frames) {
      EXPECT_EQ(frame->width, c.width);
      EXPECT_EQ(frame->height, c.height);
    }
    // The corners lie far from the border between the colours, so averaging should leave them
    // pure.
    EXPECT_EQ(sequence.frames[0]->pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(sequence.frames[0]->pixel(c.width - 1, c.height - 1), 0xFFFF0000u);
    EXPECT_EQ(sequence.frames[1]->pixel(0, 0), 0xFFFF0000u);
  }

  // Each frame is drawn on the whole screen before it is scaled, at any size: 40 frames of a
  // 2048² screen are too much work for a 64² panel as for the full size; 16 are decoded small.
  const auto large = dir / "large.gif";
  // Default frames are 1×1, so the file stays tiny, while 40 screens of 2048² come to about 168
  // million pixels; 16 come to about 67 million.
  tools::writeFile(large, fixtures::writeRawGif(2048, 2048, std::vector<fixtures::RawGifFrame>(40)));
  EXPECT_FALSE(decodeInBackground(large, std::nullopt).ok());
  EXPECT_FALSE(decodeInBackground(large, Size{64, 64}).ok());
  tools::writeFile(large, fixtures::writeRawGif(2048, 2048, std::vector<fixtures::RawGifFrame>(16)));
  const auto scaled = decodeInBackground(large, Size{64, 64});
  ASSERT_TRUE(scaled.ok());
  EXPECT_EQ(scaled.value().size, (Size{2048, 2048}));
  // The last frame is checked, so scaling has to hold beyond the first one.
  EXPECT_EQ(scaled.value().frames.back()->width, 64);
}

}  // namespace
}  // namespace pellowynd
