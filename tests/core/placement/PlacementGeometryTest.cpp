/*
 * Checks the geometry that places an overlay or a character panel in a window, using hand-computed
 * rectangles. Coordinates grow upwards, so bottom positions have the smaller y. The cases follow a
 * position from settings to a frame and back to a normalised value, then cover clipping to the
 * visible screen area and inputs that leave nothing to show.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/placement/PlacementGeometry.h"

namespace pellowynd {
namespace {

// Spans x 100 to 1100 and y 100 to 900. Its origin is not zero, so a calculation that forgets to
// add or subtract the window's origin fails.
const Rect kWindow{{100, 100}, {1000, 800}};
const Rect kScreen{{0, 0}, {1920, 1080}};

TEST(PlacementGeometry, AnchoredOriginsInsideTheWindow) {
  struct Case {
    OverlayAnchor anchor;
    Point origin;
  };
  // The overlay keeps 20 points from the edges. For the right edge, 1100 - 20 - 320 = 760; for the
  // top, 900 - 20 - 320 = 560. Centred axes halve the free room without a margin: 100 + (1000 -
  // 320) / 2 = 440 and 100 + (800 - 320) / 2 = 340.
  const Case cases[] = {
      {OverlayAnchor::bottomRight, {760, 120}}, {OverlayAnchor::topLeft, {120, 560}},
      {OverlayAnchor::top, {440, 560}},         {OverlayAnchor::left, {120, 340}},
      {OverlayAnchor::topRight, {760, 560}},    {OverlayAnchor::right, {760, 340}},
      {OverlayAnchor::bottomLeft, {120, 120}},  {OverlayAnchor::bottom, {440, 120}},
  };
  TovrelSettings settings;
  for (const auto& c : cases) {
    settings.anchor = c.anchor;
    EXPECT_EQ(overlayOrigin(settings, kWindow, {320, 320}), c.origin) << static_cast<int>(c.anchor);
  }
}

TEST(PlacementGeometry, NormalisedPositionRoundTripsAndDegeneratesToZero) {
  TovrelSettings settings;
  const Size panel{320, 320};
  // The position is the offset divided by the free room. The default origin (760, 120) gives 660
  // of 680 across and 20 of 480 up. Without free room the result is 0, which avoids dividing by
  // zero or by a negative number.
  EXPECT_EQ(normalizedPosition(overlayOrigin(settings, kWindow, panel), panel, kWindow),
            NormalizedPosition(660.0 / 680, 20.0 / 480));
  EXPECT_EQ(normalizedPosition({50, 100}, panel, kWindow).x(), 0);         // left of the frame
  EXPECT_EQ(normalizedPosition({5000, 100}, panel, kWindow).x(), 1);       // beyond the right edge
  EXPECT_EQ(normalizedPosition({400, 300}, {1200, 320}, kWindow).x(), 0);  // wider than the frame
  EXPECT_EQ(normalizedPosition({400, 300}, {1000, 800}, kWindow),
            NormalizedPosition(0, 0));  // exactly as big
}

TEST(PlacementGeometry, BestScreenPrefersTheLargestOverlapThenTheFirst) {
  const Rect left{{0, 0}, {1000, 1000}};
  const Rect right{{1000, 0}, {1000, 1000}};
  // Spans x 900 to 1200, so 100 points lie on the left screen and 200 on the right. The next two
  // calls use a width of 200, which splits evenly and leaves the choice to the list order.
  EXPECT_EQ(bestScreenFrame({{900, 0}, {300, 300}}, {left, right}), right);
  EXPECT_EQ(bestScreenFrame({{900, 0}, {200, 300}}, {right, left}), right);  // tie: first listed
  EXPECT_EQ(bestScreenFrame({{900, 0}, {200, 300}}, {left, right}), left);
  EXPECT_EQ(bestScreenFrame({{5000, 5000}, {10, 10}}, {right, left}), right);  // on no screen
  EXPECT_EQ(bestScreenFrame(kWindow, {}), std::nullopt);
}

TEST(PlacementGeometry, StickerSizes) {
  struct Case {
    double windowHeight;
    Size image;
    Size expected;
  };
  // With default settings a sticker may be 0.48 of the window height, so 1000 gives 480, but no
  // more than 640, where 2000 would give 960. Width follows the image's proportions, and a
  // 200-point image is not enlarged.
  const Case cases[] = {
      {1000, {500, 500}, {480, 480}},
      {2000, {1000, 1000}, {640, 640}},
      {1000, {300, 600}, {240, 480}},
      {1000, {200, 200}, {200, 200}},
  };
  PersistentCharacterSettings settings;
  for (const auto& c : cases) {
    const Rect window{{0, 0}, {3000, c.windowHeight}};
    // The visible area is larger than any of the windows, so clipping cannot disturb the sizes.
    const Rect frame = characterPanelFrame(settings, window, c.image, {{0, 0}, {4000, 4000}});
    EXPECT_EQ(frame.size, c.expected) << c.windowHeight;
    // The default position (1, 0) is the bottom-right corner, 16 points in.
    EXPECT_EQ(frame.maxX(), window.maxX() - 16);
    EXPECT_EQ(frame.minY(), window.minY() + 16);
  }
}

TEST(PlacementGeometry, StickerPositionsRoundTripAndCollapseInSmallWindows) {
  PersistentCharacterSettings settings;
  settings.normalizedPosition = {0.25, 0.75};
  // The sticker is 384 points square, since 0.48 x 800 = 384. After 16-point margins the room is
  // 584 across and 384 up, so (0.25, 0.75) puts the origin at (262, 404), and the inverse must
  // return the same fractions.
  const Rect frame = characterPanelFrame(settings, kWindow, {500, 500}, kScreen);
  EXPECT_EQ(normalizedCharacterPosition(frame.origin, frame.size, kWindow), (Point{0.25, 0.75}));

  // Values above 1 are clamped to 1 and NaN falls back to 0, so damaged settings still give a
  // place inside the window.
  settings.normalizedPosition = {2, std::numeric_limits<double>::quiet_NaN()};
  const Rect clamped = characterPanelFrame(settings, kWindow, {500, 500}, kScreen);
  EXPECT_EQ(normalizedCharacterPosition(clamped.origin, clamped.size, kWindow), (Point{1, 0}));

  // A wide image in a 200 x 60 window: the sticker (288 x 28.8) plus 32 points fills neither
  // axis' room, so the sticker sits at the inset corner whatever the position.
  const Rect small{{100, 100}, {200, 60}};
  settings.normalizedPosition = {0.7, 0.7};
  const Rect collapsed = characterPanelFrame(settings, small, {1000, 100}, kScreen);
  EXPECT_EQ(collapsed.origin, (Point{116, 116}));
  // With no room on either axis, any origin maps to (0, 0).
  EXPECT_EQ(normalizedCharacterPosition({300, 300}, collapsed.size, small), (Point{0, 0}));
}

TEST(PlacementGeometry, StickerIsClippedToTheVisibleFrame) {
  PersistentCharacterSettings settings;
  const Rect visible{{0, 0}, {900, 1080}};
  const Rect frame = characterPanelFrame(settings, kWindow, {500, 500}, visible);  // sticker 384 high
  // The sticker runs from x = 700 to 1084 and the visible area ends at 900, so 200 points of width
  // remain. It is cut, not moved or shrunk. With no overlap at all, the result is the zero
  // rectangle.
  EXPECT_EQ(frame, (Rect{{1100 - 16 - 384, 116}, {900 - (1100 - 16 - 384), 384}}));
  EXPECT_EQ(characterPanelFrame(settings, kWindow, {500, 500}, {{5000, 0}, {100, 100}}), Rect{});
}

TEST(PlacementGeometry, WallpaperFillsAndCropsToTheWindow) {
  PersistentCharacterSettings settings;
  settings.layout = CharacterLayout::wallpaper;
  const Rect window{{0, 0}, {1000, 800}};
  // Filling 800 points of height makes this image about 1422 wide. The surplus is cropped, so the
  // panel is exactly the window.
  EXPECT_EQ(characterPanelFrame(settings, window, {1920, 1080}, kScreen), window);
  // Cropped further by the visible frame.
  EXPECT_EQ(characterPanelFrame(settings, window, {1920, 1080}, {{500, 0}, {1000, 400}}),
            (Rect{{500, 0}, {500, 400}}));
}

TEST(PlacementGeometry, DegenerateInputsGiveTheZeroRectangle) {
  PersistentCharacterSettings settings;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Each layout must refuse a window without width, an image without height, an empty visible area
  // and a NaN width. The zero rectangle is the common answer for nothing to show.
  for (const auto layout : allCharacterLayouts) {
    settings.layout = layout;
    EXPECT_EQ(characterPanelFrame(settings, {{0, 0}, {0, 800}}, {500, 500}, kScreen), Rect{});
    EXPECT_EQ(characterPanelFrame(settings, kWindow, {500, 0}, kScreen), Rect{});
    EXPECT_EQ(characterPanelFrame(settings, kWindow, {500, 500}, {{0, 0}, {1920, 0}}), Rect{});
    EXPECT_EQ(characterPanelFrame(settings, {{0, 0}, {nan, 800}}, {500, 500}, kScreen), Rect{});
  }
  settings.layout = CharacterLayout::sticker;
  settings.scale = nan;  // not positive: no height, nothing to show
  EXPECT_EQ(characterPanelFrame(settings, kWindow, {500, 500}, kScreen), Rect{});
}

}  // namespace
}  // namespace pellowynd
