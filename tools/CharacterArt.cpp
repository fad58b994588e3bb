/*
 * Draws the built-in characters and their scenes in code and writes them as sticker and wallpaper
 * files. A character's draw function paints palette indices on a Canvas in 96-unit coordinates;
 * drawnSticker shrinks and centres the result and adds the white edge. An animated sticker keeps
 * those indices, one set per frame, while renderStill draws four times larger and averages down to
 * RGBA. A wallpaper is such a still blended over a scene that drawScene has painted first.
 * builtInCharacters holds the names, formats, scenes and draw functions that writeCharacterArt
 * walks through.
 */
#include "CharacterArt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pellowynd::tools {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr int kSupersampling = 4;  // still pictures are drawn larger and averaged down
constexpr int kStickerPixels = 256;
constexpr int kWallpaperWidth = 960;
constexpr int kWallpaperHeight = 600;

// Palette entries of the character drawings; 0 is transparent.
namespace paint {
// The numbers are positions in characterPalette(), so the two lists must be changed together.
constexpr std::uint8_t clear = 0, outline = 1, skin = 2, white = 3, cheek = 4, hat = 5, glow = 6, teal = 7,
                       purple = 8, parchment = 9, red = 10, navy = 11, sky = 12, mint = 13, leaf = 14,
                       acorn = 15, lilac = 16, orange = 17, gray = 18, cream = 19, gold = 20, hair = 21,
                       darkLeaf = 22;
}

// spacing is the distance from the centre to one eye, so the eyes stand twice that far apart.
void eyes(Canvas& c, double cx, double cy, double spacing, bool blink) {
  for (const double x : {cx - spacing, cx + spacing}) {
    if (blink) {
      c.arc(x, cy - 1.2, 3.6, 3.0, kPi * 0.1, kPi * 0.9, 2.2, paint::outline);
    } else {
      c.ellipse(x, cy, 3.0, 4.2, paint::outline);
      c.disc(x + 1.0, cy - 1.5, 1.15, paint::white);
    }
  }
}

// Takes the same centre as eyes(), so that the whole face moves together when a body bobs.
void cheeksAndSmile(Canvas& c, double cx, double cy, double spacing) {
  c.ellipse(cx - spacing, cy + 6.5, 4.4, 3.0, paint::cheek);
  c.ellipse(cx + spacing, cy + 6.5, 4.4, 3.0, paint::cheek);
  c.arc(cx, cy + 3.0, 6.5, 5.5, kPi * 0.2, kPi * 0.8, 2.4, paint::outline);
}

// An outlined ellipse: the dark edge, then the colour inside it.
void outlined(Canvas& c, double cx, double cy, double rx, double ry, std::uint8_t color, double edge = 2.4) {
  // The edge grows outwards and the colour keeps its full radii: rx 22 with the default edge gets
  // a dark ellipse of 24.4.
  c.ellipse(cx, cy, rx + edge, ry + edge, paint::outline);
  c.ellipse(cx, cy, rx, ry, color);
}

void outlinedLine(Canvas& c, double x0, double y0, double x1, double y1, double width, std::uint8_t color) {
  // The extra 4.4 shows as 2.2 units of outline on either side of the coloured line.
  c.line(x0, y0, x1, y1, width + 4.4, paint::outline);
  c.line(x0, y0, x1, y1, width, color);
}

// The round-headed body every character shares: a coat, a head, a friendly face.
void buddy(Canvas& c, std::uint8_t coat, std::uint8_t head, double dy = 0, bool blink = false) {
  // The coat comes first, so that the head, painted later, overlaps it like a chin over a collar.
  outlined(c, 48, 78 + dy, 23, 15, coat);
  // Painting with the clear index erases. The coat's outline would reach down to 95.4, and this
  // cuts it at 84. It also wipes whatever a caller has drawn there before buddy(), so details in
  // that area belong after the call.
  c.rect(24, 84 + dy, 72, 96, paint::clear);  // a flat base to stand on
  // Closes the cut with a new outline along the bottom.
  c.line(26.5, 84 + dy, 69.5, 84 + dy, 2.4, paint::outline);
  outlined(c, 48, 45 + dy, 22, 21, head);
  eyes(c, 48, 47 + dy, 8.5, blink);
  cheeksAndSmile(c, 48, 47 + dy, 14.5);
}

