#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/panels/AnimationFrameRule.h"
#include "core/panels/TovrelPanelControlling.h"

namespace pellowynd {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AnimationFrameRule, FrameShownAtATime) {
  const std::vector<double> durations = {0.1, 0.2, 0.3};
  struct Case {
    std::vector<double> durations;
    std::size_t frames;
    double elapsed;
    std::optional<std::size_t> frame;
  };
  const Case cases[] = {
      {durations, 3, 0.0, 0},
      {durations, 3, 0.65, 0},  // 0.65 mod 0.6 = 0.05
      {durations, 3, 0.35, 2},  // 0.35 - 0.1 - 0.2 = 0.05 < 0.3
      {durations, 3, 0.1, 1},   // the comparison is strict
      {durations, 3, -0.2, 0},  // before the start
      {durations, 3, 0.599999, 2},
      {durations, 3, 600.45, 2},  // loops for ever
      {{}, 3, 5.0, 0},            // no durations: the first frame
      {{0, 0, 0}, 3, 5.0, 0},     // no positive total: the first frame
      {{0.1}, 0, 0.0, std::nullopt},
      {{0.1, 0.1, 0.1, 0.1}, 2, 0.35, 1},  // more durations than frames: never past the last frame
      {durations, 3, kNaN, 2},             // nothing compares: the walk ends at the last frame
  };
  for (const auto& c : cases) {
    EXPECT_EQ(frameIndexAt(c.durations, c.frames, c.elapsed), c.frame)
        << "elapsed " << c.elapsed << " frames " << c.frames;
  }
}

TEST(AnimationFrameRule, FrameAtPicksTheBitmap) {
  AnimatedImageSequence sequence;
  for (int i = 0; i < 3; ++i) sequence.frames.push_back(std::make_shared<Bitmap>(Bitmap{i + 1, 1, {}}));
  sequence.frameDurations = {0.1, 0.2, 0.3};
  EXPECT_EQ(frameAt(sequence, 0.35)->width, 3);
  EXPECT_EQ(frameAt(AnimatedImageSequence{}, 0.35), nullptr);
}

TEST(AnimationFrameRule, SecondsUntilTheShownFrameChanges) {
  const std::vector<double> durations = {0.1, 0.2, 0.3};
  EXPECT_NEAR(secondsUntilFrameChange(durations, 3, 0.0), 0.1, 1e-12);
  EXPECT_NEAR(secondsUntilFrameChange(durations, 3, 0.15), 0.15, 1e-12);
  EXPECT_NEAR(secondsUntilFrameChange(durations, 3, 0.65), 0.05, 1e-12);
  EXPECT_NEAR(secondsUntilFrameChange(durations, 3, -0.2), 0.3, 1e-12);
  EXPECT_EQ(secondsUntilFrameChange({0.5}, 1, 0.2), kInf);  // a still image never changes
  EXPECT_EQ(secondsUntilFrameChange({0, 0}, 2, 0.2), kInf);
  EXPECT_EQ(secondsUntilFrameChange(durations, 3, kInf), kInf);
}

TEST(AnimationFrameRule, AFrameStillDecodingHoldsTheLastAndEveryFramePlaysInOrder) {
  // Four frames of 0.1 s; frames 2 and 3 arrive late, at 0.355 s and 0.605 s. Sampled every
  // 0.01 s as a panel would, with the frames at hand at each moment.
  const std::vector<double> durations(4, 0.1);
  double start = 10.0;
  std::vector<std::size_t> shown;
  for (int tick = 0; tick <= 95; ++tick) {
    const double now = 10.0 + tick * 0.01;
    const std::size_t atHand = now < 10.355 ? 2 : now < 10.605 ? 3 : 4;
    const double position = playbackPosition(durations, atHand, now, start);
    const auto index = frameIndexAt(durations, atHand, position);
    ASSERT_TRUE(index);
    if (shown.empty() || shown.back() != *index) shown.push_back(*index);
  }
  // Never a frame skipped, never one out of order, the first loop over by the end.
  EXPECT_EQ(shown, (std::vector<std::size_t>{0, 1, 2, 3, 0, 1, 2}));
  // Frame 1 was held from 0.2 s until frame 2 came (0.15 s), frame 2 from the end of its own
  // 0.1 s until frame 3 came (0.15 s): the clock runs 0.3 s behind.
  EXPECT_NEAR(start, 10.30, 1e-6);

  // With every frame at hand the position is the plain elapsed time.
  double untouched = 3.0;
  EXPECT_DOUBLE_EQ(playbackPosition(durations, 4, 5.5, untouched), 2.5);
  EXPECT_DOUBLE_EQ(untouched, 3.0);
  // Held: the last frame at hand stays.
  double held = 0.0;
  EXPECT_DOUBLE_EQ(playbackPosition(durations, 1, 0.7, held), 0.1);
  EXPECT_EQ(frameIndexAt(durations, 1, 0.1), 0u);
}

TEST(PanelRules, MouseIsIgnoredOnlyWhenNothingNeedsIt) {
  struct Case {
    TovrelPanelSettings settings;
    bool ignores;
  };
  const Case cases[] = {
      {{.persistentMode = false, .dragEnabled = false, .hoverFadeEnabled = true}, false},
      {{.persistentMode = false, .dragEnabled = true, .hoverFadeEnabled = false}, false},
      {{.persistentMode = false, .dragEnabled = false, .hoverFadeEnabled = false}, true},
      {{.persistentMode = false, .persistentClickThrough = true, .dragEnabled = true}, false},
      {{.persistentMode = true,
        .persistentClickThrough = true,
        .dragEnabled = true,
        .hoverFadeEnabled = true},
       true},
      {{.persistentMode = true, .persistentClickThrough = false}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(panelIgnoresMouseEvents(c.settings), c.ignores)
        << c.settings.persistentMode << c.settings.persistentClickThrough << c.settings.dragEnabled
        << c.settings.hoverFadeEnabled;
  }
}

TEST(PanelRules, UsableFramesAndAlphaClamp) {
  EXPECT_TRUE(isUsableFrame({{-100, 20}, {320, 240}}));
  EXPECT_FALSE(isUsableFrame({{0, 0}, {0, 240}}));
  EXPECT_FALSE(isUsableFrame({{0, 0}, {320, -1}}));
  EXPECT_FALSE(isUsableFrame({{kInf, 0}, {320, 240}}));
  EXPECT_FALSE(isUsableFrame({{0, kNaN}, {320, 240}}));
  EXPECT_FALSE(isUsableFrame({{0, 0}, {kInf, kInf}}));
  EXPECT_EQ(clampedAlpha(1.5), 1.0);
  EXPECT_EQ(clampedAlpha(-0.2), 0.0);
  EXPECT_EQ(clampedAlpha(kNaN), 0.0);
  EXPECT_EQ(clampedAlpha(0.35), 0.35);
}

}  // namespace
}  // namespace pellowynd
