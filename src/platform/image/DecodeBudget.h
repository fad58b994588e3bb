#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "core/images/Bitmap.h"
#include "core/support/Geometry.h"

namespace pellowynd::image {

// The most one image may cost. It covers the frames that are kept and every working picture a
// decoder holds beside them (canvases, "previous" copies, a frame's own pixels before they are
// drawn), and separately the pixels decoded, which also counts the parts of frames that are
// clipped away. The largest image the reaction sync admits (100,000,000 pixels of frames, at
// most 4,096 per side) fits with its working canvases; a file beyond the budget is refused
// before anything large is allocated or decoded, whatever its header claims.
inline constexpr std::uint64_t kMaxSide = 16384;                          // pixels, per side
inline constexpr std::uint64_t kMaxDecodedBytes = 512ULL << 20;           // kept frames and working pictures
inline constexpr std::uint64_t kMaxDecodedPixels = kMaxDecodedBytes / 4;  // pixels decoded, all frames
inline constexpr std::uint64_t kMaxEncodedBytes = kMaxDecodedBytes;       // the file itself
// Common encoders write 1 to about 12 scans; each scan walks the whole image again.
inline constexpr int kMaxJpegScans = 100;
// What one frame costs besides its pixels (its entry in the layout, its bitmap's bookkeeping).
inline constexpr std::uint64_t kFrameOverheadBytes = 256;
// The most frames an image may have: over an hour at 30 frames a second. A file of millions of
// empty frames is refused while its layout is read, before the list grows.
inline constexpr std::uint64_t kMaxFrames = 1 << 17;

// What this thread's decoders did, so that a test can bound the work a hostile file caused
// without timing it.
struct DecodeCounters {
  std::uint64_t pixelsDecoded = 0;  // pixels of frames (whole rectangles) and still pictures
  std::uint64_t jpegScans = 0;      // JPEG scans started
};
DecodeCounters& decodeCounters();

// Adds up what one image will cost. Overflow-checked: a sum or product that does not fit in
// 64 bits is over budget.
class DecodeCost {
 public:
  // `count` frames of width × height ARGB32 pixels kept, with their bookkeeping.
  DecodeCost& keepFrames(std::uint64_t width, std::uint64_t height, std::uint64_t count) {
    std::uint64_t overhead = 0;
    if (__builtin_mul_overflow(count, kFrameOverheadBytes, &overhead)) over_ = true;
    return hold(width, height, count).holdBytes(overhead);
  }
  // `count` pictures of width × height ARGB32 pixels held at one time.
  DecodeCost& hold(std::uint64_t width, std::uint64_t height, std::uint64_t count = 1) {
    std::uint64_t bytes = 0;
    if (width > kMaxSide || height > kMaxSide || __builtin_mul_overflow(width * height, count, &bytes) ||
        __builtin_mul_overflow(bytes, std::uint64_t{4}, &bytes) ||
        __builtin_add_overflow(bytes_, bytes, &bytes_)) {
      over_ = true;
    }
    return *this;
  }
  // Raw working bytes (buffers that are not pictures).
  DecodeCost& holdBytes(std::uint64_t bytes) {
    if (__builtin_add_overflow(bytes_, bytes, &bytes_)) over_ = true;
    return *this;
  }
  // One frame of width × height pixels decoded.
  DecodeCost& decode(std::uint64_t width, std::uint64_t height) {
    if (width > kMaxSide || height > kMaxSide || __builtin_add_overflow(pixels_, width * height, &pixels_))
      over_ = true;
    return *this;
  }
  // `count` pictures of width × height scaled down, each read whole. Each frame of an animation
  // scaled to a panel is first drawn onto the whole canvas and the canvas is then read, however
  // small the frame and what is kept: a frame's full decode, counted as one, so that a small
  // panel admits no more work than the image's own size does.
  DecodeCost& scale(std::uint64_t width, std::uint64_t height, std::uint64_t count) {
    std::uint64_t pixels = 0;
    if (width > kMaxSide || height > kMaxSide || __builtin_mul_overflow(width * height, count, &pixels) ||
        __builtin_add_overflow(pixels_, pixels, &pixels_)) {
      over_ = true;
    }
    return *this;
  }
  bool fits() const { return !over_ && bytes_ <= kMaxDecodedBytes && pixels_ <= kMaxDecodedPixels; }
  std::uint64_t bytes() const { return bytes_; }

 private:
  std::uint64_t bytes_ = 0;
  std::uint64_t pixels_ = 0;
  bool over_ = false;
};

// The size frames are decoded at: the image's own, or scaled down (never up) to fit a box,
// keeping the aspect ratio and at least one pixel per side.
struct PixelSize {
  int width = 0;
  int height = 0;
  bool operator==(const PixelSize&) const = default;
};
inline PixelSize outputSize(int width, int height, std::optional<Size> box) {
  if (!box || width <= 0 || height <= 0) return {width, height};
  const double scale = std::min({1.0, box->width / width, box->height / height});
  if (!(scale < 1.0)) return {width, height};
  auto side = [scale](int length) {
    return std::max(1, static_cast<int>(std::lround(std::max(0.0, length * scale))));
  };
  return {std::min(width, side(width)), std::min(height, side(height))};
}

// Whether a still picture of width × height fits, decoded whole and then, when `output` is
// smaller, scaled down.
inline bool stillFits(std::uint64_t width, std::uint64_t height, PixelSize output) {
  if (width == 0 || height == 0) return false;
  DecodeCost cost;
  cost.hold(static_cast<std::uint64_t>(output.width), static_cast<std::uint64_t>(output.height))
      .decode(width, height);
  if (static_cast<std::uint64_t>(output.width) != width ||
      static_cast<std::uint64_t>(output.height) != height)
    cost.hold(width, height);
  return cost.fits();
}

// A blank picture of width × height, or null when that size lies beyond the budget or memory
// runs out.
inline std::shared_ptr<Bitmap> newBitmapWithinBudget(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0 || !DecodeCost{}.hold(width, height).fits()) return nullptr;
  try {
    auto bitmap = std::make_shared<Bitmap>();
    bitmap->width = static_cast<int>(width);
    bitmap->height = static_cast<int>(height);
    bitmap->pixels.resize(static_cast<std::size_t>(width * height));
    return bitmap;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// `source` (premultiplied) averaged down to output.width × output.height; each output pixel is
// the mean of the source pixels it covers.
SharedBitmap scaledDown(const std::uint32_t* source, int width, int height, PixelSize output);

}  // namespace pellowynd::image