// The frame number is ignored by the characters with a single pose; the parameter is there to fit
// CharacterArt::draw.
void quillan(Canvas& c, int) {
  // A lantern held out to the right, on a teal sleeve.
  outlinedLine(c, 64, 76, 76, 70, 6, paint::teal);
  // The sleeve starts at x = 64, inside the coat, which reaches 71. Painting the body second hides
  // the joint.
  buddy(c, paint::teal, paint::skin);
  c.line(84, 55, 84, 60, 1.8, paint::outline);
  c.arc(84, 60, 5, 5, kPi * 1.0, kPi * 2.0, 1.8, paint::outline);
  // The dark box is 2.2 units larger than the glowing one on all sides, which leaves the lantern's
  // frame. The two bars that follow cover its top and bottom edges.
  c.rect(76.4, 61.6, 91.6, 81.4, paint::outline);
  c.rect(78.6, 63.8, 89.4, 79.2, paint::glow);
  c.disc(84, 72, 3.2, paint::cream);
  c.rect(75, 60, 93, 63, paint::hat);
  c.rect(75, 80, 93, 83, paint::hat);
  // A wide-brimmed explorer's hat with a gold band.
  outlined(c, 48, 27, 29, 5.5, paint::hat);
  // The crown is painted over the brim and its band over the crown. The last brim ellipse, from
  // 23.7 to 30.3, then covers the crown's lower part and the lower part of the band, so a narrow
  // gold strip remains and the crown seems to rise out of the brim.
  c.ellipse(48, 18, 17.5, 13, paint::outline);
  c.ellipse(48, 18, 15, 10.8, paint::hat);
  c.rect(33.5, 22, 62.5, 26, paint::gold);
  c.ellipse(48, 27, 27, 3.3, paint::hat);
  // A compass rose on the coat.
  c.star(48, 79, 5.5, 1.8, 4, 0, paint::gold);
}

void sevrine(Canvas& c, int) {
  // A lilac hood behind the head, a rolled map under the left arm.
  outlined(c, 48, 43, 28, 27, paint::purple);
  // The hood must be painted before this. It is 28 units wide from its centre and the head's
  // outline 24.4, so a purple rim stays visible around the face.
  buddy(c, paint::purple, paint::skin);
  c.ellipse(48, 27, 17, 7, paint::hair);  // the fringe under the hood
  c.ellipse(36, 29, 6, 5, paint::hair);
  c.ellipse(60, 29, 6, 5, paint::hair);
  // The map is painted after the body, because its upper end overlaps the coat. The two discs at
  // (27, 66) form the open end of the roll.
  c.line(7, 88, 27, 66, 10.5 + 4.4, paint::outline);
  c.line(7, 88, 27, 66, 10.5, paint::parchment);
  c.line(12, 82.5, 16.5, 77.5, 3.2, paint::red);
  c.disc(27, 66, 4.0, paint::outline);
  c.disc(27, 66, 2.2, paint::cream);
  c.star(48, 78, 5.5, 2.3, 5, 0, paint::gold);
}

void mirelle(Canvas& c, int) {
  // Long copper hair, a sailor's cap and a red neckerchief.
  outlined(c, 28, 56, 9, 20, paint::hair);
  outlined(c, 68, 56, 9, 20, paint::hair);
  // The hair is already in place on both sides, so the face covers its inner halves and it appears
  // to fall behind the head.
  buddy(c, paint::navy, paint::skin);
  // A larger dark triangle under a smaller red one gives the scarf its outline.
  c.polygon({{36, 65}, {60, 65}, {48, 78}}, paint::outline);
  c.polygon({{39, 66.5}, {57, 66.5}, {48, 75}}, paint::red);
  c.ellipse(48, 25, 20, 10, paint::outline);
  c.ellipse(48, 25, 17.6, 7.8, paint::white);
  c.rect(29.5, 26, 66.5, 31.5, paint::outline);
  c.rect(31.5, 27.5, 64.5, 30, paint::navy);
  c.ellipse(64, 21, 3.6, 3.6, paint::outline);  // the cap's anchor badge
  c.disc(64, 21, 2.2, paint::gold);
}

