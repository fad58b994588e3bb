#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/images/Bitmap.h"
#include "core/images/ImageSource.h"
#include "core/support/Geometry.h"
#include "core/support/Result.h"

namespace pellowynd {

enum class AnimatedImageError { invalidSource = 0, invalidFrame = 1 };

// Every frame of an image file, decoded up front, with one display duration per frame.
// An immutable value: copies share the frame bitmaps.
struct AnimatedImageSequence {
  std::vector<SharedBitmap> frames;
  std::vector<double> frameDurations;  // seconds, each at least 0.02
  Size size;                           // pixel size of the first frame

  static Result<AnimatedImageSequence, AnimatedImageError> decode(const ImageSourceFactory& images,
                                                                  const std::filesystem::path& file);
  // With frames scaled down to fit `largestPixelSize` while they are decoded; `size` stays the
  // image's own.
  static Result<AnimatedImageSequence, AnimatedImageError> decode(const ImageSourceFactory& images,
                                                                  const std::filesystem::path& file,
                                                                  std::optional<Size> largestPixelSize);
  static double frameDelay(const ImageSource& source, std::size_t index);
};

}  // namespace pellowynd
