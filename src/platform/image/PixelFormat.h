#pragma once

#include <bit>
#include <cstdint>
#include <vector>

namespace pellowynd::image {

// Turns straight-alpha pixels stored as B, G, R, A bytes into premultiplied native 0xAARRGGBB.
inline void premultiplyBgraInPlace(std::vector<std::uint32_t>& pixels) {
  static_assert(std::endian::native == std::endian::little, "B,G,R,A bytes read as one little-endian word");
  for (auto& pixel : pixels) {
    const std::uint32_t alpha = pixel >> 24;
    if (alpha == 255) continue;
    if (alpha == 0) {
      pixel = 0;
      continue;
    }
    auto scale = [alpha](std::uint32_t channel) { return (channel * alpha + 127) / 255; };
    pixel = (alpha << 24) | (scale((pixel >> 16) & 0xFF) << 16) | (scale((pixel >> 8) & 0xFF) << 8) |
            scale(pixel & 0xFF);
  }
}

}  // namespace pellowynd::image