void obbly(Canvas& c, int frame) {
  // A teapot with a face, bobbing while a small moon circles it.
  const double t = 2 * kPi * frame / 12;
  const double dy = 2.5 * std::sin(t);
  const double moonX = 48 + 40 * std::cos(t), moonY = 56 + 12 * std::sin(t);
  const auto moon = [&] {
    c.disc(moonX, moonY, 5.6, paint::outline);
    c.disc(moonX, moonY, 3.8, paint::gold);
  };
  // The moon is behind the teapot on the upper half of its orbit and in front on the lower half,
  // so it is painted either first or last, never twice. In frame 9 it is at y = 44 and goes first;
  // in frame 3 it is at y = 68 and goes last.
  if (std::sin(t) < 0) moon();
  // The spout starts at x = 72, inside the belly, which is painted later and hides the joint.
  outlinedLine(c, 72, 60 + dy, 88, 42 + dy, 5, paint::mint);
  c.arc(19, 58 + dy, 9, 12, kPi * 0.5, kPi * 1.5, 5 + 4.4, paint::outline);
  c.arc(19, 58 + dy, 9, 12, kPi * 0.5, kPi * 1.5, 5, paint::mint);
  outlined(c, 48, 60 + dy, 29, 24, paint::mint);
  outlined(c, 48, 36 + dy, 17, 4.5, paint::teal);
  outlined(c, 48, 29 + dy, 4.2, 4.2, paint::teal);
  c.rect(22, 70 + dy, 74, 73 + dy, paint::white);
  // The eyes are closed in frame 6 alone, one blink per loop.
  eyes(c, 48, 55 + dy, 9, frame == 6);
  cheeksAndSmile(c, 48, 55 + dy, 16);
  if (std::sin(t) >= 0) moon();
}

void pip(Canvas& c, int) {
  // A small acorn-brown creature with a leaf sprout and a clock on its belly.
  c.line(48, 22, 48, 12, 2.4, paint::outline);
  c.polygon({{48, 13}, {58, 4}, {70, 8}, {62, 17}}, paint::outline);
  c.polygon({{50, 13}, {58, 6.5}, {67, 9}, {61, 15.5}}, paint::leaf);
  c.line(51, 13, 64, 9, 1.2, paint::darkLeaf);
  outlined(c, 29, 27, 5.5, 5.5, paint::acorn);
  outlined(c, 67, 27, 5.5, 5.5, paint::acorn);
  buddy(c, paint::acorn, paint::acorn);
  // The light muzzle covers the eyes and mouth that buddy() has drawn, so the face is painted
  // again on top, with the cheeks moved in from 14.5 to 11.5.
  c.ellipse(48, 50, 15.5, 13.5, paint::cream);
  eyes(c, 48, 47, 8.5, false);
  cheeksAndSmile(c, 48, 47, 11.5);
  c.disc(48, 78, 7.6, paint::outline);
  c.disc(48, 78, 6.0, paint::white);
  c.line(48, 78, 48, 73.5, 1.4, paint::outline);
  c.line(48, 78, 51.5, 80, 1.4, paint::outline);
}

// Paints `edge` pixels of white around every drawn pixel: the white border of a die-cut sticker.
void addStickerEdge(std::vector<std::uint8_t>& pixels, int size, int edge) {
  // The edge is collected in a separate mask. If it were written straight into the picture, new
  // white pixels would count as drawn and the edge would keep growing.
  std::vector<std::uint8_t> border(pixels.size(), 0);
  const auto drawn = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < size && y < size && pixels[static_cast<std::size_t>(y * size + x)] != 0;
  };
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // Only pixels on the rim of the drawing need to spread the edge: a pixel with four drawn
      // neighbours adds nothing that the rim doesn't reach. Positions outside the picture count as
      // not drawn.
      if (!drawn(x, y) || (drawn(x - 1, y) && drawn(x + 1, y) && drawn(x, y - 1) && drawn(x, y + 1))) continue;
      for (int dy = -edge; dy <= edge; ++dy)
        for (int dx = -edge; dx <= edge; ++dx) {
          const int bx = x + dx, by = y + dy;
          // Limits the spread to a disc, which rounds the outer corners of the edge.
          if (dx * dx + dy * dy > edge * edge || bx < 0 || by < 0 || bx >= size || by >= size) continue;
          border[static_cast<std::size_t>(by * size + bx)] = 1;
        }
    }
  }
  // Only clear pixels turn white, so the drawing itself is untouched. Narrow gaps inside it are
  // filled as well.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    if (border[i] && pixels[i] == paint::clear) pixels[i] = paint::white;
}

