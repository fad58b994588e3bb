#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/images/Bitmap.h"
#include "core/images/FrameFeed.h"
#include "core/images/ImageSource.h"
#include "core/support/Geometry.h"
#include "core/support/Result.h"

namespace pellowynd {

enum class AnimatedImageError { invalidSource = 0, invalidFrame = 1 };

// The frames of an image file with one display duration per frame. A value: copies share the
// frame bitmaps. One from decode() holds every frame. One handed over by decodeProgressively()
// holds its first frame and every duration at once, and `feed` brings the other frames while a
// background decode makes them: `frames` then holds those taken so far, and catchUp() takes the
// newer ones into this copy. A panel that plays it holds the last frame it has until the next
// arrives.
struct AnimatedImageSequence {
  std::vector<SharedBitmap> frames;
  std::vector<double> frameDurations;  // seconds, each at least 0.02; always complete
  Size size;                           // pixel size of the first frame
  std::shared_ptr<FrameFeed> feed;     // while frames still arrive

  // Every frame of the file, decoded or still to come.
  std::size_t frameCount() const { return frameDurations.size(); }
  // Takes the frames decoded since the last call into this copy; true when any arrived. Once
  // every frame is here, or the decode failed, the feed is let go.
  bool catchUp();
  // Frames are still to come (the decode has not failed).
  bool isDecoding() const { return feed != nullptr && frames.size() < frameDurations.size(); }

  static Result<AnimatedImageSequence, AnimatedImageError> decode(const ImageSourceFactory& images,
                                                                  const std::filesystem::path& file);
  // With frames scaled down to fit `largestPixelSize` while they are decoded; `size` stays the
  // image's own.
  static Result<AnimatedImageSequence, AnimatedImageError> decode(const ImageSourceFactory& images,
                                                                  const std::filesystem::path& file,
                                                                  std::optional<Size> largestPixelSize);
  // As decode(file, largestPixelSize), but `ready` gets the sequence as soon as its first frame
  // is decoded, with the other frames arriving through its feed while this call decodes them.
  // `ready` runs once, on this thread: with the error when the file fails before its first frame
  // is out. A later failure settles the feed with invalidFrame. The decode stops early when no
  // one holds the feed any more.
  using Ready = std::function<void(Result<AnimatedImageSequence, AnimatedImageError>)>;
  static void decodeProgressively(const ImageSourceFactory& images, const std::filesystem::path& file,
                                  std::optional<Size> largestPixelSize, const Ready& ready);
  static double frameDelay(const ImageSource& source, std::size_t index);
};

}  // namespace pellowynd
