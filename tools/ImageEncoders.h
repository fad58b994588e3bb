#pragma once

#include <cstdint>
#include <vector>

namespace pellowynd::tools {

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
// Lossy, at a quality from 0 to 100, encoded with the fastest method.
std::vector<std::uint8_t> encodeLossyWebP(const RgbaPicture& picture, float quality);
std::vector<std::uint8_t> encodePng(const RgbaPicture& picture);
std::vector<std::uint8_t> encodeJpeg(const RgbaPicture& picture);

// One frame of an animated PNG placed at (left, top) with its dispose and blend operations.
struct ApngFramePicture {
  RgbaPicture picture;
  int left = 0;
  int top = 0;
  int dispose = 0;
  int blend = 0;
};
// Spliced from PNG files that libpng writes: the first frame is the default image and sets
// the canvas size.
// `declaredFrames` below zero means the true count.
std::vector<std::uint8_t> encodeAnimatedPng(const std::vector<ApngFramePicture>& frames,
                                            int declaredFrames = -1);

}  // namespace pellowynd::tools