// Palette indices of one frame, `size` square: the drawing shrunk a little and centred, so that
// its white edge fits.
std::vector<std::uint8_t> drawnSticker(const CharacterArt& art, int size, int frame) {
  constexpr double kShrink = 0.92;
  // At 256 pixels one artwork unit is about 2.45 pixels.
  Canvas canvas(size, size / 96.0 * kShrink);
  art.draw(canvas, frame);
  std::vector<std::uint8_t> centred(canvas.pixels().size(), paint::clear);
  // The margin is half of the 8% left over: 10 pixels at size 256, 40 at 1024. The last rows and
  // columns cut off by the shift lie beyond the 96-unit artwork.
  const int shift = static_cast<int>(size * (1 - kShrink) / 2);
  for (int y = 0; y + shift < size; ++y)
    for (int x = 0; x + shift < size; ++x)
      centred[static_cast<std::size_t>((y + shift) * size + x + shift)] =
          canvas.pixels()[static_cast<std::size_t>(y * size + x)];
  // The edge follows the size: 4 pixels at 256 and 16 at 1024, which is 4 again after averaging.
  // That gives stills and GIF frames the same border.
  addStickerEdge(centred, size, std::max(2, size / 64));
  return centred;
}

// The sticker at `pixels` square, averaged down from a larger drawing.
RgbaPicture renderStill(const CharacterArt& art, int pixels, int frame) {
  const int large = pixels * kSupersampling;
  const auto indices = drawnSticker(art, large, frame);
  const auto& palette = characterPalette();
  RgbaPicture picture{pixels, pixels, std::vector<std::uint32_t>(static_cast<std::size_t>(pixels * pixels), 0)};
  for (int y = 0; y < pixels; ++y) {
    for (int x = 0; x < pixels; ++x) {
      int red = 0, green = 0, blue = 0, covered = 0;
      for (int sy = 0; sy < kSupersampling; ++sy) {
        for (int sx = 0; sx < kSupersampling; ++sx) {
          const std::uint8_t index =
              indices[static_cast<std::size_t>((y * kSupersampling + sy) * large + x * kSupersampling + sx)];
          // Clear samples are left out of the sums, as palette entry 0 is black and would darken
          // the edge.
          if (index == paint::clear) continue;
          red += palette[index].red;
          green += palette[index].green;
          blue += palette[index].blue;
          ++covered;
        }
      }
      if (!covered) continue;
      // Four covered samples of 16 give alpha 63. The colour is divided by the covered count, not
      // by 16, so it stays straight alpha as over() expects.
      const auto alpha = static_cast<std::uint32_t>(covered * 255 / (kSupersampling * kSupersampling));
      picture.pixels[static_cast<std::size_t>(y * pixels + x)] =
          (alpha << 24) | (static_cast<std::uint32_t>(red / covered) << 16) |
          (static_cast<std::uint32_t>(green / covered) << 8) | static_cast<std::uint32_t>(blue / covered);
    }
  }
  return picture;
}

// Ignores the top byte of both colours, which lets over() pass pixels that still carry their
// alpha.
std::uint32_t mix(std::uint32_t from, std::uint32_t to, double t) {
  const auto channel = [&](int shift) {
    const double a = (from >> shift) & 0xff, b = (to >> shift) & 0xff;
    return static_cast<std::uint32_t>(std::lround(a + (b - a) * t)) << shift;
  };
  return channel(16) | channel(8) | channel(0);
}

// Straight-alpha `top` over an opaque `bottom`.
std::uint32_t over(std::uint32_t bottom, std::uint32_t top) {
  // The top pixel's alpha becomes the mixing weight: 0 keeps the background, 255 replaces it.
  const double alpha = (top >> 24) / 255.0;
  return 0xff000000u | mix(bottom, top, alpha);
}

