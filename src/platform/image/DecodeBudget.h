#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>

#include "core/images/Bitmap.h"
#include "core/images/ImageSource.h"
#include "core/support/Geometry.h"

namespace pellowynd::image {

// The most one image may cost: whatever size it is decoded for, at its own or scaled for a
// panel, a file decodes within about 0.5 s and 128 MiB. Both halves are worked out from the
// headers, with overflow-checked arithmetic, before anything large is allocated or decoded; no
// frame of a file beyond either is decoded, whatever its header claims.
//
// Memory: the file's own bytes, the frames kept, and every working picture and buffer a decoder
// holds beside them (canvases, "previous" copies, a frame's own pixels before they are drawn,
// a codec's own picture). What is left of the 128 MiB goes to the codec libraries' tables and
// the allocator.
inline constexpr std::uint64_t kMaxDecodedBytes = 112ULL << 20;
// Time, in units of work of about 4 ns of one core here (docs/platform.md has the rates
// measured). Each codec's pixels, compressed bytes and frames cost what they were measured to
// cost on noise, the costliest content, and on flat pictures: a 16-bit PNG pixel costs seven
// times a GIF pixel, a lossy WebP byte four times a GIF byte. Besides the frames decoded (also
// the parts clipped away), the canvas is gone over once for each frame (drawn on, copied out,
// or read to scale it down, which costs the same however small the panel). About 0.3 s of one
// core, leaving room for a loaded machine.
inline constexpr std::uint64_t kMaxWork = 75'000'000;
struct CodecRate {
  std::uint64_t perPixel = 0;  // units per pixel of a frame decoded and drawn
  std::uint64_t perByte = 0;   // units per byte of the file (entropy decoding)
  std::uint64_t perFrame = 0;  // units to set up a frame (a decoder started, a bitmap made)
};
inline constexpr CodecRate kGifRate{3, 4, 400};
inline constexpr CodecRate kJpegRate{3, 4, 0};
inline constexpr CodecRate kProgressiveJpegRate{5, 12, 0};
inline constexpr CodecRate kWebPRate{4, 17, 10'000};
inline constexpr CodecRate kPngRate{8, 1, 0};
inline constexpr CodecRate kPng16Rate{14, 1, 0};
// An animated PNG frame is rebuilt as a PNG of its own, decoded, and then drawn.
inline constexpr CodecRate kAnimatedPngRate{10, 1, 1'200};
inline constexpr CodecRate kAnimatedPng16Rate{16, 1, 1'200};
inline constexpr std::uint64_t kPassWork = 1;  // per canvas pixel gone over
// The pixels decoded for all frames together never pass this (no pixel costs less than a GIF
// pixel); the fuzz target checks it.
inline constexpr std::uint64_t kMaxDecodedPixels = kMaxWork / kGifRate.perPixel;
// The file itself. Above the largest download the reaction sync and the artwork downloads allow
// (25 MiB); counted in the memory above.
inline constexpr std::uint64_t kMaxEncodedBytes = 32ULL << 20;
inline constexpr std::uint64_t kMaxSide = 16384;  // pixels, per side
// Common encoders write 1 to about 12 scans, and the JPEG rates above were measured on files of
// 10; each scan walks the whole image again, at about one unit of work a pixel. Scans beyond
// those 10 may use what the budget leaves, and never more than kMaxJpegScans in all.
inline constexpr int kMaxJpegScans = 100;
inline constexpr std::uint64_t kJpegScansInRate = 10;
// What one frame costs besides its pixels (its entry in the layout and the decoder's, its
// bitmap's bookkeeping).
inline constexpr std::uint64_t kFrameOverheadBytes = 512;
// The most frames an image may have: over an hour at 30 frames a second. A file of millions of
// empty frames is refused while its layout is read, before the list grows.
inline constexpr std::uint64_t kMaxFrames = 1 << 17;
// libwebp finds each frame of an animation by walking its list of frames from the first, so an
// animation's cost grows with the square of its frames: about 0.1 s at 4,000 here.
inline constexpr std::uint64_t kMaxWebPFrames = 2048;

// What this thread's decoders did, so that a test can bound the work a hostile file caused
// without timing it.
struct DecodeCounters {
  std::uint64_t pixelsDecoded = 0;  // pixels of frames (whole rectangles) and still pictures
  std::uint64_t jpegScans = 0;      // JPEG scans started
};
DecodeCounters& decodeCounters();

// What each of our sources tells besides the ImageSource interface: whether its file lies within
// the budget, so that its frames are decoded at all.
class BudgetedSource {
 public:
  virtual ~BudgetedSource() = default;
  virtual bool withinBudget() const = 0;
};
inline bool withinBudget(const ImageSource& source) {
  const auto* budgeted = dynamic_cast<const BudgetedSource*>(&source);
  return budgeted && budgeted->withinBudget();
}

// Adds up what one image will cost. Overflow-checked: a sum or product that does not fit in
// 64 bits is over budget.
class DecodeCost {
 public:
  // The encoded file, held while it is decoded, and the part of it that `rate`'s entropy decoder
  // reads through (all of it unless the codec knows where its data ends).
  DecodeCost(std::uint64_t fileBytes, CodecRate rate, std::optional<std::uint64_t> readBytes = std::nullopt)
      : rate_(rate) {
    std::uint64_t work = 0;
    if (__builtin_mul_overflow(std::min(readBytes.value_or(fileBytes), fileBytes), rate.perByte, &work))
      over_ = true;
    holdBytes(fileBytes).addWork(work);
  }

  // `count` frames of width × height ARGB32 pixels kept, with their bookkeeping, and the fixed
  // work of making each.
  DecodeCost& keepFrames(std::uint64_t width, std::uint64_t height, std::uint64_t count) {
    std::uint64_t overhead = 0;
    std::uint64_t work = 0;
    if (__builtin_mul_overflow(count, kFrameOverheadBytes, &overhead) ||
        __builtin_mul_overflow(count, rate_.perFrame, &work))
      over_ = true;
    return hold(width, height, count).holdBytes(overhead).addWork(work);
  }
  // `count` pictures of width × height ARGB32 pixels held at one time.
  DecodeCost& hold(std::uint64_t width, std::uint64_t height, std::uint64_t count = 1) {
    std::uint64_t bytes = 0;
    if (width > kMaxSide || height > kMaxSide || __builtin_mul_overflow(width * height, count, &bytes) ||
        __builtin_mul_overflow(bytes, std::uint64_t{4}, &bytes)) {
      over_ = true;
    }
    return holdBytes(bytes);
  }
  // Raw working bytes (buffers that are not pictures).
  DecodeCost& holdBytes(std::uint64_t bytes) {
    if (__builtin_add_overflow(bytes_, bytes, &bytes_)) over_ = true;
    return *this;
  }
  // One frame of width × height pixels decoded and drawn.
  DecodeCost& decode(std::uint64_t width, std::uint64_t height) {
    return addPixels(width, height, 1, rate_.perPixel);
  }
  // The whole width × height canvas gone over `count` times: once for each frame to hand it
  // out (copied whole, or read to scale it however small the result), and again for each copy
  // kept to restore it.
  DecodeCost& passes(std::uint64_t width, std::uint64_t height, std::uint64_t count) {
    return addPixels(width, height, count, kPassWork);
  }
  bool fits() const { return !over_ && bytes_ <= kMaxDecodedBytes && work_ <= kMaxWork; }
  std::uint64_t bytes() const { return bytes_; }
  std::uint64_t work() const { return work_; }

 private:
  DecodeCost& addPixels(std::uint64_t width, std::uint64_t height, std::uint64_t count, std::uint64_t each) {
    std::uint64_t work = 0;
    if (width > kMaxSide || height > kMaxSide || __builtin_mul_overflow(width * height, count, &work) ||
        __builtin_mul_overflow(work, each, &work))
      over_ = true;
    return addWork(work);
  }
  DecodeCost& addWork(std::uint64_t units) {
    if (__builtin_add_overflow(work_, units, &work_)) over_ = true;
    return *this;
  }

  CodecRate rate_;
  std::uint64_t bytes_ = 0;
  std::uint64_t work_ = 0;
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
// smaller, scaled down; `codecBytes` is what the codec holds beside the picture while it decodes.
inline bool stillFits(std::uint64_t width, std::uint64_t height, PixelSize output, std::uint64_t fileBytes,
                      CodecRate rate, std::uint64_t codecBytes = 0) {
  if (width == 0 || height == 0) return false;
  DecodeCost cost(fileBytes, rate);
  cost.hold(static_cast<std::uint64_t>(output.width), static_cast<std::uint64_t>(output.height))
      .decode(width, height)
      .holdBytes(codecBytes);
  if (static_cast<std::uint64_t>(output.width) != width ||
      static_cast<std::uint64_t>(output.height) != height)
    cost.hold(width, height).passes(width, height, 1);
  return cost.fits();
}

// A blank picture of width × height, or null when that size lies beyond the budget or memory
// runs out.
inline std::shared_ptr<Bitmap> newBitmapWithinBudget(std::uint64_t width, std::uint64_t height) {
  if (width == 0 || height == 0 || !DecodeCost(0, {}).hold(width, height).fits()) return nullptr;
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
