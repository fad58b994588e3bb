/*
 * Turns an image file into frames with one display duration each, either whole or with the first
 * frame handed out ahead of the rest. Both ways refuse a source without frames and take the size
 * from frame 0's properties, or from its bitmap when those lack a width or height. The progressive
 * way shares a FrameFeed between the decoding thread, which appends to it, and the holders of the
 * sequence, who call catchUp() to pull new frames into their own copy.
 */
#include "core/images/AnimatedImageSequence.h"

#include <algorithm>
#include <new>

namespace pellowynd {
namespace {

constexpr double kMinimumFrameDuration = 0.02;
constexpr double kDefaultFrameDuration = 0.1;

}  // namespace

Result<AnimatedImageSequence, AnimatedImageError> AnimatedImageSequence::decode(
    const ImageSourceFactory& images, const std::filesystem::path& file) {
  return decode(images, file, std::nullopt);
}

Result<AnimatedImageSequence, AnimatedImageError> AnimatedImageSequence::decode(
    const ImageSourceFactory& images, const std::filesystem::path& file,
    std::optional<Size> largestPixelSize) {
  auto source = largestPixelSize ? images.open(file, *largestPixelSize) : images.open(file);
  if (!source) return fail(AnimatedImageError::invalidSource);
  const std::size_t count = source->frameCount();
  if (count == 0) return fail(AnimatedImageError::invalidSource);

  AnimatedImageSequence sequence;
  // The source's budget bounds what the frames cost; running out of memory below it is still a
  // frame that could not be decoded, never the end of the process.
  try {
    sequence.frames.reserve(count);
    sequence.frameDurations.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
      SharedBitmap frame = source->decodeFrame(index);
      // One bad frame discards the whole sequence here, while decodeProgressively() keeps the
      // frames before it and reports the error through the feed.
      if (!frame) return fail(AnimatedImageError::invalidFrame);
      sequence.frames.push_back(std::move(frame));
      sequence.frameDurations.push_back(frameDelay(*source, index));
    }
  } catch (const std::bad_alloc&) {
    return fail(AnimatedImageError::invalidFrame);
  }
  if (sequence.frames.empty()) return fail(AnimatedImageError::invalidSource);
  // The image's own size, also when its frames were decoded smaller.
  const Bitmap& first = *sequence.frames.front();
  const auto properties = source->frameProperties(0);
  const bool reported = properties && properties->pixelWidth && properties->pixelHeight;
  sequence.size = reported ? Size{static_cast<double>(*properties->pixelWidth),
                                  static_cast<double>(*properties->pixelHeight)}
                           : Size{static_cast<double>(first.width), static_cast<double>(first.height)};
  return sequence;
}

bool AnimatedImageSequence::catchUp() {
  if (!feed) return false;
  // The number of frames held is the read position: a copy with 3 frames, against a feed with 5,
  // gains the fourth and fifth. Each copy has its own position, so several can read one feed.
  const bool arrived = feed->takeFrames(frames.size(), frames) > 0;
  if (frames.size() >= frameDurations.size() || feed->error()) feed.reset();
  return arrived;
}

void AnimatedImageSequence::decodeProgressively(const ImageSourceFactory& images,
                                                const std::filesystem::path& file,
                                                std::optional<Size> largestPixelSize, const Ready& ready) {
  auto source = largestPixelSize ? images.open(file, *largestPixelSize) : images.open(file);
  if (!source) return ready(fail(AnimatedImageError::invalidSource));
  const std::size_t count = source->frameCount();
  if (count == 0) return ready(fail(AnimatedImageError::invalidSource));

  AnimatedImageSequence sequence;
  std::shared_ptr<FrameFeed> feed;
  try {
    SharedBitmap first = source->decodeFrame(0);
    if (!first) return ready(fail(AnimatedImageError::invalidFrame));
    // Every duration is read before the sequence goes out, because their number is the total that
    // catchUp() and isDecoding() compare the frames with.
    sequence.frameDurations.reserve(count);
    for (std::size_t index = 0; index < count; ++index)
      sequence.frameDurations.push_back(frameDelay(*source, index));
    const auto properties = source->frameProperties(0);
    const bool reported = properties && properties->pixelWidth && properties->pixelHeight;
    sequence.size = reported ? Size{static_cast<double>(*properties->pixelWidth),
                                    static_cast<double>(*properties->pixelHeight)}
                             : Size{static_cast<double>(first->width), static_cast<double>(first->height)};
    sequence.frames.push_back(first);
    if (count > 1) {
      feed = std::make_shared<FrameFeed>(count);
      // The feed gets frame 0 too, so its positions match the file's and a copy that already holds
      // one frame asks from index 1.
      feed->append(std::move(first));
      sequence.feed = feed;
    }
  } catch (const std::bad_alloc&) {
    return ready(fail(AnimatedImageError::invalidFrame));
  }
  // Moved, so that `feed` is this function's only share: one left behind in `sequence` would keep
  // the use count above 1 and the loop below could not stop early.
  ready(std::move(sequence));
  if (!feed) return;

  try {
    for (std::size_t index = 1; index < count; ++index) {
      // Every holder let go: the reaction was replaced before it finished and was not kept.
      if (feed.use_count() == 1) return feed->finish(AnimatedImageError::invalidFrame);
      SharedBitmap frame = source->decodeFrame(index);
      if (!frame) return feed->finish(AnimatedImageError::invalidFrame);
      feed->append(std::move(frame));
    }
  } catch (const std::bad_alloc&) {
    return feed->finish(AnimatedImageError::invalidFrame);
  }
  feed->finish(std::nullopt);
}

// The unclamped delay wins over the clamped one, and WebP values count only when GIF gave none. A
// stored 0 becomes 0.02, not the 0.1 of a missing delay; a NaN also becomes 0.02, since std::max
// keeps its first argument when the comparison is false.
double AnimatedImageSequence::frameDelay(const ImageSource& source, std::size_t index) {
  const auto properties = source.frameProperties(index);
  if (!properties) return kDefaultFrameDuration;
  std::optional<double> delay;
  if (properties->hasGif)
    delay = properties->gifUnclampedDelay ? properties->gifUnclampedDelay : properties->gifDelay;
  if (!delay && properties->hasWebP) {
    delay = properties->webpUnclampedDelay ? properties->webpUnclampedDelay : properties->webpDelay;
  }
  return std::max(kMinimumFrameDuration, delay.value_or(kDefaultFrameDuration));
}

}  // namespace pellowynd