// Fills the picture with opaque pixels, the bottom layer that over() needs. Later layers overwrite
// earlier ones: sky, light, motifs, hills.
void drawScene(RgbaPicture& picture, const CharacterScene& scene) {
  const int width = picture.width, height = picture.height;
  const double w = width, h = height;
  const auto at = [&](int x, int y) -> std::uint32_t& {
    return picture.pixels[static_cast<std::size_t>(y) * width + x];
  };
  constexpr int kBands = 12;
  for (int y = 0; y < height; ++y) {
    // The gradient spans the upper 75%, and rows below stay in the last band. At height 600 a band
    // is 37.5 rows, so row 200 falls in band 5 and is mixed at 5/11.
    const int band = std::min(kBands - 1, static_cast<int>(y / (h * 0.75) * kBands));
    const std::uint32_t color = 0xff000000u | mix(scene.skyTop, scene.skyBottom, band / double(kBands - 1));
    for (int x = 0; x < width; ++x) at(x, y) = color;
  }
  // Visits only the disc's bounding box, clipped to the picture, so centres near or beyond an edge
  // are allowed.
  const auto disc = [&](double cx, double cy, double r, std::uint32_t color) {
    for (int y = std::max(0, int(cy - r)); y <= std::min(height - 1, int(cy + r)); ++y)
      for (int x = std::max(0, int(cx - r)); x <= std::min(width - 1, int(cx + r)); ++x)
        if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) at(x, y) = color;
  };
  // The seed restarts with each call, so a scene comes out the same in every run.
  std::uint32_t seed = 0x0a77ea5eu;
  const auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) / double(1u << 24);
  };
  disc(w * 0.82, h * 0.2, h * 0.085, 0xff000000u | scene.light);
  for (int i = 0; i < 70; ++i) {
    // These three numbers are drawn in all 70 rounds, even when the motif then paints nothing.
    // Stars and painted leaves take a fourth for their colour, so an extra call here would
    // rearrange the scene.
    const double x = next() * w, y = next() * h * 0.55, r = 1.0 + next() * 2.2;
    switch (scene.motif) {
      case CharacterScene::Motif::stars:
        disc(x, y, r, next() < 0.75 ? 0xfff3f0d8u : 0xffffd34eu);
        break;
      case CharacterScene::Motif::waves:
        // Twelve large discs, 7 to about 22 pixels in radius, kept to the upper third of the
        // picture.
        if (i < 12) disc(x, y * 0.6, r * 7, 0xfff4f8ffu);  // clouds
        break;
      case CharacterScene::Motif::leaves:
        if (i < 30) disc(x, y, r * 2.2, next() < 0.5 ? 0xffe8a13au : 0xffc8d85au);
        break;
    }
  }
  for (std::size_t i = 0; i < scene.hills.size(); ++i) {
    // Later hills lie lower and are flatter: the first has base 0.62 and amplitude 0.05, the third
    // 0.82 and 0.03. A fifth would start at 1.02, below the bottom edge, and not show.
    const double base = 0.62 + 0.1 * static_cast<double>(i), amplitude = 0.05 - 0.01 * static_cast<double>(i);
    const double waves = 1.6 + 0.9 * static_cast<double>(i), phase = 0.7 + 1.3 * static_cast<double>(i);
    for (int x = 0; x < width; ++x) {
      double top = h * (base - amplitude * std::sin(2 * kPi * waves * x / w + phase));
      if (scene.motif == CharacterScene::Motif::waves)  // the sea: flat with small crests
        top = h * (base + 0.006 * std::sin(2 * kPi * 14 * x / w + phase));
      // Filling down to the bottom lets nearer hills cover farther ones, which is why scene.hills
      // runs from far to near.
      for (int y = std::max(0, int(top)); y < height; ++y) at(x, y) = 0xff000000u | scene.hills[i];
    }
  }
}

}  // namespace

const std::vector<GifColor>& characterPalette() {
  // Built once on first use and shared by reference. Entry 0 is never visible as a colour, since
  // stills skip it and GIF frames mark it transparent.
  static const std::vector<GifColor> palette = {
      {0, 0, 0},       {59, 42, 32},    {255, 214, 170}, {255, 255, 255}, {255, 143, 163}, {133, 84, 50},
      {255, 211, 78},  {38, 150, 150},  {128, 88, 190},  {236, 214, 164}, {214, 66, 58},   {45, 75, 142},
      {96, 178, 236},  {150, 226, 200}, {98, 186, 86},   {176, 116, 64},  {196, 170, 236}, {255, 159, 28},
      {154, 160, 166}, {255, 243, 200}, {236, 176, 48},  {184, 92, 52},   {52, 122, 64},   {0, 0, 0},
  };
  return palette;
}

