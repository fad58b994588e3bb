#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>

#include "core/images/Bitmap.h"
#include "core/support/Geometry.h"

namespace pellowynd {

// What an image file says about one frame without decoding it. The delays are seconds as the
// file stores them; the GIF values exist only for GIF files, the WebP values only for WebP.
struct ImageFrameProperties {
  std::optional<std::int64_t> pixelWidth;
  std::optional<std::int64_t> pixelHeight;
  // The frame's own rectangle as the file stores it, which for GIF and animated WebP/PNG can
  // lie partly or wholly outside the canvas and be far larger than it. None where the format
  // has no frame rectangle of its own (the frame is then the whole canvas).
  std::optional<std::int64_t> frameLeft;
  std::optional<std::int64_t> frameTop;
  std::optional<std::int64_t> frameWidth;
  std::optional<std::int64_t> frameHeight;
  bool hasGif = false;
  std::optional<double> gifUnclampedDelay;
  std::optional<double> gifDelay;
  bool hasWebP = false;
  std::optional<double> webpUnclampedDelay;
  std::optional<double> webpDelay;
};

// An opened image file (the stand-in for an Image I/O image source). Frame decoding composites
// animation frames onto the full canvas, so every decoded frame is a complete picture.
class ImageSource {
 public:
  virtual ~ImageSource() = default;
  virtual std::size_t frameCount() const = 0;
  virtual std::optional<ImageFrameProperties> frameProperties(std::size_t index) const = 0;
  // Decoded frame, or null when it cannot be decoded. Frames are decoded in order; asking for
  // an earlier frame again is allowed but may decode from the start.
  virtual SharedBitmap decodeFrame(std::size_t index) = 0;
};

// Opens image files by their first bytes, whatever their names say. Returns null for anything
// that is not a supported image or lies beyond the decode budget.
class ImageSourceFactory {
 public:
  virtual ~ImageSourceFactory() = default;
  virtual std::unique_ptr<ImageSource> open(const std::filesystem::path& file) const = 0;
  virtual std::unique_ptr<ImageSource> open(std::span<const std::uint8_t> bytes) const = 0;
  // As open(file), with every frame decoded scaled down (never up) to fit `largestPixelSize`,
  // keeping its aspect ratio; the properties still report the image's own size. A factory
  // that cannot scale hands out the frames at their own size.
  virtual std::unique_ptr<ImageSource> open(const std::filesystem::path& file, Size largestPixelSize) const {
    static_cast<void>(largestPixelSize);
    return open(file);
  }
};

}  // namespace pellowynd
