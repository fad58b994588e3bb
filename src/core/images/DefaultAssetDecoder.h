#pragma once

#include "core/images/AssetDecoding.h"

namespace pellowynd {

// Decodes with AnimatedImageSequence::decode on the calling thread. Holds only the codecs,
// which must outlive it.
class DefaultAssetDecoder final : public AssetDecoding {
 public:
  explicit DefaultAssetDecoder(const ImageSourceFactory& images) : images_(images) {}
  Result<AnimatedImageSequence, AnimatedImageError> decode(const std::filesystem::path& file) const override {
    return AnimatedImageSequence::decode(images_, file);
  }

 private:
  const ImageSourceFactory& images_;
};

}  // namespace pellowynd
