/*
 * Checks how large a reaction panel is and where it lands. The expected frames follow one path:
 * the image is scaled to the maxima, placed in the window by anchor and offsets or by a saved
 * position, and then moved onto the screen. The y axis points up, so a bottom anchor starts from
 * the window's minimum y. The second test checks the scaling on its own.
 */
#include "core/coordinator/ReactionPanelFrame.h"

#include <cmath>

#include <gtest/gtest.h>

namespace pellowynd {
namespace {

// One row of the table. An empty customPosition leaves the placing to the anchor; a filled one
// makes the anchor and offsets irrelevant.
struct FrameCase {
  const char* name;
  Size pixels;
  OverlayAnchor anchor;
  std::optional<NormalizedPosition> customPosition;
  Rect window;
  Rect screen;
  Rect expected;
};

// The two offsets differ so that swapped axes would show. At the bottom left of kWindow they give
// x = 100 + 20 = 120 and y = 100 + 10 = 110.
TovrelSettings settingsFor(const FrameCase& c) {
  TovrelSettings s;
  s.maximumWidth = 320;
  s.maximumHeight = 320;
  s.horizontalOffset = 20;
  s.verticalOffset = 10;
  s.anchor = c.anchor;
  s.customPosition = c.customPosition;
  return s;
}

const Rect kScreen{{0, 0}, {1920, 1080}};
// Lies wholly inside kScreen, so cases that use both show the placing without any move by the
// screen clamp.
const Rect kWindow{{100, 100}, {1000, 700}};

// Saved positions spread over the free space: 1,1 gives x = 100 + (1000 - 100) = 1000. A 300-wide
// panel in a 200-wide window has no free space, so x stays 100. The clamp comes last: a window at
// -500 would put the panel at -480, which becomes 0, and a top of 1190 becomes 1080 - 100 = 980.
TEST(ReactionPanelFrame, SizeAnchorSavedPositionAndScreenClamp) {
  const FrameCase cases[] = {
      // Scaled down to fit both maxima, never up.
      {"wide image scaled",
       {800, 400},
       OverlayAnchor::bottomLeft,
       {},
       kWindow,
       kScreen,
       {{120, 110}, {320, 160}}},
      {"small image kept",
       {100, 50},
       OverlayAnchor::bottomLeft,
       {},
       kWindow,
       kScreen,
       {{120, 110}, {100, 50}}},
      {"tall image scaled",
       {200, 640},
       OverlayAnchor::bottomLeft,
       {},
       kWindow,
       kScreen,
       {{120, 110}, {100, 320}}},
      {"no pixels", {0, 50}, OverlayAnchor::bottomLeft, {}, kWindow, kScreen, {{120, 110}, {0, 0}}},
      // Anchors with the offsets inwards.
      {"bottom right",
       {100, 100},
       OverlayAnchor::bottomRight,
       {},
       kWindow,
       kScreen,
       {{980, 110}, {100, 100}}},
      {"top left", {100, 100}, OverlayAnchor::topLeft, {}, kWindow, kScreen, {{120, 690}, {100, 100}}},
      {"top centre ignores the horizontal offset",
       {100, 100},
       OverlayAnchor::top,
       {},
       kWindow,
       kScreen,
       {{550, 690}, {100, 100}}},
      // A saved position replaces anchor and offsets.
      {"saved 0,0 at the window's minimum",
       {100, 100},
       OverlayAnchor::top,
       NormalizedPosition(0, 0),
       kWindow,
       kScreen,
       {{100, 100}, {100, 100}}},
      {"saved 1,1 just fits inside",
       {100, 100},
       OverlayAnchor::top,
       NormalizedPosition(1, 1),
       kWindow,
       kScreen,
       {{1000, 700}, {100, 100}}},
      {"panel wider than the window sits at its minimum",
       {300, 100},
       OverlayAnchor::top,
       NormalizedPosition(1, 1),
       {{100, 100}, {200, 700}},
       kScreen,
       {{100, 700}, {300, 100}}},
      // Kept on the chosen screen.
      {"window partly off the left edge",
       {100, 100},
       OverlayAnchor::bottomLeft,
       {},
       {{-500, 100}, {1000, 700}},
       kScreen,
       {{0, 110}, {100, 100}}},
      {"window partly above the top edge",
       {100, 100},
       OverlayAnchor::topRight,
       {},
       {{100, 600}, {1000, 700}},
       kScreen,
       {{980, 980}, {100, 100}}},
      {"second screen",
       {100, 100},
       OverlayAnchor::bottomLeft,
       {},
       {{1900, 0}, {500, 500}},
       {{1920, 0}, {1280, 1024}},
       {{1920, 10}, {100, 100}}},
      {"panel larger than the screen at its minimum edge",
       {320, 320},
       OverlayAnchor::topRight,
       {},
       kWindow,
       {{0, 0}, {200, 200}},
       {{0, 0}, {320, 320}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(reactionPanelFrame(settingsFor(c), c.window, c.screen, c.pixels), c.expected);
  }
}

TEST(ReactionPanelFrame, DisplaySizeKeepsTheAspectRatioAgainstEitherMaximum) {
  TovrelSettings s;
  s.maximumWidth = 200;
  s.maximumHeight = 50;
  // The tighter limit decides: 200 / 400 = 0.5 but 50 / 400 = 0.125, so both sides shrink to 50.
  EXPECT_EQ(reactionDisplaySize(s, {400, 400}), (Size{50, 50}));
  EXPECT_EQ(reactionDisplaySize(s, {100, 10}), (Size{100, 10}));
  EXPECT_EQ(reactionDisplaySize(s, {-5, 10}), (Size{}));
  // NaN compares false with everything, so a test for "zero or less" alone would let it through;
  // it has to end as an empty size like the negative width.
  EXPECT_EQ(reactionDisplaySize(s, {NAN, 10}), (Size{}));
}

}  // namespace
}  // namespace pellowynd
