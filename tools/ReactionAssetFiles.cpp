/*
 * Renders the reaction drawings to disk, the animated ones first and then the stills. Both paths
 * run the same draw callback on a Canvas in 96-unit artwork space. GIF frames keep their palette
 * indices, while stills are drawn at four times the size and averaged into RGBA, so only they get
 * soft edges.
 */
#include "ImageEncoders.h"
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
    // A new canvas starts fully clear, so a drawing must repaint everything it shows in each
    // frame. The floating-point divisor keeps the scale at 1.33 pixels per unit; integer division
    // would give 1.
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
  RgbaPicture picture{kPixels, kPixels,
                      std::vector<std::uint32_t>(static_cast<std::size_t>(kPixels * kPixels), 0)};
  for (int y = 0; y < kPixels; ++y) {
    for (int x = 0; x < kPixels; ++x) {
      int red = 0, green = 0, blue = 0, covered = 0;
      for (int sy = 0; sy < kStillSupersampling; ++sy) {
        for (int sx = 0; sx < kStillSupersampling; ++sx) {
          const std::uint8_t index = canvas.pixels()[static_cast<std::size_t>(
              (y * kStillSupersampling + sy) * large + x * kStillSupersampling + sx)];
          // Clear samples count towards coverage only, otherwise their palette colour would tint
          // the edges.
          if (index == ink::clear) continue;
          red += palette[index].red;
          green += palette[index].green;
          blue += palette[index].blue;
          ++covered;
        }
      }
      if (covered) {
        // Alpha is the covered share of the 16 samples: 8 covered gives 8 * 255 / 16 = 127. Colour
        // is divided by the covered count alone, so it stays unpremultiplied. Pixels with no
        // coverage skip this division and remain 0, fully transparent.
        const auto alpha =
            static_cast<std::uint32_t>(covered * 255 / (kStillSupersampling * kStillSupersampling));
        picture.pixels[static_cast<std::size_t>(y * kPixels + x)] =
            (alpha << 24) | (static_cast<std::uint32_t>(red / covered) << 16) |
            (static_cast<std::uint32_t>(green / covered) << 8) | static_cast<std::uint32_t>(blue / covered);
      }
    }
  }
  std::filesystem::create_directories(root / art.category);
  writeFile(root / art.category / (art.name + ".png"), encodePng(picture));
}

}  // namespace

void writeReactionAssets(const std::filesystem::path& root) {
  for (const auto& art : animatedReactions()) writeAnimated(root, art);
  for (const auto& art : stillReactions()) writeStill(root, art);
}

}  // namespace pellowynd::tools
