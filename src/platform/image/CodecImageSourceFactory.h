#pragma once

#include "core/images/ImageSource.h"

namespace pellowynd {

// The real image codecs: GIF (giflib, composited onto the logical screen), WebP (libwebp's
// demuxer and animation decoder), PNG (libpng, animated PNG included) and JPEG
// (libjpeg-turbo). The format is chosen by the first bytes, never by the file name.
// Stateless and safe to share between threads; each opened source belongs to one thread.
class CodecImageSourceFactory final : public ImageSourceFactory {
 public:
  std::unique_ptr<ImageSource> open(const std::filesystem::path& file) const override;
  std::unique_ptr<ImageSource> open(std::span<const std::uint8_t> bytes) const override;
  std::unique_ptr<ImageSource> open(const std::filesystem::path& file, Size largestPixelSize) const override;
  // Bytes in memory, frames scaled to fit `largestPixelSize` as for a file.
  std::unique_ptr<ImageSource> open(std::span<const std::uint8_t> bytes,
                                    std::optional<Size> largestPixelSize) const;
};

}  // namespace pellowynd
