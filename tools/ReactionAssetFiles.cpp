#include <png.h>

#include <cstring>
#include <stdexcept>

#include "ReactionArt.h"

namespace pellowynd::tools {
namespace {

constexpr int kPixels = 128;            // side of every built-in reaction
constexpr int kStillSupersampling = 4;  // still images are drawn larger and averaged down

void writeAnimated(const std::filesystem::path& root, const ReactionArt& art) {
  GifDocument document;
  document.width = kPixels;
  document.height = kPixels;
  document.palette = reactionPalette();
  for (int f = 0; f < art.frames; ++f) {
    Canvas canvas(kPixels, kPixels / 96.0);
    art.draw(canvas, f);
    GifFrame frame;
    frame.width = kPixels;
    frame.height = kPixels;
    frame.indices = canvas.pixels();
    frame.delayCentiseconds = art.delayCentiseconds;
    frame.disposal = 2;  // each frame is a whole picture on a clear background
    frame.transparentIndex = ink::clear;
    document.frames.push_back(std::move(frame));
  }
  std::filesystem::create_directories(root / art.category);
  writeFile(root / art.category / (art.name + ".gif"), encodeGif(document));
}

void writeStill(const std::filesystem::path& root, const ReactionArt& art) {
  const int large = kPixels * kStillSupersampling;
  Canvas canvas(large, large / 96.0);
  art.draw(canvas, 0);
  const auto& palette = reactionPalette();
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kPixels * kPixels * 4));
  for (int y = 0; y < kPixels; ++y) {
    for (int x = 0; x < kPixels; ++x) {
      int red = 0, green = 0, blue = 0, covered = 0;
      for (int sy = 0; sy < kStillSupersampling; ++sy) {
        for (int sx = 0; sx < kStillSupersampling; ++sx) {
          const std::uint8_t index =
              canvas.pixels()[static_cast<std::size_t>((y * kStillSupersampling + sy) * large + x * kStillSupersampling + sx)];
          if (index == ink::clear) continue;
          red += palette[index].red;
          green += palette[index].green;
          blue += palette[index].blue;
          ++covered;
        }
      }
      std::uint8_t* out = &rgba[static_cast<std::size_t>((y * kPixels + x) * 4)];
      if (covered) {
        out[0] = static_cast<std::uint8_t>(red / covered);
        out[1] = static_cast<std::uint8_t>(green / covered);
        out[2] = static_cast<std::uint8_t>(blue / covered);
        out[3] = static_cast<std::uint8_t>(covered * 255 / (kStillSupersampling * kStillSupersampling));
      }
    }
  }
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kPixels;
  image.height = kPixels;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) throw std::runtime_error("PNG size");
  std::vector<std::uint8_t> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr)) throw std::runtime_error("PNG");
  bytes.resize(size);
  std::filesystem::create_directories(root / art.category);
  writeFile(root / art.category / (art.name + ".png"), bytes);
}

}  // namespace

void writeReactionAssets(const std::filesystem::path& root) {
  for (const auto& art : animatedReactions()) writeAnimated(root, art);
  for (const auto& art : stillReactions()) writeStill(root, art);
}

}  // namespace pellowynd::tools

