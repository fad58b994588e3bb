#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "GifWriter.h"

namespace pellowynd::tools {

// A picture of palette indices drawn with simple filled shapes. Coordinates are in artwork
// units (a 96 × 96 square); `scale` pixels stand for one unit, so the same drawing can be made
// large and averaged down for a smooth still image.
class Canvas {
 public:
  Canvas(int size, double scale)
      : size_(size), scale_(scale), pixels_(static_cast<std::size_t>(size * size), 0) {}

  int size() const { return size_; }
  const std::vector<std::uint8_t>& pixels() const { return pixels_; }

  void disc(double cx, double cy, double r, std::uint8_t color);
  void ellipse(double cx, double cy, double rx, double ry, std::uint8_t color);
  void rect(double x0, double y0, double x1, double y1, std::uint8_t color);
  // A line with round ends.
  void line(double x0, double y0, double x1, double y1, double width, std::uint8_t color);
  // Part of an ellipse's outline from angle a0 to a1 (radians, 0 = right, growing clockwise
  // on screen since y grows downwards).
  void arc(double cx, double cy, double rx, double ry, double a0, double a1, double width,
           std::uint8_t color);
  void polygon(const std::vector<std::pair<double, double>>& points, std::uint8_t color);
  void star(double cx, double cy, double outer, double inner, int points, double turn, std::uint8_t color);

 private:
  void fill(double x0, double y0, double x1, double y1, const std::function<bool(double, double)>& inside,
            std::uint8_t color);

  int size_;
  double scale_;
  std::vector<std::uint8_t> pixels_;
};

// Palette entries; 0 is transparent.
namespace ink {
inline constexpr std::uint8_t clear = 0, outline = 1, face = 2, white = 3, cheek = 4, red = 5, blue = 6,
                              green = 7, orange = 8, gray = 9, purple = 10, hot = 11, spark = 12, navy = 13,
                              mist = 14, pink = 15;
}
const std::vector<GifColor>& reactionPalette();

// One built-in reaction: the category folder, the file name, its frames and their delay.
struct ReactionArt {
  std::string category;
  std::string name;
  int frames = 1;
  int delayCentiseconds = 10;
  std::function<void(Canvas&, int frame)> draw;
};

std::vector<ReactionArt> animatedReactions();
std::vector<ReactionArt> stillReactions();

// Writes every reaction as <root>/<category>/<name>.gif or .png (128 × 128 pixels).
void writeReactionAssets(const std::filesystem::path& root);

}  // namespace pellowynd::tools
