#pragma once

#include <filesystem>

#include "core/images/AnimatedImageSequence.h"

namespace pellowynd {

// Turns an image file into its frames and durations, on the caller's thread.
class AssetDecoding {
 public:
  virtual ~AssetDecoding() = default;
  virtual Result<AnimatedImageSequence, AnimatedImageError> decode(
      const std::filesystem::path& file) const = 0;
};

}  // namespace pellowynd
