#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/images/Bitmap.h"

namespace pellowynd::image {

// The most any one image may cost once decoded. Every built-in reaction and character image is
// far below it; a file beyond it is refused before anything large is allocated, whatever the
// header claims.
inline constexpr std::uint64_t kMaxSide = 16384;                     // pixels, per side
inline constexpr std::uint64_t kMaxDecodedBytes = 1ULL << 30;        // all frames together
inline constexpr std::uint64_t kMaxEncodedBytes = kMaxDecodedBytes;  // the file itself

// Whether `frames` decoded frames of width × height premultiplied ARGB32 pixels fit the budget.
// Overflow-checked: a product that does not fit 64 bits is over budget.
inline bool withinDecodeBudget(std::uint64_t width, std::uint64_t height, std::uint64_t frames) {
  if (width == 0 || height == 0 || frames == 0) return false;
  if (width > kMaxSide || height > kMaxSide) return false;
  std::uint64_t bytes = 0;
  if (__builtin_mul_overflow(width, height, &bytes)) return false;
  if (__builtin_mul_overflow(bytes, std::uint64_t{4}, &bytes)) return false;
  if (__builtin_mul_overflow(bytes, frames, &bytes)) return false;
  return bytes <= kMaxDecodedBytes;
}

// A blank still frame of width × height, or null when that size lies beyond the budget.
inline std::shared_ptr<Bitmap> newBitmapWithinBudget(std::uint64_t width, std::uint64_t height) {
  if (!withinDecodeBudget(width, height, 1)) return nullptr;
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = static_cast<int>(width);
  bitmap->height = static_cast<int>(height);
  bitmap->pixels.resize(static_cast<std::size_t>(width * height));
  return bitmap;
}

}  // namespace pellowynd::image
