/*
 * Checks that a picture keeps its shape and is centred in its panel, with stickers fitted inside
 * the bounds and wallpapers covering them, by comparing the rectangle from artworkRect with worked
 * results.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/panels/ArtworkPlacement.h"

namespace pellowynd {
namespace {

TEST(ArtworkPlacement, StickerFitsAndWallpaperFillsCentred) {
  EXPECT_EQ(artworkScaling(CharacterLayout::sticker), ArtworkScaling::fit);
  EXPECT_EQ(artworkScaling(CharacterLayout::wallpaper), ArtworkScaling::fill);
  struct Case {
    std::string name;
    Size image, bounds;
    ArtworkScaling scaling;
    Rect drawn;
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The scale is the smaller of the two side ratios for fit and the larger for fill, and the
  // leftover is split evenly. For 200x100 in 100x100 the ratios are 0.5 and 1: fit gives 100x50 at
  // y = 25, fill gives 200x100 at x = -50, negative because the picture overhangs. Sizes that are
  // empty or infinite expect a default Rect.
  const Case cases[] = {
      {"wide picture fitted: bars above and below",
       {200, 100},
       {100, 100},
       ArtworkScaling::fit,
       {{0, 25}, {100, 50}}},
      {"tall picture fitted: bars left and right",
       {100, 400},
       {200, 200},
       ArtworkScaling::fit,
       {{75, 0}, {50, 200}}},
      {"wide picture filling: cropped left and right",
       {200, 100},
       {100, 100},
       ArtworkScaling::fill,
       {{-50, 0}, {200, 100}}},
      {"1920x1080 filling 1000x800",
       {1920, 1080},
       {1000, 800},
       ArtworkScaling::fill,
       {{-(1920.0 * 800 / 1080 - 1000) / 2, 0}, {1920.0 * 800 / 1080, 800}}},
      {"same shape: exactly the bounds", {50, 25}, {200, 100}, ArtworkScaling::fill, {{0, 0}, {200, 100}}},
      {"no image area", {0, 10}, {100, 100}, ArtworkScaling::fit, {}},
      {"no panel area", {10, 10}, {100, 0}, ArtworkScaling::fill, {}},
      {"infinite image", {inf, 10}, {100, 100}, ArtworkScaling::fit, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect drawn = artworkRect(c.image, c.bounds, c.scaling);
    EXPECT_NEAR(drawn.minX(), c.drawn.minX(), 1e-9);
    EXPECT_NEAR(drawn.minY(), c.drawn.minY(), 1e-9);
    EXPECT_NEAR(drawn.width(), c.drawn.width(), 1e-9);
    EXPECT_NEAR(drawn.height(), c.drawn.height(), 1e-9);
  }
}

}  // namespace
}  // namespace pellowynd
