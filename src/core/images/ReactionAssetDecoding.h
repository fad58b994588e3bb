#pragma once

#include <filesystem>
#include <functional>

#include "core/images/AnimatedImageSequence.h"

namespace pellowynd {

// Decodes an image file off the caller's thread and hands the result to a completion.
class ReactionAssetDecoding {
 public:
  using Completion = std::function<void(Result<AnimatedImageSequence, AnimatedImageError>)>;
  virtual ~ReactionAssetDecoding() = default;
  // Returns at once. The completion runs exactly once, on the decoding thread (never the
  // caller's), so a caller that owns main-thread state hands the result on with MainQueue::post.
  virtual void decode(const std::filesystem::path& file, Completion completion) = 0;
};

}  // namespace pellowynd
