#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace pellowynd::tools {

struct GifColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// One image of an animated GIF: a rectangle of palette indices placed on the logical screen.
struct GifFrame {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> indices;  // width × height, top row first
  // The graphic control extension; without one the frame carries no delay, disposal or
  // transparency at all.
  bool hasControl = true;
  int delayCentiseconds = 10;
  int disposal = 0;
  std::optional<std::uint8_t> transparentIndex;
  std::vector<GifColor> localPalette;  // empty: use the global palette
  bool interlaced = false;
};

struct GifDocument {
  int width = 0;
  int height = 0;
  std::vector<GifColor> palette;  // the global palette, padded to a power of two
  bool loop = true;               // a NETSCAPE2.0 application extension, repeating for ever
  std::vector<GifFrame> frames;
};

// Encodes with giflib's encoder. Throws std::runtime_error when giflib refuses.
std::vector<std::uint8_t> encodeGif(const GifDocument& document);
void writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

}  // namespace pellowynd::tools
