/*
 * Exercises the JSON settings type from text to value and back, along with the stored enum texts,
 * the clamped position type and the file URL helpers. Most decoding cases edit a copy of the
 * defaults and compare whole objects, so a field disturbed by accident fails as surely as the one
 * under test. Two kinds of bad input are kept apart: durations, volume and coordinates out of
 * range are clamped, while wrong types, unknown enum texts and malformed JSON reject the document.
 * Encoded text is parsed again before its keys are compared, so key order doesn't matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "core/support/FileUrl.h"
#include "core/settings/TovrelSettings.h"

namespace pellowynd {
namespace {

using nlohmann::json;

// Copies the defaults and lets the callback edit the copy, so a case names just the fields it
// cares about. The result is not normalized: a callback has to write the clamped numbers itself,
// and a NaN it sets stays in place.
TovrelSettings withDefaults(const std::function<void(TovrelSettings&)>& change) {
  TovrelSettings s = TovrelSettings::defaultValue();
  change(s);
  return s;
}

TEST(TovrelSettings, DefaultsAreTheDocumentedValuesAndAlreadyNormal) {
  const TovrelSettings& d = TovrelSettings::defaultValue();
  EXPECT_EQ(d.anchor, OverlayAnchor::bottomRight);
  EXPECT_EQ(d.mode, TovrelMode::zavi);
  EXPECT_EQ(d.hoverOpacity, 0.12);
  EXPECT_EQ(d.idleThreshold, 300);
  EXPECT_EQ(d.reactionSoundVolume, 0.45);
  EXPECT_EQ(d.character, PersistentCharacterSettings::defaultValue());
  // A default outside its own permitted range would change here, and a document without that key
  // could then no longer equal the defaults.
  EXPECT_EQ(d.normalized(), d);
}

// Documents that decode, with the value they must give.
TEST(TovrelSettings, DecodesLenientlyAboutMissingKeysAndClampsWhatTheRulesClamp) {
  // Pairs a document with the edit that turns the defaults into its expected value; an empty edit
  // means that the document must change nothing.
  struct Case {
    const char* document;
    std::function<void(TovrelSettings&)> expected;
  };
  const Case cases[] = {
      {"{}", [](TovrelSettings&) {}},
      {R"({"anchor":null,"opacity":null,"customPosition":null,"character":null,"mode":null})",
       [](TovrelSettings&) {}},
      {R"({"character":{}})", [](TovrelSettings&) {}},
      {R"({"unknown":1,"another":{"deep":[1]}})", [](TovrelSettings&) {}},
      {R"({"protectedDuration":0,"reactionTimeout":1e6,"idleThreshold":0.5,"idleTimeout":-5})",
       [](TovrelSettings& s) {
         // Each duration has its own bounds: 0 and -5 rise to 0.1, 1e6 falls to 3600, and
         // idleThreshold, whose lower bound is 1, rises from 0.5.
         s.protectedDuration = 0.1;
         s.reactionTimeout = 3600;
         s.idleThreshold = 1;
         s.idleTimeout = 0.1;
       }},
      {R"({"idleThreshold":90000})", [](TovrelSettings& s) { s.idleThreshold = 86400; }},
      {R"({"reactionSoundVolume":-2})", [](TovrelSettings& s) { s.reactionSoundVolume = 0; }},
      {R"({"reactionSoundVolume":7})", [](TovrelSettings& s) { s.reactionSoundVolume = 1; }},
      {R"({"opacity":5,"horizontalOffset":-500,"changeIntervalSeconds":0,"hoverOpacity":3})",
       [](TovrelSettings& s) {
         // These four fields take odd numbers unchanged, so a clamp added to one of them would
         // break this case.
         s.opacity = 5;
         s.horizontalOffset = -500;
         s.changeIntervalSeconds = 0;
         s.hoverOpacity = 3;
       }},
      {R"({"customPosition":{"x":2,"y":-1}})",
       [](TovrelSettings& s) { s.customPosition = NormalizedPosition(1, 0); }},
      {R"({"customPosition":{"x":0.25,"y":0.75,"z":9}})",
       [](TovrelSettings& s) { s.customPosition = NormalizedPosition(0.25, 0.75); }},
      {R"({"selectedCategories":["happy","happy"],"selectedCharacters":[]})",
       [](TovrelSettings& s) { s.selectedCategories = {"happy"}; }},
      {R"({"anchor":"topLeft","mode":"persistent","clickThrough":false,"launchAtLogin":false})",
       [](TovrelSettings& s) {
         s.anchor = OverlayAnchor::topLeft;
         s.mode = TovrelMode::persistent;
         s.clickThrough = false;
         s.launchAtLogin = false;
       }},
      {R"({"localAssetDirectory":"file:///home/u/My%20Reactions/"})",
       [](TovrelSettings& s) { s.localAssetDirectory = "file:///home/u/My%20Reactions/"; }},
      {R"({"horizontalOffset":20.0,"verticalOffset":-0})",
       [](TovrelSettings& s) { s.verticalOffset = -0.0; }},
      {R"({"character":{"scale":0.1,"opacity":0.3,"hoverOpacity":0.9,"rotationInterval":5,
           "normalizedPosition":[2,-1]}})",
       [](TovrelSettings& s) {
         // The nested object has its own rules. Scale 0.1 rises to 0.2 and the interval 5 to 30,
         // while hoverOpacity may not exceed opacity, so 0.9 comes down to 0.3.
         s.character.scale = 0.2;
         s.character.opacity = 0.3;
         s.character.hoverOpacity = 0.3;
         s.character.rotationInterval = 30;
         // The nested position keeps raw coordinates, unlike customPosition, where the same 2 and
         // -1 become 1 and 0.
         s.character.normalizedPosition = {2, -1};
       }},
  };
  for (const Case& c : cases) {
    const auto decoded = TovrelSettings::decode(c.document);
    // Stops at the first document that fails to decode, since there is no value to compare. The
    // error is read just in that case, because gtest evaluates the streamed part on failure alone.
    ASSERT_TRUE(decoded.ok()) << c.document << ": " << decoded.error().description;
    EXPECT_EQ(decoded.value(), withDefaults(c.expected)) << c.document;
  }
}

TEST(TovrelSettings, RejectsTheWholeDocumentForOneBadPresentValue) {
  for (const char* document : {
           R"({"mode":"Paused","opacity":0.5})",
           R"({"anchor":"bottomright"})",
           R"({"anchor":3})",
           R"({"clickThrough":1})",
           R"({"clickThrough":"true"})",
           R"({"opacity":"1"})",
           R"({"opacity":true})",
           R"({"selectedCategories":"happy"})",
           R"({"selectedCategories":["happy",2]})",
           R"({"localAssetDirectory":"not a url"})",
           R"({"localAssetDirectory":""})",
           R"({"localAssetDirectory":42})",
           R"({"customPosition":{"x":0.5}})",
           R"({"customPosition":{"x":0.5,"y":"0"}})",
           R"({"customPosition":[0.5,0.5]})",
           R"({"character":{"layout":"Wallpaper"}})",
           R"({"character":{"normalizedPosition":{"x":0.5,"y":0.5}}})",
           R"({"character":[]})",
           R"({"idleTimeout":1e400})",
           R"({"idleTimeout":NaN})",
           R"({"idleTimeout":Infinity})",
           R"([])",
           R"("settings")",
           R"(null)",
           R"({"anchor":"top",)",
           R"({"anchor":"to)",
           "",
           "\xff\xfe{}",
       }) {
    EXPECT_FALSE(TovrelSettings::decode(document).ok()) << document;
  }
}

TEST(TovrelSettings, NormalizationReplacesNaNDurationsAndClampsInfinities) {
  // Such values have to be set in memory, because decoding refuses documents that spell them out.
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  TovrelSettings s = TovrelSettings::defaultValue();
  s.protectedDuration = nan;
  s.reactionTimeout = -inf;
  s.idleThreshold = inf;
  s.idleTimeout = nan;
  s.opacity = 7;
  s.character.scale = 9;
  const TovrelSettings n = s.normalized();
  // NaN has no place in an ordering, so no bound is nearest to it and a fixed replacement is used:
  // 4 here and 12 for idleTimeout. Infinities do have a nearest bound, so -inf becomes 0.1 and
  // +inf becomes 86400.
  EXPECT_EQ(n.protectedDuration, 4);
  EXPECT_EQ(n.reactionTimeout, 0.1);
  EXPECT_EQ(n.idleThreshold, 86400);
  EXPECT_EQ(n.idleTimeout, 12);
  // The overlay's own opacity passes through normalization as it is, while the character's scale
  // is brought down from 9 to 2.
  EXPECT_EQ(n.opacity, 7);
  EXPECT_EQ(n.character.scale, 2);
  // Normalizing twice must equal normalizing once. This also shows that no compared number is
  // still NaN, as a NaN would make the object unequal even to itself.
  EXPECT_EQ(n.normalized(), n);
}

TEST(TovrelSettings, WritesEveryKeyButAbsentOptionalsAndReadsBackEqual) {
  const json written = json::parse(TovrelSettings::defaultValue().encode().value());
  // The full document further down has 29 top-level keys; the two optionals without a value are
  // left out, not written as null, which leaves 27. A new key changes this count.
  EXPECT_EQ(written.size(), 27U);
  EXPECT_FALSE(written.contains("localAssetDirectory"));
  EXPECT_FALSE(written.contains("customPosition"));
  EXPECT_EQ(written["anchor"], "bottomRight");
  EXPECT_EQ(written["character"]["normalizedPosition"], json::parse("[1,0]"));

  TovrelSettings full = TovrelSettings::defaultValue();
  // The accented letter must be percent-encoded on the way in, since a raw one is not valid URL
  // text and decoding would reject the document.
  full.localAssetDirectory = fileUrlText("/home/u/réactions");
  full.customPosition = NormalizedPosition(0.3, 0.6);
  full.selectedCharacters = {"mira", "pip"};
  full.character.selectedID = "mira";
  // Favorites keep their order and repeats, and the settings don't check ids against a library. A
  // repeated entry in selectedCategories, by contrast, collapses to one.
  full.character.favoriteIDs = {"a", "a", "missing"};
  full.mode = TovrelMode::paused;
  const std::string text = full.encode().value();
  // The encoded text stays on a single line.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(json::parse(text)["customPosition"], json::parse(R"({"x":0.3,"y":0.6})"));
  EXPECT_EQ(TovrelSettings::decode(text).value(), full);
}

// Every key with a value other than its default, under its documented name: a misspelt key in
// the reader and the writer alike would still round-trip, but not read this document.
TEST(TovrelSettings, ReadsAndWritesEveryKeyUnderItsName) {
  // The numbers lie inside their ranges, with the character's hoverOpacity 0.2 below its opacity
  // 0.9, so clamping can't alter them and the document must come back unchanged.
  const char* document = R"({"anchor":"left","horizontalOffset":-3.5,"verticalOffset":7,
      "maximumWidth":640,"maximumHeight":200,"opacity":0.75,"clickThrough":false,
      "changeIntervalSeconds":15,"suggestiveEnabled":true,"selectedCharacters":["mira","pip"],
      "selectedCategories":["sad"],"localAssetDirectory":"file:///home/u/r/","launchAtLogin":false,
      "mode":"persistent","automaticZAVISync":false,"protectedDuration":2,"reactionTimeout":9,
      "idleThreshold":600,"idleTimeout":30,"hoverOpacity":0.5,"hoverFadeEnabled":false,
      "dragEnabled":false,"persistentClickThrough":false,"goalReactionsEnabled":false,
      "activityDismissalEnabled":false,"customPosition":{"x":0.25,"y":0.5},
      "character":{"enabled":false,"sourceFilter":"custom","selectedID":"pip","layout":"wallpaper",
        "normalizedPosition":[0.5,0.25],"scale":1.5,"opacity":0.9,"flipped":true,
        "hoverFadeEnabled":false,"hoverOpacity":0.2,"reactionBehavior":"hideDuringReaction",
        "favoriteIDs":["pip","mira"],"rotatesFavorites":true,"rotationInterval":60},
      "reactionSoundsEnabled":false,"reactionSoundVolume":0.8})";
  // Starts from a default-constructed object and assigns each field the document names. A new
  // setting needs a value other than its default both here and in the document, or a wrong key
  // could go unnoticed.
  TovrelSettings want;
  want.anchor = OverlayAnchor::left;
  want.horizontalOffset = -3.5;
  want.verticalOffset = 7;
  want.maximumWidth = 640;
  want.maximumHeight = 200;
  want.opacity = 0.75;
  want.clickThrough = false;
  want.changeIntervalSeconds = 15;
  want.suggestiveEnabled = true;
  want.selectedCharacters = {"mira", "pip"};
  want.selectedCategories = {"sad"};
  want.localAssetDirectory = "file:///home/u/r/";
  want.launchAtLogin = false;
  want.mode = TovrelMode::persistent;
  want.automaticZAVISync = false;
  want.protectedDuration = 2;
  want.reactionTimeout = 9;
  want.idleThreshold = 600;
  want.idleTimeout = 30;
  want.hoverOpacity = 0.5;
  want.hoverFadeEnabled = false;
  want.dragEnabled = false;
  want.persistentClickThrough = false;
  want.goalReactionsEnabled = false;
  want.activityDismissalEnabled = false;
  want.customPosition = NormalizedPosition(0.25, 0.5);
  want.character.enabled = false;
  want.character.sourceFilter = CharacterSourceFilter::custom;
  want.character.selectedID = "pip";
  want.character.layout = CharacterLayout::wallpaper;
  want.character.normalizedPosition = {0.5, 0.25};
  want.character.scale = 1.5;
  want.character.opacity = 0.9;
  want.character.flipped = true;
  want.character.hoverFadeEnabled = false;
  want.character.hoverOpacity = 0.2;
  want.character.reactionBehavior = CharacterReactionBehavior::hideDuringReaction;
  want.character.favoriteIDs = {"pip", "mira"};
  want.character.rotatesFavorites = true;
  want.character.rotationInterval = 60;
  want.reactionSoundsEnabled = false;
  want.reactionSoundVolume = 0.8;

  const auto decoded = TovrelSettings::decode(document);
  ASSERT_TRUE(decoded.ok()) << decoded.error().description;
  EXPECT_EQ(decoded.value(), want);
  // Key order and number forms may differ; names and values may not.
  EXPECT_EQ(json::parse(want.encode().value()), json::parse(document));
}

// The JSON library writes NaN and infinities as null, and a null reads back as the default.
// Without an explicit failure the setting would be lost silently on the next load.
TEST(TovrelSettings, NonFiniteNumbersFailToEncodeInsteadOfBecomingNull) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const std::function<void(TovrelSettings&)> changes[] = {
      [&](TovrelSettings& s) { s.opacity = nan; },
      [&](TovrelSettings& s) { s.maximumWidth = inf; },
      [&](TovrelSettings& s) { s.reactionSoundVolume = -inf; },
      [&](TovrelSettings& s) { s.character.normalizedPosition.x = nan; },
      [&](TovrelSettings& s) { s.character.opacity = nan; },
  };
  for (const auto& change : changes) {
    // The edited settings go to encode without being normalized, so it meets the raw number, also
    // in the nested character.
    const auto encoded = withDefaults(change).encode();
    ASSERT_FALSE(encoded.ok());
    EXPECT_NE(encoded.error().description.find("finite"), std::string::npos) << encoded.error().description;
  }
}

TEST(TovrelSettings, EqualityTreatsNaNAsEqualToNothing) {
  TovrelSettings a = TovrelSettings::defaultValue();
  a.opacity = std::nan("");
  // Comparing the object with itself is intended: one NaN field makes the whole value unequal.
  // Code that looks for changes by comparison would therefore see a change each time.
  EXPECT_NE(a, a);
  // The tests use both ways to obtain defaults interchangeably, so they have to agree.
  EXPECT_EQ(TovrelSettings::defaultValue(), TovrelSettings{});
}

TEST(StoredTexts, MatchExactlyAndListEveryCaseInOrder) {
  // Guards the list itself, as the loop below could not notice an anchor missing from it.
  ASSERT_EQ(allOverlayAnchors.size(), 8U);
  for (OverlayAnchor anchor : allOverlayAnchors) {
    EXPECT_EQ(overlayAnchorFromStoredText(storedText(anchor)), anchor);
  }
  EXPECT_EQ(storedText(OverlayAnchor::bottomLeft), "bottomLeft");
  EXPECT_EQ(storedText(TovrelMode::persistent), "persistent");
  EXPECT_EQ(tovrelModeFromStoredText("Zavi"), std::nullopt);
  // The text "all" names a filter but not a source, so the two parsers must not be merged.
  EXPECT_EQ(characterSourceFilterFromStoredText("all"), CharacterSourceFilter::all);
  EXPECT_EQ(characterSourceFromStoredText("all"), std::nullopt);
  EXPECT_EQ(storedText(CharacterReactionBehavior::hideDuringReaction), "hideDuringReaction");
}

TEST(NormalizedPosition, ClampsEachCoordinateAndMapsNaNToZero) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(NormalizedPosition(2, -1), NormalizedPosition(1, 0));
  // NaN becomes 0, not the nearest bound or the middle, and the other coordinate is left alone.
  EXPECT_EQ(NormalizedPosition(std::nan(""), 0.5), NormalizedPosition(0, 0.5));
  EXPECT_EQ(NormalizedPosition(-inf, inf), NormalizedPosition(0, 1));
  EXPECT_EQ(NormalizedPosition(0.25, 0.5).x(), 0.25);
}

TEST(FileUrl, ValidatesAndConvertsPaths) {
  for (const char* good :
       {"file:///tmp/a", "file:///home/u/My%20Reactions/", "https://h.example/x?y=1#z", "a/b"}) {
    // The check concerns URL syntax, not files: a web address and a relative reference pass too.
    EXPECT_TRUE(isValidUrlText(good)) << good;
  }
  // Covers empty text, spaces, an escape cut short, an escape that is not hexadecimal, a scheme
  // starting with a digit, a raw non-ASCII letter and an empty scheme.
  for (const char* bad : {"", "not a url", "file:///a%2", "file:///a%zz", "1http://x", "file:///é", ":x"}) {
    EXPECT_FALSE(isValidUrlText(bad)) << bad;
  }
  const std::filesystem::path path = "/home/u/My Reactions/100%/é";
  const std::string url = fileUrlText(path);
  // A literal percent sign must become %25, or reading it back would take it for the start of an
  // escape. The accented letter becomes its two UTF-8 bytes, C3 and A9, and slashes stay as
  // separators.
  EXPECT_EQ(url, "file:///home/u/My%20Reactions/100%25/%C3%A9");
  EXPECT_EQ(pathFromFileUrlText(url), path);
  // The host localhost means this machine and is accepted; another host or scheme gives no path.
  EXPECT_EQ(pathFromFileUrlText("file://localhost/tmp/x"), std::filesystem::path("/tmp/x"));
  EXPECT_EQ(pathFromFileUrlText("https://h.example/x"), std::nullopt);
  EXPECT_EQ(pathFromFileUrlText("file://other/x"), std::nullopt);
  // An escaped zero byte is refused, since a POSIX path ends at the first one.
  EXPECT_EQ(pathFromFileUrlText("file:///a%00b"), std::nullopt);
}

}  // namespace
}  // namespace pellowynd
