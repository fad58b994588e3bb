/*
 * Paints cartoon reaction faces and their props as 8-bit colour indices. Each shape on the canvas
 * ends in Canvas::fill, directly or through another shape, and a later shape overwrites an earlier
 * one, so the order of calls is the order of layers. A Face value describes position, proportions
 * and expression; drawFace paints it and calls drawEye for each side. The two list functions at
 * the end pair names with drawing functions, and nothing is painted until a caller runs one of
 * those with a canvas and a frame index.
 */
#include "ReactionArt.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pellowynd::tools {
namespace {

constexpr double kPi = std::numbers::pi;

}  // namespace

// Takes a bounding box in drawing units and a test for being inside. The box only limits which
// pixels are tried, so it may be too large but must not be smaller than the shape. Clamping to the
// canvas lets shapes hang over an edge. At a scale of 2, x from 10.3 to 12.2 tries pixels 20 to
// 25.
void Canvas::fill(double x0, double y0, double x1, double y1,
                  const std::function<bool(double, double)>& inside, std::uint8_t color) {
  const int px0 = std::max(0, static_cast<int>(std::floor(x0 * scale_)));
  const int py0 = std::max(0, static_cast<int>(std::floor(y0 * scale_)));
  const int px1 = std::min(size_, static_cast<int>(std::ceil(x1 * scale_)) + 1);
  const int py1 = std::min(size_, static_cast<int>(std::ceil(y1 * scale_)) + 1);
  for (int py = py0; py < py1; ++py) {
    for (int px = px0; px < px1; ++px) {
      // Tests the pixel's centre, converted back to drawing units. A pixel is either set or left
      // alone, so edges get no blended colours that a palette could not hold.
      if (inside((px + 0.5) / scale_, (py + 0.5) / scale_))
        pixels_[static_cast<std::size_t>(py * size_ + px)] = color;
    }
  }
}

void Canvas::disc(double cx, double cy, double r, std::uint8_t color) {
  ellipse(cx, cy, r, r, color);
}

// Dividing by the radii turns the test into one for a unit circle, so both radii must be non-zero.
void Canvas::ellipse(double cx, double cy, double rx, double ry, std::uint8_t color) {
  fill(
      cx - rx, cy - ry, cx + rx, cy + ry,
      [=](double x, double y) {
        const double dx = (x - cx) / rx;
        const double dy = (y - cy) / ry;
        return dx * dx + dy * dy <= 1.0;
      },
      color);
}

void Canvas::rect(double x0, double y0, double x1, double y1, std::uint8_t color) {
  fill(
      x0, y0, x1, y1, [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }, color);
}

// Paints each point within half the width of the segment, which gives round ends. The box is
// widened by the same half width so that the ends are not cut off.
void Canvas::line(double x0, double y0, double x1, double y1, double width, std::uint8_t color) {
  const double r = width / 2;
  const double dx = x1 - x0;
  const double dy = y1 - y0;
  const double length2 = dx * dx + dy * dy;
  fill(
      std::min(x0, x1) - r, std::min(y0, y1) - r, std::max(x0, x1) + r, std::max(y0, y1) + r,
      [=](double x, double y) {
        // t is the position of the nearest point along the line, 0 at the start and 1 at the end.
        // A segment of zero length would divide by zero, so it uses t = 0 and becomes a disc.
        double t = length2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / length2 : 0;
        // Without the clamp the distance would be measured to the endless line and the ends would
        // run on to the edge of the box.
        t = std::clamp(t, 0.0, 1.0);
        const double ex = x - (x0 + t * dx);
        const double ey = y - (y0 + t * dy);
        return ex * ex + ey * ey <= r * r;
      },
      color);
}

// Approximates the curve with 24 straight strokes whose round ends hide the joints. Angles are in
// radians and y grows downwards, so 0 to pi is the lower half: a smile runs from 0.2 pi to 0.8 pi,
// a frown from 1.2 pi to 1.8 pi.
void Canvas::arc(double cx, double cy, double rx, double ry, double a0, double a1, double width,
                 std::uint8_t color) {
  const int steps = 24;
  for (int i = 0; i < steps; ++i) {
    const double t0 = a0 + (a1 - a0) * i / steps;
    const double t1 = a0 + (a1 - a0) * (i + 1) / steps;
    line(cx + rx * std::cos(t0), cy + ry * std::sin(t0), cx + rx * std::cos(t1), cy + ry * std::sin(t1),
         width, color);
  }
}

