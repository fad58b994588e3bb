/*
 * Checks the three separate steps that stored character settings go through: reading, clamping and
 * writing. fromJson starts from the defaults, replaces what the text supplies and rejects wrong
 * types, but leaves out-of-range numbers alone. normalized returns a copy with four numbers
 * clamped, and toJson refuses numbers that are not finite. A scale of 5 therefore survives reading
 * and becomes 2 only once normalized is called.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/characters/PersistentCharacterSettings.h"

namespace pellowynd {
namespace {

using nlohmann::json;
using Settings = PersistentCharacterSettings;

// json::parse throws on malformed text, so callers pass valid JSON and the failed results seen in
// these tests come from fromJson.
Result<Settings, DecodingError> read(const std::string& text) {
  return Settings::fromJson(json::parse(text));
}

TEST(PersistentCharacterSettings, EmptyObjectAndNullsGiveTheDefaults) {
  EXPECT_EQ(read("{}").value(), Settings::defaultValue());
  EXPECT_EQ(
      read(R"({"enabled":null,"layout":null,"normalizedPosition":null,"favoriteIDs":null,"selectedID":null})")
          .value(),
      Settings::defaultValue());
  const Settings& d = Settings::defaultValue();
  EXPECT_TRUE(d.enabled);
  EXPECT_EQ(d.sourceFilter, CharacterSourceFilter::vorn);
  EXPECT_EQ(d.normalizedPosition, (Point{1, 0}));
  EXPECT_EQ(d.opacity, 0.42);
  EXPECT_EQ(d.hoverOpacity, 0.08);
  EXPECT_EQ(d.rotationInterval, 300);
  // The defaults must already lie within the clamping limits, or a fresh set of settings would
  // change on its first normalization.
  EXPECT_EQ(d.normalized(), d);
}

TEST(PersistentCharacterSettings, RejectsWrongTypesAndInexactStoredTexts) {
  for (const char* text : {
           R"({"layout":"Wallpaper"})",
           R"({"sourceFilter":"ALL"})",
           R"({"reactionBehavior":"hide"})",
           R"({"normalizedPosition":{"x":0.5,"y":0.5}})",
           R"({"normalizedPosition":[0.5]})",
           R"({"normalizedPosition":[0.5,"1"]})",
           R"({"enabled":1})",
           R"({"flipped":"true"})",
           R"({"scale":"1"})",
           R"({"selectedID":7})",
           R"({"favoriteIDs":"a"})",
           R"({"favoriteIDs":["a",1]})",
           R"([])",
       }) {
    EXPECT_FALSE(read(text).ok()) << text;
  }
}

TEST(PersistentCharacterSettings, ReadsEveryKeyWithoutClamping) {
  const auto s = read(R"({"enabled":false,"sourceFilter":"all","selectedID":"x","layout":"wallpaper",
      "normalizedPosition":[2,-1,9],"scale":5,"opacity":0.3,"flipped":true,"hoverFadeEnabled":false,
      "hoverOpacity":0.9,"reactionBehavior":"hideDuringReaction","favoriteIDs":["a","a","missing"],
      "rotatesFavorites":true,"rotationInterval":5,"unknown":{}})");
  ASSERT_TRUE(s.ok()) << s.error().description;
  const Settings& v = s.value();
  EXPECT_FALSE(v.enabled);
  EXPECT_EQ(v.sourceFilter, CharacterSourceFilter::all);
  EXPECT_EQ(v.selectedID, "x");
  EXPECT_EQ(v.layout, CharacterLayout::wallpaper);
  // The third number, 9, is ignored, whereas an array with a single number is rejected in the test
  // above.
  EXPECT_EQ(v.normalizedPosition, (Point{2, -1}));
  EXPECT_EQ(v.scale, 5);
  EXPECT_EQ(v.opacity, 0.3);
  EXPECT_TRUE(v.flipped);
  EXPECT_FALSE(v.hoverFadeEnabled);
  EXPECT_EQ(v.hoverOpacity, 0.9);
  EXPECT_EQ(v.reactionBehavior, CharacterReactionBehavior::hideDuringReaction);
  EXPECT_EQ(v.favoriteIDs, (std::vector<std::string>{"a", "a", "missing"}));
  EXPECT_TRUE(v.rotatesFavorites);
  EXPECT_EQ(v.rotationInterval, 5);
}

TEST(PersistentCharacterSettings, NormalizationClampsOnlyItsFourFields) {
  struct Case {
    double scale, opacity, hover, rotation;
    double wantScale, wantOpacity, wantHover, wantRotation;
  };
  const double inf = std::numeric_limits<double>::infinity();
  for (const Case& c : {
           // Hover opacity is capped by the clamped opacity, not by 1: opacity 0.3 is kept and
           // pulls hover 0.9 down to 0.3. Opacity therefore has to be clamped first; in the third
           // row it goes from minus infinity to 0, and the infinite hover then becomes 0 as well.
           Case{0.1, 0.3, 0.9, 5, 0.2, 0.3, 0.3, 30},
           Case{5, 2, -1, 1e9, 2, 1, 0, 86400},
           Case{-inf, -inf, inf, inf, 0.2, 0, 0, 86400},
           Case{1, 0.5, 0.25, 300, 1, 0.5, 0.25, 300},
       }) {
    Settings s;
    s.scale = c.scale;
    s.opacity = c.opacity;
    s.hoverOpacity = c.hover;
    s.rotationInterval = c.rotation;
    s.normalizedPosition = {2, -1};
    s.favoriteIDs = {"b", "b"};
    const Settings n = s.normalized();
    EXPECT_EQ(n.scale, c.wantScale);
    EXPECT_EQ(n.opacity, c.wantOpacity);
    EXPECT_EQ(n.hoverOpacity, c.wantHover);
    EXPECT_EQ(n.rotationInterval, c.wantRotation);
    EXPECT_EQ(n.normalizedPosition, (Point{2, -1}));
    EXPECT_EQ(n.favoriteIDs, s.favoriteIDs);
    // A second pass must change nothing, so callers may normalize settings that are already
    // normalized.
    EXPECT_EQ(n.normalized(), n);
  }
  Settings nan;
  // Normalizing does not replace NaN, so it cannot stand in for the finite check made when
  // encoding.
  nan.scale = std::nan("");
  EXPECT_TRUE(std::isnan(nan.normalized().scale));
  EXPECT_NE(nan, nan);  // a double that is not a number equals nothing
}

TEST(PersistentCharacterSettings, WritesPositionAsArrayAndLeavesOutMissingSelection) {
  Settings s;
  s.favoriteIDs = {"a", "a", "missing"};
  const json written = json::parse(s.toJson().value().dump());
  EXPECT_FALSE(written.contains("selectedID"));
  EXPECT_EQ(written["normalizedPosition"], json::parse("[1,0]"));
  // Thirteen is every stored key except the unset selectedID, so a new stored field changes this
  // count.
  EXPECT_EQ(written.size(), 13U);
  EXPECT_EQ(read(written.dump()).value(), s);
  s.selectedID = "mira";
  EXPECT_EQ(read(s.toJson().value().dump()).value(), s);
}

TEST(PersistentCharacterSettings, NonFiniteNumbersFailToEncode) {
  for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
    Settings s;
    // JSON has no form for NaN or infinity, and nlohmann would write null in their place, losing
    // the value silently; hence the encoding has to fail.
    s.normalizedPosition.y = bad;
    EXPECT_FALSE(s.toJson().ok());
    Settings t;
    t.rotationInterval = bad;
    EXPECT_FALSE(t.toJson().ok());
  }
}

}  // namespace
}  // namespace pellowynd