std::vector<CharacterArt> builtInCharacters() {
  // Scene colours are 0xRRGGBB; drawScene adds the opaque alpha.
  const CharacterScene lanternNight{0x0d1533, 0x3d3470, 0xffe9a8, {0x2b2456, 0x1d1a40, 0x12112a},
                                    CharacterScene::Motif::stars};
  const CharacterScene lanternDusk{0x1b1840, 0x8a4f7d, 0xffd9a0, {0x4a2d5c, 0x33204a, 0x1f1433},
                                   CharacterScene::Motif::stars};
  const CharacterScene saltwind{0x7cc4f0, 0xd8f0fb, 0xfff3b0, {0x3a8fc8, 0x2a6fa8, 0x1c4f84},
                                CharacterScene::Motif::waves};
  const CharacterScene clockleaf{0xf6d9a0, 0xfbeccd, 0xffb84d, {0x8cbf62, 0x5f9a48, 0x3f7436},
                                 CharacterScene::Motif::leaves};
  // The animated entry has 12 frames of 9 centiseconds, so one loop takes 1.08 seconds. Its empty
  // wallpaper extension makes writeCharacterArt skip the wallpaper, so its scene can stay empty.
  return {
      {"quillan-ashdown", "png", "jpg", 1, 10, lanternNight, quillan},
      {"sevrine-kael", "png", "jpg", 1, 10, lanternDusk, sevrine},
      {"mirelle-thornquist", "webp", "webp", 1, 10, saltwind, mirelle},
      {"obbly", "gif", "", 12, 9, {}, obbly},
      {"pip-marrowby", "png", "png", 1, 10, clockleaf, pip},
  };
}

RgbaPicture drawCharacterSticker(const CharacterArt& art, int pixels) {
  return renderStill(art, pixels, 0);
}

RgbaPicture drawCharacterWallpaper(const CharacterArt& art, int width, int height) {
  RgbaPicture picture{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height, 0)};
  drawScene(picture, art.scene);
  // The character takes three fifths of the height and stands a twentieth above the bottom. At 960
  // × 600 that is a 360-pixel square at left 300, top 210, ending at row 570. The width must be at
  // least this side, or left turns negative.
  const int side = height * 3 / 5;
  const auto character = renderStill(art, side, 0);
  const int left = (width - side) / 2, top = height - side - height / 20;
  for (int y = 0; y < side; ++y)
    for (int x = 0; x < side; ++x) {
      auto& pixel = picture.pixels[static_cast<std::size_t>(top + y) * width + left + x];
      pixel = over(pixel, character.pixels[static_cast<std::size_t>(y * side + x)]);
    }
  return picture;
}

void writeCharacterArt(const std::filesystem::path& root) {
  for (const auto& art : builtInCharacters()) {
    const auto sticker = root / "stickers" / (art.name + "." + art.stickerExtension);
    // writeFile creates no folders, so they are made here first.
    std::filesystem::create_directories(sticker.parent_path());
    if (art.stickerExtension == "gif") {
      GifDocument document;
      document.width = kStickerPixels;
      document.height = kStickerPixels;
      document.palette = characterPalette();
      for (int f = 0; f < art.frames; ++f) {
        GifFrame frame;
        frame.width = kStickerPixels;
        frame.height = kStickerPixels;
        // Frames are drawn at their final size without averaging, because averaged colours
        // wouldn't be in the palette.
        frame.indices = drawnSticker(art, kStickerPixels, f);
        frame.delayCentiseconds = art.delayCentiseconds;
        // Disposal 2 clears the frame's area before the next one. Without it the earlier positions
        // of moving parts would show through the transparent pixels.
        frame.disposal = 2;
        frame.transparentIndex = paint::clear;
        document.frames.push_back(std::move(frame));
      }
      writeFile(sticker, encodeGif(document));
    } else {
      const auto picture = drawCharacterSticker(art, kStickerPixels);
      writeFile(sticker, art.stickerExtension == "webp" ? encodeStillWebP(picture) : encodePng(picture));
    }
    if (art.wallpaperExtension.empty()) continue;
    const auto wallpaper = root / "backgrounds" / "wallpapers" / (art.name + "." + art.wallpaperExtension);
    std::filesystem::create_directories(wallpaper.parent_path());
    const auto picture = drawCharacterWallpaper(art, kWallpaperWidth, kWallpaperHeight);
    // The picture is fully opaque, so JPEG, which has no alpha channel, loses no transparency.
    // Extensions other than jpg and webp are written as PNG.
    if (art.wallpaperExtension == "jpg") {
      writeFile(wallpaper, encodeJpeg(picture));
    } else if (art.wallpaperExtension == "webp") {
      writeFile(wallpaper, encodeStillWebP(picture));
    } else {
      writeFile(wallpaper, encodePng(picture));
    }
  }
}

}  // namespace pellowynd::tools
