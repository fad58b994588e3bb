#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "core/images/AnimatedImageSequence.h"
#include "core/support/Geometry.h"

namespace pellowynd {

// Decodes an image file off the caller's thread and hands the result to a completion.
class ReactionAssetDecoding {
 public:
  using Completion = std::function<void(Result<AnimatedImageSequence, AnimatedImageError>)>;
  virtual ~ReactionAssetDecoding() = default;
  // Returns at once. The completion runs exactly once, on the decoding thread (never the
  // caller's), so a caller that owns main-thread state hands the result on with MainQueue::post.
  // `largestPixelSize`, when given, is the most device pixels the caller can show (the panel's
  // largest size times the screen's device-pixel ratio): frames may be decoded scaled down to
  // fit it, keeping their aspect ratio, while the sequence's `size` stays the image's own.
  // The sequence may come before all its frames are decoded (AnimatedImageSequence::feed).
  virtual void decode(const std::filesystem::path& file, std::optional<Size> largestPixelSize,
                      Completion completion) = 0;
};

}  // namespace pellowynd