void Canvas::polygon(const std::vector<std::pair<double, double>>& points, std::uint8_t color) {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
  for (const auto& [x, y] : points) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  // Capturing the points by reference works because fill finishes all its tests before it returns.
  fill(
      x0, y0, x1, y1,
      [&points](double x, double y) {
        bool inside = false;  // even-odd crossing test
        // Starting j at the last point adds the closing edge, so callers do not repeat the first
        // corner.
        for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
          const auto [xi, yi] = points[i];
          const auto [xj, yj] = points[j];
          // The first condition holds only for edges with one end above y and one not. It also
          // rules out horizontal edges, for which yj - yi would be zero.
          if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi) inside = !inside;
        }
        return inside;
      },
      color);
}

// Alternates outer and inner corners, starting straight up when turn is 0. Four points give eight
// corners, 45 degrees apart.
void Canvas::star(double cx, double cy, double outer, double inner, int points, double turn,
                  std::uint8_t color) {
  std::vector<std::pair<double, double>> corners;
  for (int i = 0; i < points * 2; ++i) {
    const double angle = turn - kPi / 2 + kPi * i / points;
    const double r = i % 2 ? inner : outer;
    corners.emplace_back(cx + r * std::cos(angle), cy + r * std::sin(angle));
  }
  polygon(corners, color);
}

// A colour index is a position in this list, so new entries must not shift the existing ones.
// Sixteen entries are already a power of two and need no padding. The list is built once, and the
// reference stays valid for later calls.
const std::vector<GifColor>& reactionPalette() {
  static const std::vector<GifColor> palette = {
      {0, 0, 0},       {59, 42, 32},   {255, 211, 78},  {255, 255, 255}, {255, 143, 163}, {232, 65, 60},
      {74, 163, 240},  {71, 194, 107}, {255, 159, 28},  {154, 160, 166}, {155, 93, 229},  {255, 123, 84},
      {255, 243, 160}, {45, 75, 142},  {229, 231, 235}, {255, 105, 180},
  };
  return palette;
}

