/*
 * Draws the application icon and a night wallpaper in code and writes them out as PNG and SVG
 * files. The icon is one list of shapes in a 96-unit square: the PNG side tests sample points
 * against the list, and the SVG side prints the same numbers as elements, so a change to the list
 * reaches both. The wallpaper is painted straight into whole pixels from back to front, with later
 * layers overwriting earlier ones. writeAppArt runs the drawing functions, encodes their results
 * and hands the bytes to writeFile.
 */
#include "AppArt.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>

namespace pellowynd::tools {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The icon is a 96-unit square, drawn shape by shape; the same shapes give the PNG (by
// supersampled coverage) and the SVG.
struct Shape {
  enum class Kind { roundedSquare, ellipse, stroke } kind;
  double a, b, c, d;  // rounded square: x, y, side, corner; ellipse: cx, cy, rx, ry
  // 0xRRGGBB without alpha; drawAppIcon adds the alpha from coverage.
  std::uint32_t rgb;
  // stroke: an arc of the ellipse (a, b, c, d) from `from` to `to` radians, `width` wide
  double from = 0, to = 0, width = 0;
};

// The order is the painting order, and later shapes cover earlier ones. The outline disc of radius
// 34 under the face disc of radius 31 therefore shows as a ring 3 units wide.
std::vector<Shape> iconShapes() {
  const std::uint32_t navy = 0x2d4b8e, outline = 0x3b2a20, face = 0xffd34e, white = 0xffffff,
                      cheek = 0xff8fa3;
  // y grows downwards, so the last entry's angles, 0.18π to 0.82π, lie on the lower side of their
  // ellipse and the stroke reads as a smile.
  return {
      {Shape::Kind::roundedSquare, 4, 4, 88, 22, navy},
      {Shape::Kind::ellipse, 48, 50, 34, 34, outline},
      {Shape::Kind::ellipse, 48, 50, 31, 31, face},
      {Shape::Kind::ellipse, 28, 58, 6.5, 5, cheek},
      {Shape::Kind::ellipse, 68, 58, 6.5, 5, cheek},
      {Shape::Kind::ellipse, 37, 44, 4, 5.6, outline},
      {Shape::Kind::ellipse, 59, 44, 4, 5.6, outline},
      {Shape::Kind::ellipse, 38.4, 42, 1.5, 1.5, white},
      {Shape::Kind::ellipse, 60.4, 42, 1.5, 1.5, white},
      {Shape::Kind::stroke, 48, 56, 11, 9, outline, kPi * 0.18, kPi * 0.82, 3.4},
  };
}

// Points exactly on an edge count as inside.
bool insideShape(const Shape& s, double x, double y) {
  switch (s.kind) {
    case Shape::Kind::roundedSquare: {
      if (x < s.a || y < s.b || x > s.a + s.c || y > s.b + s.c) return false;
      // Clamps the point to the square inset by the corner radius and measures the distance to
      // that. For the badge (4, 4, 88, 22) the inset runs from 26 to 70: point (5, 5) is 21 away
      // on both axes, 882 > 484, so it is cut off by the corner, while (5, 48) is 21 away on one
      // axis only, 441 <= 484, and stays inside.
      const double cx = std::clamp(x, s.a + s.d, s.a + s.c - s.d);
      const double cy = std::clamp(y, s.b + s.d, s.b + s.c - s.d);
      return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= s.d * s.d;
    }
    case Shape::Kind::ellipse: {
      const double dx = (x - s.a) / s.c, dy = (y - s.b) / s.d;
      return dx * dx + dy * dy <= 1.0;
    }
    case Shape::Kind::stroke: {
      // Distance to the arc, sampled; round ends come from the nearest sample.
      double best = 1e9;
      // 65 samples put neighbours on the mouth at most about 0.35 units apart, far less than its
      // width of 3.4, so the edge looks smooth. A much longer or thinner arc would need more.
      for (int i = 0; i <= 64; ++i) {
        const double t = s.from + (s.to - s.from) * i / 64;
        const double px = s.a + s.c * std::cos(t), py = s.b + s.d * std::sin(t);
        best = std::min(best, std::hypot(x - px, y - py));
      }
      return best <= s.width / 2;
    }
  }
  return false;
}

std::uint32_t mix(std::uint32_t from, std::uint32_t to, double t) {
  const auto channel = [&](int shift) {
    const double a = (from >> shift) & 0xff, b = (to >> shift) & 0xff;
    return static_cast<std::uint32_t>(std::lround(a + (b - a) * t)) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

// "#" and six digits plus the terminator fill the 8 bytes exactly, so the colour must have nothing
// above its low 24 bits.
std::string hex(std::uint32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", rgb);
  return text;
}

void writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  // An ofstream creates no folders, so the parents have to exist before it opens the file.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace

RgbaPicture drawAppIcon(int pixels) {
  constexpr int kSamples = 4;  // per side of a pixel
  const auto shapes = iconShapes();
  RgbaPicture picture{pixels, pixels,
                      std::vector<std::uint32_t>(static_cast<std::size_t>(pixels * pixels), 0)};
  // Artwork units per pixel: 1.5 for a 64-pixel icon, 6 for a 16-pixel one.
  const double unit = 96.0 / pixels;
  for (int y = 0; y < pixels; ++y) {
    for (int x = 0; x < pixels; ++x) {
      double red = 0, green = 0, blue = 0;
      int covered = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // Samples sit in the middle of their sub-cells, so the pattern is symmetric within the
          // pixel: 0.125, 0.375, 0.625 and 0.875 of its width.
          const double ux = (x + (sx + 0.5) / kSamples) * unit, uy = (y + (sy + 0.5) / kSamples) * unit;
          const Shape* top = nullptr;
          // The search doesn't stop at the first hit, because the last shape that contains the
          // point is the visible one.
          for (const auto& shape : shapes)
            if (insideShape(shape, ux, uy)) top = &shape;
          if (!top) continue;
          red += (top->rgb >> 16) & 0xff;
          green += (top->rgb >> 8) & 0xff;
          blue += top->rgb & 0xff;
          ++covered;
        }
      }
      // Leaves the pixel fully transparent and avoids a division by zero below.
      if (!covered) continue;
      // Alpha is the covered share of the 16 samples: 8 give 127, 16 give 255. The colour is
      // averaged over the covered samples alone (straight alpha), so the badge's rim fades without
      // turning dark.
      const auto alpha = static_cast<std::uint32_t>(covered * 255 / (kSamples * kSamples));
      picture.pixels[static_cast<std::size_t>(y * pixels + x)] =
          (alpha << 24) | (static_cast<std::uint32_t>(std::lround(red / covered)) << 16) |
          (static_cast<std::uint32_t>(std::lround(green / covered)) << 8) |
          static_cast<std::uint32_t>(std::lround(blue / covered));
    }
  }
  return picture;
}

std::string appIconSvg() {
  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"96\" height=\"96\" viewBox=\"0 0 96 96\">\n";
  for (const auto& s : iconShapes()) {
    switch (s.kind) {
      case Shape::Kind::roundedSquare:
        svg << "  <rect x=\"" << s.a << "\" y=\"" << s.b << "\" width=\"" << s.c << "\" height=\"" << s.c
            << "\" rx=\"" << s.d << "\" fill=\"" << hex(s.rgb) << "\"/>\n";
        break;
      case Shape::Kind::ellipse:
        svg << "  <ellipse cx=\"" << s.a << "\" cy=\"" << s.b << "\" rx=\"" << s.c << "\" ry=\"" << s.d
            << "\" fill=\"" << hex(s.rgb) << "\"/>\n";
        break;
      case Shape::Kind::stroke: {
        // Uses a stream of its own, so that the fixed four-digit format doesn't carry over to the
        // other numbers in the file.
        const auto point = [&](double t) {
          std::ostringstream p;
          p.precision(4);
          p << std::fixed << s.a + s.c * std::cos(t) << " " << s.b + s.d * std::sin(t);
          return p.str();
        };
        // The flags after the radii are rotation 0, small arc, and sweep 1, which follows
        // increasing angles when y points down. The small-arc flag holds only while the stroke
        // spans less than half a turn.
        svg << "  <path d=\"M " << point(s.from) << " A " << s.c << " " << s.d << " 0 0 1 " << point(s.to)
            << "\" fill=\"none\" stroke=\"" << hex(s.rgb) << "\" stroke-width=\"" << s.width
            << "\" stroke-linecap=\"round\"/>\n";
        break;
      }
    }
  }
  svg << "</svg>\n";
  return svg.str();
}

RgbaPicture drawWallpaper(int width, int height) {
  // Flat colour bands and shapes without soft edges: a 4K picture that PNG keeps small.
  RgbaPicture picture{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, 0)};
  const auto at = [&](int x, int y) -> std::uint32_t& {
    return picture.pixels[static_cast<std::size_t>(y) * width + x];
  };
  const double w = width, h = height;
  constexpr int kSkyBands = 18;
  const std::uint32_t skyTop = 0x0b1026, skyBottom = 0x3a2f6b;
  for (int y = 0; y < height; ++y) {
    // The gradient ends at 72% of the height, and the minimum keeps the rows below it in the last
    // band. At height 2160 a band is 86.4 rows, so row 1000 falls in band 11 and is mixed at
    // 11/17.
    const int band = std::min(kSkyBands - 1, static_cast<int>(y / (h * 0.72) * kSkyBands));
    const std::uint32_t color = 0xff000000u | mix(skyTop, skyBottom, band / double(kSkyBands - 1));
    for (int x = 0; x < width; ++x) at(x, y) = color;
  }
  // Stars from a fixed sequence, so every run draws the same sky.
  std::uint32_t seed = 0x5eed1234u;
  // A linear congruential generator that relies on unsigned wraparound. The low 8 bits, the least
  // random ones, are dropped, and the result lies in 0 to just below 1.
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / double(1u << 24);
  };
  for (int i = 0; i < 260; ++i) {
    // A star takes four numbers in a fixed order: x, y, radius, colour. Adding or removing a call
    // moves the stars that follow. The radius scales with the height and is 1 to 3.6 pixels at
    // 2160 rows.
    const double sx = next() * w, sy = next() * h * 0.6, r = (1.0 + next() * 2.6) * h / 2160.0;
    const std::uint32_t color = next() < 0.8 ? 0xfff3f0d8u : 0xffffd34eu;
    for (int y = std::max(0, int(sy - r)); y <= std::min(height - 1, int(sy + r)); ++y)
      for (int x = std::max(0, int(sx - r)); x <= std::min(width - 1, int(sx + r)); ++x)
        if ((x - sx) * (x - sx) + (y - sy) * (y - sy) <= r * r) at(x, y) = color;
  }
  // A crescent moon.
  const double mx = w * 0.78, my = h * 0.22, mr = h * 0.09;
  for (int y = std::max(0, int(my - mr)); y <= std::min(height - 1, int(my + mr)); ++y)
    for (int x = std::max(0, int(mx - mr)); x <= std::min(width - 1, int(mx + mr)); ++x) {
      const double dx = x - mx, dy = y - my;
      // A second circle, shifted right and up, is cut out of the first and leaves the lower left
      // crescent. The 0.72 applies to the squared radius, so the cutting circle has about 0.85 of
      // the moon's radius.
      const double ex = x - (mx + mr * 0.42), ey = y - (my - mr * 0.18);
      if (dx * dx + dy * dy <= mr * mr && ex * ex + ey * ey > mr * mr * 0.72) at(x, y) = 0xffffe9a8u;
    }
  // Three rows of hills, the nearest darkest.
  struct Hill {
    // base and amplitude are fractions of the picture height, waves counts cycles across the
    // width, and phase is in radians.
    double base, amplitude, waves, phase;
    std::uint32_t color;
  };
  const Hill hills[] = {
      {0.70, 0.05, 2.3, 0.4, 0xff2b2456u},
      {0.78, 0.045, 3.1, 1.9, 0xff1d1a40u},
      {0.87, 0.035, 1.7, 3.0, 0xff12112au},
  };
  // Hills are filled down to the bottom edge, so they must be painted from far to near.
  for (const auto& hill : hills) {
    for (int x = 0; x < width; ++x) {
      const double t = x / w;
      // The second, faster sine makes the ridge less regular. Together they move it by at most 1.4
      // amplitudes, so the first row stays between 0.63 and 0.77 of the height.
      const double top = h * (hill.base - hill.amplitude * std::sin(2 * kPi * hill.waves * t + hill.phase) -
                              hill.amplitude * 0.4 * std::sin(2 * kPi * hill.waves * 2.7 * t));
      for (int y = std::max(0, int(top)); y < height; ++y) at(x, y) = hill.color;
    }
  }
  return picture;
}

void writeAppArt(const std::filesystem::path& resources) {
  writeFile(resources / "MenuBarIcon.png", encodePng(drawAppIcon(64)));
  writeFile(resources / "TovrelWallpaper4K.png", encodePng(drawWallpaper(3840, 2160)));
  // Each size is drawn anew from the shapes instead of being scaled from a larger picture.
  for (const int size : {16, 32, 48, 64, 128, 256}) {
    const std::string folder = std::to_string(size) + "x" + std::to_string(size);
    writeFile(resources / "icons" / "hicolor" / folder / "apps" / "com.tarquelvane.Pellowynd.png",
              encodePng(drawAppIcon(size)));
  }
  const std::string svg = appIconSvg();
  writeFile(resources / "icons" / "hicolor" / "scalable" / "apps" / "com.tarquelvane.Pellowynd.svg",
            std::vector<std::uint8_t>(svg.begin(), svg.end()));
}

}  // namespace pellowynd::tools
