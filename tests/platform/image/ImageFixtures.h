#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pellowynd::fixtures {

// A JPEG written by libjpeg from raw samples (`components` bytes per pixel, top row first).
struct JpegPicture {
  int width = 0;
  int height = 0;
  int components = 3;        // 1 grey, 3 RGB, 4 CMYK
  bool storeAsYcck = false;  // CMYK samples stored as YCCK
  bool adobeMarker = true;   // CMYK/YCCK: write Adobe's APP14 marker
  bool progressive = false;
  std::vector<std::uint8_t> samples;
};
std::vector<std::uint8_t> writeJpeg(const JpegPicture& picture);

// A progressive (or baseline) RGB ramp of side × side pixels, for scan and size tests.
JpegPicture rampPicture(int side, bool progressive);

// The JPEG with its first frame header rewritten to claim width × height; the data stays.
std::vector<std::uint8_t> jpegClaiming(std::vector<std::uint8_t> jpeg, int width, int height);

// An animated WebP of `frames` (at least 2) 8×8 frames.
std::vector<std::uint8_t> webpWithFrames(int frames);

// An animated WebP of two 8×8 frames whose canvas claims width × height.
std::vector<std::uint8_t> webpWithCanvas(int width, int height);

// The JPEG with its last scan repeated until it holds `scans` scans in all.
std::vector<std::uint8_t> withRepeatedLastScan(const std::vector<std::uint8_t>& jpeg, int scans);

// An 8-bit RGBA PNG of one colour (0xRRGGBBAA), quick to make at any size.
std::vector<std::uint8_t> flatPng(int width, int height, std::uint32_t rgba);

// A PNG built chunk by chunk: 16-bit samples (row by row in `samples`), colour type 0 (grey),
// 2 (RGB), 4 (grey and alpha) or 6 (RGBA), unfiltered rows, optionally interlaced (Adam7), and
// the given chunks (type and payload) before the image data.
struct PngChunk {
  std::string type;
  std::vector<std::uint8_t> payload;
};
std::vector<std::uint8_t> writePng16(int width, int height, int colorType,
                                     const std::vector<std::uint16_t>& samples,
                                     const std::vector<PngChunk>& before = {}, bool interlaced = false);

// A GIF written byte by byte, for layouts giflib's encoder would refuse: each frame's image
// descriptor states its own rectangle, while its raster holds one pixel of index 0 whatever
// the rectangle says.
struct RawGifFrame {
  int left = 0;
  int top = 0;
  int width = 1;
  int height = 1;
  int disposal = 0;
};
std::vector<std::uint8_t> writeRawGif(int screenWidth, int screenHeight,
                                      const std::vector<RawGifFrame>& frames);

}  // namespace pellowynd::fixtures
