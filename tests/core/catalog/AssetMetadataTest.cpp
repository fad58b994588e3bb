/*
 * Pins down how asset metadata is read from JSON and written back. Each test hands text to the
 * static decode, which gives either a value or an error string, and then checks the fields or the
 * start of the error; the round trip passes encode's output through decode again. An absent or
 * null key is accepted and stays unset, while a known key of the wrong type rejects the whole
 * object.
 */
#include <gtest/gtest.h>

#include "core/catalog/AssetMetadata.h"

namespace pellowynd {
namespace {

TEST(AssetMetadata, DecodesEveryKeyAndRoundTripsInKeyOrder) {
  const auto decoded = AssetMetadata::decode(
      R"({"audioRelativePath":"../audible/cheer.mp3","suggestive":true,"attribution":" Studio ",)"
      R"("source":"ZAVI","characters":["Mira"],"categories":["happy","Tired"],"id":" Cat-01 ","extra":1})");
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  const AssetMetadata& m = decoded.value();
  EXPECT_EQ(m.id, " Cat-01 ");
  EXPECT_EQ(m.categories, (std::set<std::string>{"Tired", "happy"}));
  EXPECT_EQ(m.characters, (std::set<std::string>{"Mira"}));
  EXPECT_EQ(m.source, AssetSource::zavi);
  EXPECT_EQ(m.attribution, " Studio ");
  EXPECT_EQ(m.suggestive, true);
  EXPECT_EQ(m.audioRelativePath, "../audible/cheer.mp3");
  // The output has its own key order, not the input's: id comes first although it was near the
  // end. The unknown key extra is dropped, ZAVI is written as zavi, and the set puts Tired before
  // happy because uppercase letters compare lower.
  EXPECT_EQ(m.encode(),
            R"({"id":" Cat-01 ","categories":["Tired","happy"],"characters":["Mira"],"source":"zavi",)"
            R"("attribution":" Studio ","suggestive":true,"audioRelativePath":"../audible/cheer.mp3"})");
  EXPECT_EQ(AssetMetadata::decode(m.encode()).value(), m);
}

TEST(AssetMetadata, AbsentAndNullKeysStayAbsentAndAreLeftOutWhenEncoding) {
  const auto decoded = AssetMetadata::decode(R"({"id":null,"categories":[],"suggestive":null})");
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value().id, std::nullopt);
  EXPECT_EQ(decoded.value().categories, std::set<std::string>{});  // present but empty
  EXPECT_EQ(decoded.value().suggestive, std::nullopt);
  EXPECT_EQ(decoded.value().encode(), R"({"categories":[]})");
  EXPECT_EQ(AssetMetadata{}.encode(), "{}");
  EXPECT_EQ(AssetMetadata{.source = AssetSource::local}.encode(), R"({"source":"local"})");
}

TEST(AssetMetadata, RejectsWrongTypesUnknownSourcesAndNonObjects) {
  struct Case {
    const char* json;
    const char* descriptionStart;
  };
  const Case cases[] = {
      {R"({"suggestive":"yes"})", "Expected a boolean"},
      {R"({"id":7})", "Expected a string"},
      {R"({"categories":"happy"})", "Expected an array"},
      {R"({"characters":["a",1]})", "Expected an array"},
      {R"({"attribution":false})", "Expected a string"},
      {R"({"audioRelativePath":[]})", "Expected a string"},
      {R"({"source":"Remote"})", "Unknown asset source remote"},
      {R"({"source":3})", "Expected a string"},
      {R"(["id"])", "Expected a JSON object"},
      {R"({"id":)", "The data is not valid JSON"},
      {"", "The data is not valid JSON"},
  };
  for (const auto& c : cases) {
    const auto decoded = AssetMetadata::decode(c.json);
    ASSERT_FALSE(decoded.ok()) << c.json;
    // Searching backwards from position 0 can match only at the start, so 0 means the error begins
    // with the expected text.
    EXPECT_EQ(decoded.error().rfind(c.descriptionStart, 0), 0u) << c.json << " gave " << decoded.error();
  }
}

TEST(AssetMetadata, SourceTextsMatchInAnyLetterCase) {
  EXPECT_EQ(assetSourceFromStoredText("LOCAL"), AssetSource::local);
  EXPECT_EQ(assetSourceFromStoredText("Zavi"), AssetSource::zavi);
  // Only the letter case is ignored; the trailing space is not trimmed, so nothing matches.
  EXPECT_EQ(assetSourceFromStoredText("zavi "), std::nullopt);
  EXPECT_EQ(storedText(AssetSource::local), "local");
}

}  // namespace
}  // namespace pellowynd