namespace {

enum class Eyes { dots, happy, closed, half, wide };
enum class Mouth { smile, grin, frown, flat, oh, pout, wobble };
enum class Brows { none, angry, sad, raised };

// The defaults give a calm face near the middle of a drawing about 96 units wide. Callers use
// designated initialisers, which must follow the order of declaration, so moving a field breaks
// those calls.
struct Face {
  double cx = 48;
  double cy = 52;
  double r = 30;
  double squash = 1.0;  // vertical radius relative to r
  double widen = 1.0;   // horizontal radius relative to r
  std::uint8_t skin = ink::face;
  Eyes eyes = Eyes::dots;
  double look = 0;  // pupils' sideways offset, units
  // Used by the dots and wide eyes only; half-closed eyes follow look but not this, and the happy
  // and closed ones ignore both.
  double lookDown = 0;
  Mouth mouth = Mouth::smile;
  // Scales the grin and oh mouths only.
  double open = 1.0;  // how far an open mouth opens
  Brows brows = Brows::none;
  double cheeks = 0;  // radius of the blush, 0 for none
};

void drawEye(Canvas& c, const Face& f, double x, double y, bool left) {
  // Feature sizes are drawn for a radius of 30 and scaled from there: a radius of 27 gives 0.9.
  // The look offsets are used unscaled.
  const double s = f.r / 30;
  switch (f.eyes) {
    case Eyes::dots:
      c.ellipse(x + f.look, y + f.lookDown, 3.0 * s, 4.4 * s, ink::outline);
      c.disc(x + f.look + 1.0 * s, y + f.lookDown - 1.5 * s, 1.1 * s, ink::white);
      break;
    case Eyes::happy:
      // The upper part of a circle makes an eye arched upwards by a smile. The closed eye below
      // takes the lower part and hangs down instead.
      c.arc(x, y + 1.5 * s, 4.2 * s, 4.2 * s, kPi * 1.1, kPi * 1.9, 2.4 * s, ink::outline);
      break;
    case Eyes::closed:
      c.arc(x, y - 1.5 * s, 4.2 * s, 3.6 * s, kPi * 0.1, kPi * 0.9, 2.4 * s, ink::outline);
      break;
    case Eyes::half:
      c.ellipse(x + f.look, y + 1.2 * s, 3.2 * s, 2.4 * s, ink::outline);
      // A patch in skin colour wipes out the upper part of the pupil, and the lid stroke then
      // covers the cut. The three calls must keep this order, and the patch must use f.skin to
      // vanish on a tinted face.
      c.rect(x - 5 * s, y - 5 * s, x + 5 * s, y + 0.6 * s, f.skin);
      c.line(x - 4.4 * s, y + 0.6 * s, x + 4.4 * s, y + 0.6 * s, 1.8 * s, ink::outline);
      break;
    case Eyes::wide:
      c.disc(x, y, 6.0 * s, ink::outline);
      c.disc(x, y, 4.8 * s, ink::white);
      c.disc(x + f.look, y + f.lookDown, 2.0 * s, ink::outline);
      break;
  }
  // Mirrors the slanted brows, so that the second end of each stroke lies nearer the nose on both
  // sides.
  const double inward = left ? 1 : -1;
  switch (f.brows) {
    case Brows::none:
      break;
    case Brows::angry:
      // The inner end is lower than the outer one, at y - 6 against y - 9, which reads as a scowl.
      // The sad brow has its inner end higher.
      c.line(x - 5 * s * inward, y - 9 * s, x + 4 * s * inward, y - 6 * s, 2.2 * s, ink::outline);
      break;
    case Brows::sad:
      c.line(x - 5 * s * inward, y - 6 * s, x + 4 * s * inward, y - 9.5 * s, 2.2 * s, ink::outline);
      break;
    case Brows::raised:
      c.arc(x, y - 7 * s, 5 * s, 3 * s, kPi * 1.15, kPi * 1.85, 2.0 * s, ink::outline);
      break;
  }
}

void drawFace(Canvas& c, const Face& f) {
  const double rx = f.r * f.widen;
  const double ry = f.r * f.squash;
  // A slightly larger ellipse under the skin leaves a rim of 2.2 units, the same at each face
  // size.
  c.ellipse(f.cx, f.cy, rx + 2.2, ry + 2.2, ink::outline);
  c.ellipse(f.cx, f.cy, rx, ry, f.skin);
  const double s = f.r / 30;
  // Features are placed by the stretched radii, so they move with a squash, but their sizes follow
  // r alone. A default face has its eyes at 46.6 and its mouth at 63.4 vertically, with the eyes
  // 10.8 to either side.
  const double eyeY = f.cy - ry * 0.18;
  const double eyeX = rx * 0.36;
  // The blush goes on before eyes and mouth so that it cannot cover them.
  if (f.cheeks > 0) {
    c.ellipse(f.cx - rx * 0.58, f.cy + ry * 0.18, f.cheeks * 1.3, f.cheeks, ink::cheek);
    c.ellipse(f.cx + rx * 0.58, f.cy + ry * 0.18, f.cheeks * 1.3, f.cheeks, ink::cheek);
  }
  drawEye(c, f, f.cx - eyeX, eyeY, true);
  drawEye(c, f, f.cx + eyeX, eyeY, false);
  const double my = f.cy + ry * 0.38;
  switch (f.mouth) {
    case Mouth::smile:
      c.arc(f.cx, my - 6 * s, 9 * s, 7 * s, kPi * 0.2, kPi * 0.8, 2.4 * s, ink::outline);
      break;
    case Mouth::grin: {
      std::vector<std::pair<double, double>> half;
      // Seventeen points trace the lower half of an ellipse from right to left. The polygon's
      // closing edge forms the straight upper lip, and open stretches only the depth below it.
      for (int i = 0; i <= 16; ++i) {
        const double a = kPi * i / 16;
        half.emplace_back(f.cx + 10 * s * std::cos(a), my - 3 * s + 8 * s * f.open * std::sin(a));
      }
      c.polygon(half, ink::outline);
      c.ellipse(f.cx, my + 2.5 * s * f.open, 5 * s, 2.6 * s * f.open, ink::pink);
      break;
    }
    case Mouth::frown:
      c.arc(f.cx, my + 5 * s, 8 * s, 6 * s, kPi * 1.2, kPi * 1.8, 2.4 * s, ink::outline);
      break;
    case Mouth::flat:
      c.line(f.cx - 6 * s, my, f.cx + 6 * s, my, 2.4 * s, ink::outline);
      break;
    case Mouth::oh:
      c.ellipse(f.cx, my, 4.5 * s * f.open, 6 * s * f.open, ink::outline);
      c.ellipse(f.cx, my + 1.5 * s * f.open, 2.6 * s * f.open, 3 * s * f.open, ink::pink);
      break;
    case Mouth::pout:
      c.ellipse(f.cx + 2 * s, my, 3.6 * s, 3 * s, ink::outline);
      c.ellipse(f.cx + 2 * s, my, 2.0 * s, 1.6 * s, ink::pink);
      break;
    case Mouth::wobble:
      // Four strokes form a zigzag from -8 to +8 units around the centre. Even strokes go down and
      // odd ones up, so each starts where the previous one ended.
      for (int i = 0; i < 4; ++i) {
        const double x0 = f.cx - 8 * s + 4 * s * i;
        c.line(x0, my + (i % 2 ? 2 : -2) * s, x0 + 4 * s, my + (i % 2 ? -2 : 2) * s, 2.2 * s, ink::outline);
      }
      break;
  }
}

// Completes one sine period over the given frames, so the frame after the last would match frame 0
// and the loop has no jump. With 8 frames, frame 2 gives 1 and frame 6 gives -1.
double wave(int frame, int frames, double phase = 0) {
  return std::sin(2 * kPi * frame / frames + phase);
}

void sparkle(Canvas& c, double x, double y, double size, std::uint8_t color) {
  c.star(x, y, size, size * 0.35, 4, 0, color);
}

// An open hand, fingers up, tilted by `tilt` radians.
void hand(Canvas& c, double x, double y, double tilt) {
  auto finger = [&](double angle, double length, double width, std::uint8_t color) {
    const double a = angle + tilt;
    c.line(x, y, x + length * std::cos(a), y + length * std::sin(a), width, color);
  };
  // Four directions spread evenly about -pi/2, which points straight up, 0.12 pi apart.
  const double fingers[] = {-kPi * 0.68, -kPi * 0.56, -kPi * 0.44, -kPi * 0.32};
  // All outlines are painted before any skin. Finishing one finger at a time would let its
  // neighbour's outline cut across it. Widths of 6.4 and 3.6 leave a rim of 1.4, the same as
  // between the two palm discs.
  for (double a : fingers) finger(a, 14, 6.4, ink::outline);
  finger(-kPi * 0.95, 10, 6.4, ink::outline);
  c.disc(x, y, 9.2, ink::outline);
  for (double a : fingers) finger(a, 14, 3.6, ink::face);
  finger(-kPi * 0.95, 10, 3.6, ink::face);
  c.disc(x, y, 7.8, ink::face);
}

void zLetter(Canvas& c, double x, double y, double size, std::uint8_t color) {
  const double w = size * 0.18;
  c.line(x - size / 2, y - size / 2, x + size / 2, y - size / 2, w, color);
  c.line(x + size / 2, y - size / 2, x - size / 2, y + size / 2, w, color);
  c.line(x - size / 2, y + size / 2, x + size / 2, y + size / 2, w, color);
}

// The short and the long stroke share the corner at (x - 0.1 size, y + 0.4 size), where their
// round ends join them.
void checkMark(Canvas& c, double x, double y, double size, std::uint8_t color) {
  c.line(x - size * 0.5, y, x - size * 0.1, y + size * 0.4, size * 0.28, color);
  c.line(x - size * 0.1, y + size * 0.4, x + size * 0.6, y - size * 0.5, size * 0.28, color);
}

void thumb(Canvas& c, double x, double y) {
  c.ellipse(x, y + 6, 11, 9, ink::outline);
  c.ellipse(x, y + 6, 9, 7, ink::face);
  // Drawn after the finished fist so that the raised thumb keeps its own outline where the two
  // overlap.
  c.line(x - 3, y + 2, x - 3, y - 12, 9, ink::outline);
  c.line(x - 3, y + 2, x - 3, y - 12, 5.5, ink::face);
  for (int i = 0; i < 3; ++i) c.line(x + 1, y + 3 + 3.5 * i, x + 8, y + 3 + 3.5 * i, 1.2, ink::outline);
}

}  // namespace

