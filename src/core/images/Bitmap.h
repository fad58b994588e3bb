#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pellowynd {

// One decoded frame: premultiplied ARGB32 pixels (0xAARRGGBB in native byte order), rows of
// `width` pixels, top row first. Immutable once made and shared between threads, so the panels
// paint it without copying.
struct Bitmap {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t pixel(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
};

using SharedBitmap = std::shared_ptr<const Bitmap>;

}  // namespace pellowynd
