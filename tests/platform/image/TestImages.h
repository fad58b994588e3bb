#pragma once

#include <cstdint>
#include <vector>

namespace pellowynd::testing {

// Straight-alpha 0xAARRGGBB pixels of one picture, top row first.
struct RgbaPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

RgbaPicture filled(int width, int height, std::uint32_t argb);

// Files made with the codecs' own encoders.
std::vector<std::uint8_t> encodeAnimatedWebP(const std::vector<RgbaPicture>& frames, int frameMilliseconds);
std::vector<std::uint8_t> encodeStillWebP(const RgbaPicture& picture);
std::vector<std::uint8_t> encodePng(const RgbaPicture& picture);
std::vector<std::uint8_t> encodeJpeg(const RgbaPicture& picture);

}  // namespace pellowynd::testing