// The drawing functions capture nothing and work from the frame index alone, so frames can be
// drawn in any order. The periods inside them are tuned to the third value of their entry; change
// both together, or the motion no longer fits the loop.
std::vector<ReactionArt> animatedReactions() {
  std::vector<ReactionArt> art;
  art.push_back({"happy", "happy-bounce", 10, 8, [](Canvas& c, int f) {
                   // The absolute sine makes one hop per loop: 0 at frame 0, 9 units at frame 5
                   // and about 2.8 at frames 1 and 9. The squashed landing shape, used below 2,
                   // therefore appears on frame 0 alone.
                   const double lift = 9 * std::abs(std::sin(kPi * f / 10));
                   Face face{.cy = 58 - lift,
                             .squash = lift < 2 ? 0.9 : 1.0,
                             .widen = lift < 2 ? 1.08 : 1.0,
                             .eyes = Eyes::happy,
                             .mouth = Mouth::grin,
                             .cheeks = 4.5};
                   // The shadow shrinks from a half width of 20 on the ground to 11 at the top of
                   // the hop.
                   c.ellipse(48, 92, 20 - lift, 3, ink::mist);
                   drawFace(c, face);
                 }});
  art.push_back({"welcoming", "welcoming-wave", 10, 9, [](Canvas& c, int f) {
                   drawFace(
                       c, Face{.cx = 42, .cy = 54, .r = 28, .mouth = Mouth::grin, .open = 0.7, .cheeks = 4});
                   const double tilt = wave(f, 10) * 0.4;
                   hand(c, 78, 44, tilt);
                   // The motion mark shows on frames 0 to 2 and 5 to 7 and turns with the hand.
                   if (f % 5 < 3) {
                     c.arc(78, 44, 24, 24, kPi * 1.3 + tilt, kPi * 1.7 + tilt, 1.8, ink::orange);
                   }
                 }});
  art.push_back(
      {"motivation", "motivation-go", 8, 8, [](Canvas& c, int f) {
         drawFace(
             c, Face{.cx = 40, .cy = 54, .r = 27, .mouth = Mouth::grin, .open = 0.8, .brows = Brows::angry});
         // The arrow climbs 5 units a frame, from 62 to 27 over eight frames, and its trailing
         // strokes are placed relative to the same y.
         const double y = 62 - 5 * f;
         c.polygon(
             {{78, y - 16}, {90, y - 2}, {82, y - 2}, {82, y + 14}, {74, y + 14}, {74, y - 2}, {66, y - 2}},
             ink::orange);
         for (int i = 0; i < 3; ++i)
           c.line(70 + 8 * i, y + 20 + 3 * i, 70 + 8 * i, y + 28 + 3 * i, 2, ink::orange);
       }});
  art.push_back({"acknowledgement", "acknowledgement-nod", 8, 10, [](Canvas& c, int f) {
                   // Cutting off the negative half of the wave gives one dip on frames 1 to 3,
                   // deepest at frame 2, and then a rest.
                   const double nod = std::max(0.0, wave(f, 8));
                   drawFace(c, Face{.cx = 42,
                                    .cy = 52 + 6 * nod,
                                    .r = 28,
                                    .squash = 1 - 0.06 * nod,
                                    .eyes = nod > 0.5 ? Eyes::happy : Eyes::dots,
                                    .lookDown = 2 * nod,
                                    .cheeks = 3.5});
                   // The badge grows by quarters and is full from frame 3. The tick waits until
                   // the badge is more than half grown, which is frame 2.
                   const double grow = std::min(1.0, (f + 1) / 4.0);
                   c.disc(78, 28, 13 * grow, ink::green);
                   if (grow > 0.5) checkMark(c, 78, 28, 12 * grow, ink::white);
                 }});
  art.push_back(
      {"status", "status-working", 12, 8, [](Canvas& c, int f) {
         drawFace(c, Face{.cx = 40, .cy = 58, .r = 27, .look = 1.6, .lookDown = -1.2, .mouth = Mouth::flat});
         for (int i = 0; i < 8; ++i) {
           // Spoke 0 points right and the rest follow clockwise, because y grows downwards.
           const double a = 2 * kPi * i / 8;
           const bool lit = (f % 8) == i;
           c.disc(76 + 13 * std::cos(a), 24 + 13 * std::sin(a), lit ? 4 : 2.6, lit ? ink::blue : ink::gray);
         }
       }});
  art.push_back({"celebration", "celebration-confetti", 12, 7, [](Canvas& c, int f) {
                   static const std::uint8_t colors[] = {ink::red,    ink::blue,   ink::green,
                                                         ink::orange, ink::purple, ink::pink};
                   drawFace(
                       c, Face{.cy = 58, .r = 28, .eyes = Eyes::happy, .mouth = Mouth::grin, .cheeks = 4.5});
                   c.polygon({{40, 32}, {56, 32}, {48, 6}}, ink::purple);
                   c.line(42, 24, 54, 24, 2, ink::spark);
                   c.disc(48, 6, 4, ink::spark);
                   // Fixed multipliers scatter the pieces without a random source, so each run
                   // draws the same picture. The first three land at x = 13, 50 and 87.
                   for (int i = 0; i < 16; ++i) {
                     const double x = (i * 37 + 11) % 92 + 2;
                     // Falling 8 units a frame for 12 frames covers exactly the wrap height of 96,
                     // so each piece is back at its start when the loop restarts.
                     const double y = std::fmod((i * 53 % 96) + f * 8.0, 96.0);
                     const bool flat = (i + f) % 2;
                     c.rect(x, y, x + (flat ? 5 : 2.5), y + (flat ? 2.5 : 5), colors[i % 6]);
                   }
                 }});
  art.push_back({"thumbs-up", "thumbs-up-rise", 10, 8, [](Canvas& c, int f) {
                   drawFace(
                       c, Face{.cx = 40, .cy = 50, .r = 28, .mouth = Mouth::grin, .open = 0.7, .cheeks = 4});
                   // Rises from 70 to 50 by frame 5 and then holds, which is when the sparkle
                   // starts to pulse between two sizes.
                   const double y = 70 - 4.0 * std::min(f, 5);
                   thumb(c, 78, y);
                   if (f >= 5) sparkle(c, 88, y - 20, f % 2 ? 6 : 4, ink::orange);
                 }});
  art.push_back(
      {"disappointment", "disappointment-sigh", 10, 12, [](Canvas& c, int f) {
         // Half a cosine eases the head down, from 0 at frame 0 to the full 4 units at frame 9,
         // the last one.
         const double sink = 4 * (0.5 - 0.5 * std::cos(kPi * f / 9));
         drawFace(
             c, Face{.cy = 50 + sink, .r = 30, .lookDown = 1.8, .mouth = Mouth::frown, .brows = Brows::sad});
         const double dropY = 30 + 3 * f;
         c.ellipse(74, dropY + 3, 3.5, 4.5, ink::blue);
         c.polygon({{70.8, dropY + 2}, {77.2, dropY + 2}, {74, dropY - 5}}, ink::blue);
       }});
  art.push_back({"frustration", "frustration-steam", 8, 7, [](Canvas& c, int f) {
                   const double shake = (f % 2 ? 2.0 : -2.0);
                   for (int side = -1; side <= 1; side += 2) {
                     // Steam rises 4 units a frame and starts again after four, giving two puffs
                     // in eight frames.
                     const double rise = std::fmod(f * 4.0, 16.0);
                     c.disc(48 + side * 34, 26 - rise, 5 + rise * 0.2, ink::mist);
                     c.disc(48 + side * 30, 18 - rise * 0.6, 3.5, ink::mist);
                   }
                   // Painted after the steam so that the shaking head stays in front.
                   drawFace(c, Face{.cx = 48 + shake,
                                    .cy = 56,
                                    .r = 29,
                                    .skin = ink::hot,
                                    .eyes = Eyes::dots,
                                    .mouth = Mouth::wobble,
                                    .brows = Brows::angry});
                 }});
  art.push_back({"pouting", "pouting-puff", 10, 10, [](Canvas& c, int f) {
                   // Shifts the wave into the range 0 to 1, which then drives face width and blush
                   // together so that the cheeks seem to fill with air.
                   const double puff = 0.5 + 0.5 * wave(f, 10);
                   drawFace(c, Face{.cy = 52,
                                    .r = 29,
                                    .squash = 0.95,
                                    .widen = 1.04 + 0.08 * puff,
                                    .eyes = Eyes::dots,
                                    .look = -2,
                                    .mouth = Mouth::pout,
                                    .brows = Brows::angry,
                                    .cheeks = 4 + 2.5 * puff});
                 }});
  art.push_back(
      {"patiently-waiting", "patiently-waiting-hourglass", 12, 12, [](Canvas& c, int f) {
         drawFace(
             c,
             Face{.cx = 40, .cy = 56, .r = 27, .eyes = Eyes::closed, .mouth = Mouth::smile, .cheeks = 3.5});
         const double x = 80;
         // The share of sand still in the upper bulb. Dividing by 11, the last frame index, rather
         // than 12 makes it reach exactly 0 on the final frame.
         const double fillTop = 1.0 - f / 11.0;
         c.rect(x - 11, 10, x + 11, 13, ink::navy);
         c.rect(x - 11, 49, x + 11, 52, ink::navy);
         // Each bulb is painted as a dark shape with a smaller pale one over it, and the sand goes
         // on last.
         c.polygon({{x - 9, 13}, {x + 9, 13}, {x + 1.5, 31}, {x - 1.5, 31}}, ink::outline);
         c.polygon({{x - 1.5, 31}, {x + 1.5, 31}, {x + 9, 49}, {x - 9, 49}}, ink::outline);
         c.polygon({{x - 7.5, 14.5}, {x + 7.5, 14.5}, {x + 1, 30}, {x - 1, 30}}, ink::mist);
         c.polygon({{x - 1, 32}, {x + 1, 32}, {x + 7.5, 47.5}, {x - 7.5, 47.5}}, ink::mist);
         // The surface sinks from 15 to 30 while its half width shrinks from 7.5 to 0, so the
         // upper sand ends with no area.
         const double top = 30 - 15 * fillTop;
         c.polygon({{x - 7.5 * fillTop, top}, {x + 7.5 * fillTop, top}, {x + 1, 30}, {x - 1, 30}},
                   ink::orange);
         // The lower heap mirrors this: its top rises from 47.5 to 32.5 and narrows from a half
         // width of 7.5 to 1, following the glass.
         const double pile = 47.5 - 15 * (1 - fillTop);
         c.polygon({{x - 7.5, 47.5},
                    {x + 7.5, 47.5},
                    {x + 7.5 - 6.5 * (1 - fillTop), pile},
                    {x - 7.5 + 6.5 * (1 - fillTop), pile}},
                   ink::orange);
         // The falling stream stops on the last frame, when the upper bulb is empty.
         if (f < 11) c.line(x, 30, x, 47, 1.2, ink::orange);
       }});
  art.push_back({"tired", "tired-sleepy", 12, 12, [](Canvas& c, int f) {
                   drawFace(c, Face{.cx = 42,
                                    .cy = 58,
                                    .r = 28,
                                    .squash = 0.96,
                                    .eyes = Eyes::half,
                                    .mouth = Mouth::oh,
                                    .open = 0.6 + 0.25 * std::abs(wave(f, 12))});
                   for (int i = 0; i < 3; ++i) {
                     // The three letters are a third of a cycle apart, at 0, 0.33 and 0.67 on
                     // frame 0. As t grows each drifts up and to the right and swells from 5
                     // towards 12. Twelve steps of 1/12 close the loop.
                     const double t = std::fmod(f / 12.0 + i / 3.0, 1.0);
                     zLetter(c, 68 + 20 * t, 36 - 28 * t, 5 + 7 * t, ink::navy);
                   }
                 }});
  art.push_back({"alert", "alert-bang", 8, 8, [](Canvas& c, int f) {
                   drawFace(c, Face{.cx = 40,
                                    .cy = 56,
                                    .r = 28,
                                    .eyes = Eyes::wide,
                                    .mouth = Mouth::oh,
                                    .open = 0.8,
                                    .brows = Brows::raised});
                   // Hides the mark and its rays on frames 3 and 7, which makes it blink twice per
                   // loop.
                   if (f % 4 < 3) {
                     c.polygon({{74, 8}, {86, 8}, {83, 38}, {77, 38}}, ink::red);
                     c.disc(80, 47, 4.5, ink::red);
                     for (int i = 0; i < 3; ++i) {
                       // Fans three rays around straight up, 0.7 radians apart, each running from
                       // 22 to 28 units out.
                       const double a = -kPi / 2 + (i - 1) * 0.7;
                       c.line(80 + 22 * std::cos(a), 26 + 22 * std::sin(a), 80 + 28 * std::cos(a),
                              26 + 28 * std::sin(a), 2.4, ink::orange);
                     }
                   }
                 }});
  art.push_back({"shocked", "shocked-gasp", 8, 6, [](Canvas& c, int f) {
                   // Trembles for four frames, then holds still while the sparkles appear. The
                   // forehead strokes add the same shake to stay fixed to the face.
                   const double shake = f < 4 ? (f % 2 ? 2.5 : -2.5) : 0;
                   drawFace(c, Face{.cx = 48 + shake,
                                    .cy = 54,
                                    .r = 30,
                                    .eyes = Eyes::wide,
                                    .mouth = Mouth::oh,
                                    .open = 0.9 + 0.08 * std::min(f, 4),
                                    .brows = Brows::raised});
                   for (int i = 0; i < 3; ++i)
                     c.line(38 + 10 * i + shake, 26, 38 + 10 * i + shake, 34, 2, ink::navy);
                   if (f >= 4) {
                     sparkle(c, 14, 20, 6, ink::orange);
                     sparkle(c, 84, 18, 6, ink::orange);
                   }
                 }});
  art.push_back(
      {"bored", "bored-glance", 12, 15, [](Canvas& c, int f) {
         // The sine moves the pupils right in the first half of the loop and left in the second.
         drawFace(
             c, Face{.cy = 54, .r = 29, .eyes = Eyes::half, .look = 2.2 * wave(f, 12), .mouth = Mouth::flat});
         // Integer division holds each count for three frames, so 0, 1, 2 and 3 dots fill the
         // twelve frames.
         for (int i = 0; i < (f / 3) % 4; ++i) c.disc(66 + 8 * i, 16, 2.6, ink::gray);
       }});
  return art;
}

// Uses the same entry form with a single frame, so these functions ignore the frame index.
std::vector<ReactionArt> stillReactions() {
  std::vector<ReactionArt> art;
  art.push_back({"happy", "happy-sunny", 1, 0, [](Canvas& c, int) {
                   drawFace(
                       c, Face{.cy = 54, .r = 30, .eyes = Eyes::happy, .mouth = Mouth::grin, .cheeks = 4.5});
                   sparkle(c, 14, 16, 8, ink::orange);
                   sparkle(c, 84, 20, 6, ink::orange);
                   sparkle(c, 86, 84, 5, ink::spark);
                 }});
  art.push_back({"acknowledgement", "acknowledgement-ok", 1, 0, [](Canvas& c, int) {
                   drawFace(c, Face{.cx = 42, .cy = 54, .r = 28, .mouth = Mouth::smile, .cheeks = 3.5});
                   // The tick has to follow the green disc, which would otherwise cover it.
                   c.disc(78, 28, 14, ink::green);
                   checkMark(c, 78, 28, 13, ink::white);
                 }});
  return art;
}

}  // namespace pellowynd::tools
